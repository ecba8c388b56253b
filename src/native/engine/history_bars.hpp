// The history-bar query of the futures quote clients over the chart service:
// permission, the count and range checks, the route with both ends as epoch
// seconds, one GET with the chart token, the reply's bars as `BarData`, and
// always a `BarDataResponse`.
#pragma once

#include <span>
#include <string>

#include "py/arguments.hpp"
#include "py/common.hpp"

namespace velmora::engine {

// What a client asks for, as its history-bar operation received it.
// The client takes its arguments as the package's own kinds first
// (py::text_as_given, py::count_as_given); `texts` are those that must be
// texts, refused first when they are not.
struct BarRequest {
    nb::handle interval, startdate, enddate, productkind, productid, count;
    std::span<const py::TextArgument> texts;
};

// Runs the query on the caller's thread. `begin_line` is logged once the
// permission test has passed; `productid` goes into the route as it is.
// `BarData`, `BarDataResponse`, `Error` and `timezone` come from `module`.
nb::object run_history_bars(nb::handle client, nb::handle module, const std::string& begin_line,
                            const BarRequest& request);

}  // namespace velmora::engine
