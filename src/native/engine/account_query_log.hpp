// The response line of an account query: its tag and str(reply). A reply of
// many thousand rows reads as tens of megabytes, of which a log that cuts
// its lines at `max_line_bytes` keeps the first few kilobytes: the text is
// written only as far as that, the rest only counted, and the line is cut
// with the marker the log itself writes, counting the same bytes.
#pragma once

#include <optional>
#include <string_view>

#include "py/common.hpp"
#include "py/record_text.hpp"

namespace velmora::engine {

// `prefix` and str(reply) as `logger` keeps them (cut with its marker when
// longer than its line bound); none when `reply_text` cannot write the reply
// (str() must be called for it). GIL held; other threads run for a moment
// now and then while a long text is written.
std::optional<nb::str> reply_line(const py::RecordText& reply_text, std::string_view prefix, nb::handle reply,
                                  nb::handle logger);

}  // namespace velmora::engine
