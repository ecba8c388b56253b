// The order-client engine: what the desks add to the stream-client lifecycle
// (their state, budget and web link, login and keep-alive frames), and the
// reporting every part of the engine shares.
#include "engine/order_client.hpp"

#include <deque>
#include <string>
#include <utility>

#include "engine/order_client_parts.hpp"
#include "engine/service_client.hpp"
#include "py/guard.hpp"

namespace velmora::engine::order_client {

const char* history_doc(const DeskTable& desk, const HistoryQuery& q) {
    std::string doc = std::string("## ") + q.title + "\n\n";
    doc +=
        "| 參數 | 型別 | 說明 |\n|---|---|---|\n| actno | str | 帳號 |\n| num_of_query | int | 筆數 |\n"
        "| network_id_start | str | 網路單號起 |\n| network_id_end | str | 網路單號迄 |\n";
    doc += std::string("| ") + q.time_params[0] + " | str | " + q.time_label + "起 |\n";
    doc += std::string("| ") + q.time_params[1] + " | str | " + q.time_label + "迄 |\n\n";
    doc += "| 回傳 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n";
    doc += std::string("| data | ") + q.data_text + " |\n\n";
    doc += std::string("範例: `") + desk.settings_prefix + "." + q.name +
           "(\"1234567\", 10, \"\", \"\", \"\", \"\")`";
    // Kept for the process: the query methods' help texts point here. Built under the GIL at module init.
    static auto& docs = *new std::deque<std::string>;
    return docs.emplace_back(std::move(doc)).c_str();
}

nb::object name(const DeskTable& desk, const char* key) { return desk.names->get(static_name(key)); }

nb::object error_text(const DeskTable& desk, const char* code) {
    return name(desk, "Error").attr(static_name(code));
}

void call_user(nb::handle self, const char* callback, nb::handle record) {
    nb::object fn = attr_or_none(self, callback);
    if (fn.is_none()) return;
    py::call_user(
        fn, [&] { py::call_parking(fn, record); },
        [&](const py::Failure& raised) { report_raised(self, kMessageFailure, raised); });
}

void init_state(const DeskTable& desk, nb::handle self) {
    for (const char* callback : {"on_connected", "on_disonnected", "on_reply", "on_match"})
        nb::setattr(self, callback, nb::none());
    // The sequence counter lives as long as the desk; so does the order book,
    // except that a login as another user starts a fresh one (hand_book_to).
    nb::object wire = name(desk, desk.wire)();
    nb::setattr(self, "_replylogic", wire);
    // A wrap of the counter goes to the desk's log; the book holds its desk
    // weakly, so neither keeps the other alive.
    nb::weakref desk_ref(self);
    wire.attr("_on_seq_wrap") = py::function([desk_ref](nb::handle text) {
        nb::object owner = desk_ref();
        if (!owner.is_none()) log(owner, text);
    });
}

void hand_book_to(nb::handle self, nb::handle userid) {
    if (!nb::hasattr(self, "_replylogic")) return;
    nb::object book = self.attr("_replylogic");
    nb::object holder = nb::getattr(book, "_userid", nb::none());
    if (!holder.is_none() && !holder.equal(userid)) {
        // Replaced whole: besides its maps a book keeps the replies it merged
        // and the marks of requests, the last user's too. The sequence
        // counter, its prefix and the wrap hook init_state gave it belong to
        // the desk and carry over.
        nb::object fresh = nb::borrow(nb::handle((PyObject*)Py_TYPE(book.ptr())))();
        for (const char* kept : {"_order_current_serial", "_beginseq", "_on_seq_wrap"})
            nb::setattr(fresh, kept, book.attr(kept));
        nb::setattr(self, "_replylogic", fresh);
        book = fresh;
    }
    nb::setattr(book, "_userid", userid);
}

void open_limiter_and_web_link(const DeskTable& desk, nb::handle self, nb::handle settings) {
    std::string limit = std::string(desk.settings_prefix) + "_limit_counts";
    nb::setattr(self, "_limmiter", name(desk, "Limiter")(settings.attr(limit.c_str()), 1000));
    nb::setattr(self, "weblink", name(desk, "WebLink")(settings.attr("url"), ""));
}

nb::object alive_frame(nb::handle module) { return module.attr("ServiceSpec").attr("alive")(); }

nb::object login_frame(nb::handle module, nb::handle self) {
    nb::object userid = self.attr("_usersettings").attr("userid").attr("encode")("utf-8");
    return module.attr("ServiceSpec").attr("connecting")(userid);
}

// Closing a desk keeps its book, counter, budget and web link.
void keep_state(nb::handle) {}

}  // namespace velmora::engine::order_client
