// The shape both order record modules share: seven records in one order,
// every field with a default, the outcome and history records alike.
#pragma once

#include "py/columns.hpp"

namespace velmora::engine {

// The outcome of an order operation: issend, errorcode, errormsg, note, seq.
struct OutcomeRecord {
    const char* name;
    const char* doc;
};

struct OrderRecordLayouts {
    py::ColumnLayout order_object;  // the user's input records: a decimal starts at 0
    py::ColumnLayout replace_object;
    OutcomeRecord order_response;
    py::ResponseLayout reply_history;
    py::ResponseLayout match_history;
    py::ColumnLayout order_reply;  // the records the book keeps: a decimal starts at 0.0
    py::ColumnLayout match_reply;
};

// Defines the seven records in `m`, in the order of `layouts`.
inline void define_order_records(nb::module_ m, const OrderRecordLayouts& layouts) {
    using enum py::Kind;
    static constexpr py::Column kOutcome[] = {
        {"issend", flag}, {"errorcode", text}, {"errormsg", text}, {"note", text}, {"seq", text},
    };
    auto define = [&](py::ColumnLayout layout, py::Defaults defaults) {
        layout.defaults = defaults;
        py::define_record(m, layout);
    };
    define(layouts.order_object, py::Defaults::empty_input);
    define(layouts.replace_object, py::Defaults::empty_input);
    define({layouts.order_response.name, layouts.order_response.doc, kOutcome}, py::Defaults::empty);
    for (const py::ResponseLayout* history : {&layouts.reply_history, &layouts.match_history}) {
        py::ResponseLayout r = *history;
        r.defaults = py::ResponseLayout::all;
        py::define_response(m, r);
    }
    define(layouts.order_reply, py::Defaults::empty);
    define(layouts.match_reply, py::Defaults::empty);
}

}  // namespace velmora::engine
