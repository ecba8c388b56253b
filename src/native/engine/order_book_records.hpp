// The shape both order record modules share: seven records in one order,
// every field with a default, the outcome and history records alike.
#pragma once

#include <span>

#include "py/record.hpp"

namespace velmora::py {

struct FieldRecord {
    const char* name;
    const char* doc;
    std::span<const Field> fields;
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

struct OrderRecordsSpec {
    FieldRecord order_object;
    FieldRecord replace_object;
    OutcomeRecord order_response;  // issend, errorcode, errormsg, note, seq
    ListResponse reply_history;
    ListResponse match_history;
    FieldRecord order_reply;
    FieldRecord match_reply;
};

// Defines the seven records in `m`, in the order of `spec`.
inline void define_order_records(nb::module_ m, const OrderRecordsSpec& spec) {
    static constexpr Field kOutcome[] = {
        {"issend", "bool", "False"}, {"errorcode", "str", "''"}, {"errormsg", "str", "''"},
        {"note", "str", "''"},       {"seq", "str", "''"},
    };
    auto history = [&](const ListResponse& r) {
        const Field fields[] = {
            {"ok", "bool", "False"}, {"error", "str", "''"}, {"data", r.data_annotation, "None"}};
        RecordType::define(m, {r.name, r.doc, fields});
    };
    RecordType::define(m, {spec.order_object.name, spec.order_object.doc, spec.order_object.fields});
    RecordType::define(m, {spec.replace_object.name, spec.replace_object.doc, spec.replace_object.fields});
    RecordType::define(m, {spec.order_response.name, spec.order_response.doc, kOutcome});
    history(spec.reply_history);
    history(spec.match_history);
    RecordType::define(m, {spec.order_reply.name, spec.order_reply.doc, spec.order_reply.fields});
    RecordType::define(m, {spec.match_reply.name, spec.match_reply.doc, spec.match_reply.fields});
}

}  // namespace velmora::py
