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
#include "engine/order_desk_table.hpp"
#include "engine/stream_client.hpp"

namespace velmora::engine {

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
        .web_link = "weblink",
        .line_ends_in_order = true,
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
    order_client::learn_request_slots(Desk);
    nb::str wire_module(Desk.names->get(Desk.wire).attr("__module__"));
    Desk.shortcuts->order_send =
        reinterpret_cast<py::OrderSendEntry>(py::published_entry(wire_module.c_str(), py::kOrderSendEntry));
    Desk.shortcuts->new_request =
        reinterpret_cast<py::RequestEntry>(py::published_entry(wire_module.c_str(), py::kRequestEntry));
    ClientClass<State> cls = client_class<State>(m, module.class_name, module.callbacks);
    py::set_constants(cls.cls(), module.constants);
    static const StreamClientProfile profile = order_desk_profile<Desk>(kDeskLifecycleDocs);
    def_order_client(cls, Desk, profile, m);
}

}  // namespace velmora::engine
