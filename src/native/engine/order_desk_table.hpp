// What describes one order desk to the order-client engine (its records,
// routes, request fields and report texts), what it learns of its own
// records at module init, and the engine's operations over such a table.
// The engine's sources work from this; defining a desk's class is
// engine/order_client.hpp's.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/client_sink.hpp"
#include "py/columns.hpp"
#include "py/common.hpp"
#include "py/direct_call.hpp"
#include "py/fresh_record.hpp"
#include "py/record_text.hpp"

namespace velmora::engine {

// Where a field of an order request takes its value from.
enum class RequestSource {
    text,          // the literal `from`
    integer,       // the integer 0
    input,         // the caller's record, field `from`
    stored,        // the stored order (change requests), field `from`
    account,       // the account of the settings, field `from`
    settings,      // the login settings, field `from`
    product_kind,  // the desk's product-kind rule on the caller's record
    open_close,    // "2" for a day-trade order (`homedesk` == "Y"), else the caller's `opencloseflag`
    change_terms,  // a term a change may set: the caller's when the change type sets it, else stored
};

struct RequestField {
    const char* field;
    RequestSource from;
    const char* source = nullptr;  // the field read from the source; nullptr: the same name
};

// One history operation: route, records and report texts.
struct HistoryQuery {
    const char* name;            // "query_reply"
    const char* path;            // first piece of the route, up to the account value
    const char* keys[5];         // the pieces before the other five values
    const char* time_params[2];  // names of the last two parameters
    const char* record;          // record built per row, field by field from the row's keys
    std::span<const py::Column> record_columns;
    std::span<const char* const> not_in_rows;  // the record's fields the rows leave out
    const char* response;                      // response record
    const char* refusal_prefix;                // on_error prefix of refusals and web failures
    const char* failure_prefix;                // on_error prefix of the exception path
    bool log_failure_first;                    // exception path: log before on_error
    // Help text: its title, what the time parameters bound, what `data` holds.
    const char* title;       // "查詢委託回報"
    const char* time_label;  // "委託時間"
    const char* data_text;   // "DOrderReply 集合"
};

// How one order operation words its reports.
struct OrderTexts {
    const char* name;            // begin and frame lines: "order", "replace_order"
    const char* refusal_prefix;  // on_error prefix of refusals
    const char* failure_tag;     // "<tag> -sign error ", "<tag> -Exception "
    bool failures_unprefixed;    // sign and send failures: on_error gets the bare text, before the log line
    const char* input_record;    // the desk's own record of the caller's input: "DOrderObject"
};

// What a desk learns at module init of its own records, so that its
// operations build their texts directly while those records stay as made.
struct DeskShortcuts {
    py::RecordText order_input, change_input;
    py::FreshRecord response;
    py::OrderSendEntry order_send = nullptr;  // of the desk's order-message class
    py::RequestEntry new_request = nullptr;   // its request record class
    // What `order` and `replace_order` read of the caller's input.
    std::vector<const char*> order_fields, change_fields;
    // What `order` and `replace_order` read of the caller's input, by slot
    // (the fields above), while the input is the desk's own record.
    const py::InlineStore* order_input_slots = nullptr;
    const py::InlineStore* change_input_slots = nullptr;
    // By request field taken from the input: which of the fields above it is.
    std::vector<int> order_input_of, change_input_of;
    // The request record's fields each table sets, by slot (in table order).
    const py::InlineStore* order_slots = nullptr;
    const py::InlineStore* change_slots = nullptr;
};

struct DeskTable {
    const char* settings_prefix;  // "<prefix>_limit_counts" and the lifecycle's settings
    // The order-message class and its nested records.
    const char* wire;
    const char* request;  // order request record
    const char* reply;    // order reply record
    const char* match;    // fill record
    std::string_view reply_function;
    std::string_view match_function;
    // Where a reply carries free text: the server's status text and note (fills carry none).
    std::span<const std::size_t> reply_free_text;
    const char* response;  // order response record
    bool checks_product;   // order: the product permission of `Common.check_symbol`
    const char* sign_id;   // the request's `id` when signing; nullptr: the settings' `signid`
    // The rule of `RequestSource::product_kind`, on the input's fields as the
    // order took them (`field(name)`).
    nb::object (*product_kind)(const DeskTable& desk, const std::function<nb::handle(const char*)>& field);
    std::span<const char* const> product_fields;  // the input fields that rule reads
    std::span<const RequestField> new_order;
    std::span<const RequestField> change;
    OrderTexts order_texts;
    OrderTexts replace_texts;
    HistoryQuery replies;
    HistoryQuery matches;
    const char* order_doc;
    const char* replace_doc;
    // The declared types of `obj` of order and replace_order, where the desk declares them.
    const char* order_object = nullptr;
    const char* replace_object = nullptr;
    py::ModuleGlobals* names;  // the desk module's namespace
    DeskShortcuts* shortcuts;
};

namespace order_client {
void init_state(const DeskTable& desk, nb::handle self);
// A login as `userid` hands desk `self` its book: a book another user holds
// is replaced by a fresh one (a session of the same user keeps it: the
// servers replay the day's reports into it).
void hand_book_to(nb::handle self, nb::handle userid);
void open_limiter_and_web_link(const DeskTable& desk, nb::handle self, nb::handle settings);
nb::object alive_frame(nb::handle module);
nb::object login_frame(nb::handle module, nb::handle self);
void keep_state(nb::handle self);
void learn_input_fields(const DeskTable& desk);
void learn_request_slots(const DeskTable& desk);
std::shared_ptr<ClientSink> make_sink(const DeskTable& desk, nb::handle self);
const char* history_doc(const DeskTable& desk, const HistoryQuery& q);

nb::object order(nb::handle self, const DeskTable& desk, nb::handle obj);
nb::object replace_order(nb::handle self, const DeskTable& desk, nb::handle obj);
nb::object query(nb::handle self, const DeskTable& desk, const HistoryQuery& q,
                 std::span<const nb::handle, 6> args);
}  // namespace order_client

}  // namespace velmora::engine
