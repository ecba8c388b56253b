// The order-client engine: one client of an order server (session, reply and
// fill dispatch, order entry, change and cancellation, server choice, order
// and fill history) driven by a per-desk table. The domestic and foreign
// desks differ only in their tables: record and route names, the fields a
// request copies, and a few report texts and their order.
//
// Everything a user or the facade may read or replace lives in the client's
// instance __dict__; names the operations use (`Error`, `Sign`, the records,
// the order-message class) are read from the desk module's namespace at
// call time.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/client_class.hpp"
#include "engine/client_module.hpp"
#include "engine/client_texts.hpp"
#include "engine/stream_client.hpp"
#include "py/columns.hpp"
#include "py/direct_call.hpp"
#include "py/fresh_record.hpp"
#include "py/record_text.hpp"

namespace velmora::engine {

// Where a field of an order request takes its value from.
enum class From {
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
    From from;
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
    // What `order` and `replace_order` read of the caller's input.
    std::vector<const char*> order_fields, change_fields;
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
    const char* response;  // order response record
    bool checks_product;   // order: the product permission of `Common.check_symbol`
    const char* sign_id;   // the request's `id` when signing; nullptr: the settings' `signid`
    nb::object (*product_kind)(const DeskTable& desk, nb::handle order);  // the rule of `From::product_kind`
    std::span<const char* const> product_fields;                          // the input fields that rule reads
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
void open_limiter_and_web_link(const DeskTable& desk, nb::handle self, nb::handle settings);
nb::object alive_frame(nb::handle module);
nb::object login_frame(nb::handle module, nb::handle self);
void keep_state(nb::handle self);
void learn_input_fields(const DeskTable& desk);
std::shared_ptr<ClientSink> make_sink(const DeskTable& desk, nb::handle self);
const char* history_doc(const DeskTable& desk, const HistoryQuery& q);

nb::object order(nb::handle self, const DeskTable& desk, nb::handle obj);
nb::object replace_order(nb::handle self, const DeskTable& desk, nb::handle obj);
nb::object query(nb::handle self, const DeskTable& desk, const HistoryQuery& q,
                 std::span<const nb::handle, 6> args);
}  // namespace order_client

// The lifecycle of an order desk: the stream-client engine with the order
// session (login, report subscriptions, reply and fill dispatch as the link's
// frame sink), a request budget and a web link for the history.
template <const DeskTable& Desk>
StreamClientProfile order_desk_profile(StreamClientProfile::Docs docs) {
    return {
        .settings_prefix = Desk.settings_prefix,
        .accepted_heads = {{{"Raw", "HEAD_CONNECTED"}, {"Raw", "HEAD_VIPMSG"}}},
        .alive_frame = &order_client::alive_frame,
        .login_frame = &order_client::login_frame,
        .init_state = [](nb::handle, nb::handle self) { order_client::init_state(Desk, self); },
        .clear_state = &order_client::keep_state,
        .after_link =
            [](nb::handle, nb::handle self, nb::handle settings) {
                order_client::open_limiter_and_web_link(Desk, self, settings);
            },
        .make_sink = [](nb::handle self) { return order_client::make_sink(Desk, self); },
        .link_error_prefix = "_streamlink_on_error -Exception ",
        .link_error_logged_first = true,
        .switch_answers = SwitchAnswers::flags,
        .switch_refusal = {.literal = texts::kRefusedConnection},
        .unknown_server = texts::kUnknownServerName,
        .docs = docs,
    };
}

// Help texts of the lifecycle operations, the same on every desk.
inline constexpr StreamClientProfile::Docs kDeskLifecycleDocs = {
    .start = "",  // start carries no help text
    .get_current_server = "## 目前連結主機\n\n回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。",
    .get_server_list =
        "## 透過可連結主機\n\n回傳可連結主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。",
    .set_sever_by_name =
        "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
        "| 回傳 | 說明 |\n|---|---|\n| True | 切換連線成功 |\n| False | 切換連線失敗 |\n",
    .close = "關閉物件 \n        ",
    .callback = "引發註冊事件\nArg:\ncallback 引發function\n*args 參數",
    .callback_result = "None",
};

// What a desk module holds besides its desk table.
struct DeskModule {
    const char* class_name;
    ModuleImports imports;
    std::span<const CallbackAnnotation> callbacks;
    std::span<const py::Constant> constants = {};  // class constants, in the class's order
};

// Defines the desk's class: the lifecycle, then order entry, change and the
// history queries.
template <typename State>
void def_order_client(ClientClass<State>& cls, const DeskTable& desk, const StreamClientProfile& profile,
                      nb::handle module) {
    const DeskTable* d = &desk;
    def_stream_client(cls, profile, module);
    // Each operation declares its result; order and replace_order their argument where the desk does.
    auto taking = [&desk](const char* object) {
        return object ? py::Annotated{{"obj", object}, {"return", desk.response}}
                      : py::Annotated{{"return", desk.response}};
    };
    cls.def(
        "order", [d](nb::handle self, nb::handle obj) { return order_client::order(self, *d, obj); },
        nb::arg("obj"), desk.order_doc, taking(desk.order_object));
    cls.def(
        "replace_order",
        [d](nb::handle self, nb::handle obj) { return order_client::replace_order(self, *d, obj); },
        nb::arg("obj"), desk.replace_doc, taking(desk.replace_object));
    for (const HistoryQuery* q : {&desk.replies, &desk.matches})
        cls.def(
            q->name,
            [d, q](nb::handle self, nb::handle a, nb::handle b, nb::handle c, nb::handle e, nb::handle f,
                   nb::handle g) {
                std::array<nb::handle, 6> args{a, b, c, e, f, g};
                return order_client::query(self, *d, *q, std::span<const nb::handle, 6>(args));
            },
            nb::arg("actno"), nb::arg("num_of_query"), nb::arg("network_id_start"), nb::arg("network_id_end"),
            nb::arg(q->time_params[0]), nb::arg(q->time_params[1]), order_client::history_doc(desk, *q),
            py::Annotated{{"return", q->response}});
    // The class declares `close` last.
    nb::object close = cls.cls().attr("close");
    nb::delattr(cls.cls(), "close");
    nb::setattr(cls.cls(), "close", close);
}

// Fills a desk module: its imports and namespace, then the desk's class.
template <typename State, const DeskTable& Desk>
void def_order_desk(nb::module_ m, const DeskModule& module) {
    bind_imports(m, module.imports);
    Desk.names->bind(m);
    Desk.shortcuts->order_input.learn(Desk.names->get(Desk.order_texts.input_record));
    Desk.shortcuts->change_input.learn(Desk.names->get(Desk.replace_texts.input_record));
    Desk.shortcuts->response.learn(Desk.names->get(Desk.response));
    order_client::learn_input_fields(Desk);
    nb::str wire_module(Desk.names->get(Desk.wire).attr("__module__"));
    Desk.shortcuts->order_send =
        reinterpret_cast<py::OrderSendEntry>(py::published_entry(wire_module.c_str(), py::kOrderSendEntry));
    ClientClass<State> cls = client_class<State>(m, module.class_name, module.callbacks);
    py::set_constants(cls.cls(), module.constants);
    static const StreamClientProfile profile = order_desk_profile<Desk>(kDeskLifecycleDocs);
    def_order_client(cls, Desk, profile, m);
}

}  // namespace velmora::engine
