// The shape both order record modules share: seven records in one order,
// every field with a default, the outcome and history records alike.
#pragma once

#include <span>

#include "py/record.hpp"

namespace velmora::engine {

struct FieldRecord {
    const char* name;
    const char* doc;
    std::span<const py::Field> fields;
};

// A history response: `ok`, `error`, `data` (a list of `data_annotation`).
struct ListResponse {
    const char* name;
    const char* doc;
    const char* data_annotation;
};

struct OutcomeRecord {
    const char* name;
    const char* doc;
};

struct OrderRecordLayouts {
    FieldRecord order_object;
    FieldRecord replace_object;
    OutcomeRecord order_response;  // issend, errorcode, errormsg, note, seq
    ListResponse reply_history;
    ListResponse match_history;
    FieldRecord order_reply;
    FieldRecord match_reply;
};

// Defines the seven records in `m`, in the order of `layouts`.
inline void define_order_records(nb::module_ m, const OrderRecordLayouts& layouts) {
    static constexpr py::Field kOutcome[] = {
        {"issend", "bool", "False"}, {"errorcode", "str", "''"}, {"errormsg", "str", "''"},
        {"note", "str", "''"},       {"seq", "str", "''"},
    };
    auto history = [&](const ListResponse& r) {
        const py::Field fields[] = {
            {"ok", "bool", "False"}, {"error", "str", "''"}, {"data", r.data_annotation, "None"}};
        py::RecordType::define(m, {r.name, r.doc, fields});
    };
    py::RecordType::define(
        m, {layouts.order_object.name, layouts.order_object.doc, layouts.order_object.fields});
    py::RecordType::define(
        m, {layouts.replace_object.name, layouts.replace_object.doc, layouts.replace_object.fields});
    py::RecordType::define(m, {layouts.order_response.name, layouts.order_response.doc, kOutcome});
    history(layouts.reply_history);
    history(layouts.match_history);
    py::RecordType::define(m,
                           {layouts.order_reply.name, layouts.order_reply.doc, layouts.order_reply.fields});
    py::RecordType::define(m,
                           {layouts.match_reply.name, layouts.match_reply.doc, layouts.match_reply.fields});
}

}  // namespace velmora::engine
