// The order-server session: the login frame on every connection, the report
// subscriptions on the server's acknowledgement, and the dispatch of replies,
// fills and error answers into the order book and the user's callbacks.
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "core/frame_codes.hpp"
#include "engine/order_book_frames.hpp"
#include "engine/order_client_parts.hpp"
#include "engine/service_client.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"
#include "py/threads.hpp"

namespace velmora::engine::order_client {

using py::guard;
using py::join;
using py::utf8_text;

namespace {

// Header fields of a received order-service frame, as the frame carries them.
struct Header {
    unsigned char head;
    std::string_view seq, function, return_code, encode;
};

constexpr size_t kHeaderLength = 50;
constexpr std::string_view kErrorFunction = "200";  // the answer to a refused request

Header read_header(std::string_view frame) {
    if (frame.size() < kHeaderLength) throw nb::value_error("frame shorter than its 50-byte header");
    return {(unsigned char)frame[0], frame.substr(10, 10), frame.substr(20, 3), frame.substr(26, 7),
            frame.substr(33, 1)};
}

nb::str utf8(std::string_view bytes) {
    return py::owned<nb::str>(PyUnicode_DecodeUTF8(bytes.data(), (Py_ssize_t)bytes.size(), "strict"));
}

nb::str stripped(nb::handle text) { return nb::str(text.attr(static_name("strip"))()); }

std::string_view bytes_view(nb::handle bytes) {
    char* data;
    Py_ssize_t size;
    py::status(PyBytes_AsStringAndSize(bytes.ptr(), &data, &size));
    return {data, (size_t)size};
}

// One "SU1" report subscription per account of the settings, in their order.
void subscribe_reports(nb::handle self, const DeskTable& desk, std::string_view seq) {
    nb::object settings = self.attr(static_name("_usersettings"));
    if (settings.is_none()) return;  // closed while the frame was on its way (a callback logged out)
    nb::object wire = self.attr(static_name("_replylogic"));
    nb::setattr(wire, static_name("_beginseq"), utf8(seq.substr(0, 5)));
    nb::object accounts = settings.attr(static_name("accounts"));
    nb::object service = name(desk, "ServiceSpec");
    nb::object link = self.attr(static_name("_streamlink"));
    for (nb::handle account : accounts.attr(static_name("values"))()) {
        std::string body(utf8_text(account.attr(static_name("company"))));
        body += '\x01';
        body += utf8_text(account.attr(static_name("actno")));
        body += "\x01\x01*";
        nb::object number = wire.attr(static_name("getseq"))().attr(static_name("encode"))();
        try {
            send_frame(link, service.attr(static_name("msg"))("SU1", number,
                                                              nb::bytes(body.data(), body.size()))[0]);
        } catch (nb::python_error& error) {
            if (closed_under(self, error.value())) return;  // no line left to report on
            throw;
        }
    }
}

// The fields of a frame of `function` where the server writes for people: a
// byte there that cannot be read is replaced, not a reason to drop the answer.
std::span<const std::size_t> free_text(const DeskTable& desk, nb::handle function) {
    static constexpr std::size_t kErrorMessage[] = {0};
    if (function.equal(text(desk.reply_function))) return desk.reply_free_text;
    if (function.equal(text(kErrorFunction))) return kErrorMessage;
    return {};
}

// " in field 30: b'...'" for each field, as received.
nb::str unread_text(const std::vector<UnreadField>& unread) {
    nb::str out("");
    for (const UnreadField& field : unread) {
        nb::bytes bytes(field.bytes.data(), field.bytes.size());
        out = join({out, py::owned<nb::str>(
                             PyUnicode_FromFormat(" in field %zu: %R", field.position, bytes.ptr()))});
    }
    return out;
}

bool own_account(nb::handle self, nb::handle order) {
    nb::object settings = self.attr(static_name("_usersettings"));
    if (settings.is_none()) return false;  // closed while the frame was on its way (a callback logged out)
    nb::object accounts = settings.attr(static_name("accounts"));
    int found =
        py::status(PySequence_Contains(accounts.ptr(), order.attr(static_name("investoracno")).ptr()));
    return found == 1;
}

void dispatch_frame(nb::handle self, const DeskTable& desk, std::string_view frame) {
    Header header = read_header(frame);
    if (header.head == codes::kHeadConnected) return subscribe_reports(self, desk, header.seq);
    if (header.head != codes::kHeadVipMsg) return;

    nb::object restored;  // keeps the transformed-back frame alive
    if (utf8(header.encode).equal(nb::str("1"))) {
        restored = name(desk, "Common")
                       .attr(static_name("bit_array_to_shift_right"))(
                           name(desk, "Raw").attr(static_name("HEADER_LENGTH")),
                           nb::bytes(frame.data(), frame.size()));
        frame = bytes_view(restored);
    }
    if (frame.size() < kHeaderLength + 1) throw nb::value_error("frame shorter than its header and end byte");
    std::string_view body = frame.substr(kHeaderLength, frame.size() - kHeaderLength - 1);
    nb::str function = utf8(header.function);
    std::vector<UnreadField> unread;
    nb::list fields = order_body_texts(body, free_text(desk, function), unread);

    nb::bytes function_raw(header.function.data(), header.function.size());
    nb::str tag = join({nb::str("streamlink_on_message -function "), nb::repr(function_raw)});
    // One line for the frame, each such field as received; the answer is still applied.
    if (!unread.empty()) log(self, join({tag, nb::str(" unreadable bytes replaced"), unread_text(unread)}));
    log(self, join({tag, nb::str(" reply "), nb::repr(fields)}));

    nb::object wire = self.attr(static_name("_replylogic"));
    if (function.equal(text(desk.reply_function))) {
        nb::object record = wire.attr(static_name(desk.reply))(fields);
        nb::object order = wire.attr(static_name("parse_reply"))(record, utf8(header.seq));
        // Nothing: a reply the book merged before (sent again after a reconnection).
        if (!order.is_none() && own_account(self, order)) call_user(self, "on_reply", order);
    } else if (function.equal(text(desk.match_function))) {
        nb::object record = wire.attr(static_name(desk.match))(fields);
        nb::object merged = wire.attr(static_name("parse_match"))(record, utf8(header.seq));
        if (merged.is_none()) return;  // a fill merged before
        nb::object order = merged[0], fill = merged[1];
        if (!own_account(self, order)) return;
        call_user(self, "on_reply", order);
        call_user(self, "on_match", fill);
    } else if (function.equal(text(kErrorFunction))) {
        nb::str code = utf8(header.return_code);
        if (stripped(code).equal(nb::str("0"))) return;
        nb::object order = wire.attr(static_name("parse_error"))(code, fields[0], stripped(utf8(header.seq)));
        call_user(self, "on_reply", order);
    }
}

// The desk's frame sink: the link's receive thread hands it whole frames and
// it takes the GIL once per batch to merge them and call the user.
class OrderDispatch final : public ClientSink {
public:
    OrderDispatch(const DeskTable& desk, nb::handle client) : ClientSink(client), desk_(desk) {}

    void on_frames(std::span<const std::string_view> frames) override {
        if (detached_.load()) return;
        py::GilOrPark gil;
        deliver(frames);
    }
    // The Python-level handler: a failure reaches it, which reports it.
    void dispatch(std::span<const std::string_view> frames) override {
        nb::object client = this->client();
        Delivering scope(this);
        for (std::string_view frame : frames) dispatch_frame(client, desk_, frame);
    }
    void detach() override { detached_.store(true); }
    bool delivering_here() const override { return t_delivering == this; }
    std::string_view failure_prefix() const override { return kMessageFailure; }

private:
    // Frames the desk accepts from a link, each in its own guard.
    void deliver(std::span<const std::string_view> frames) {
        nb::object client = this->client();
        if (client.is_none()) return;
        Delivering scope(this);
        for (std::string_view frame : frames) {
            if (detached_.load()) break;  // closed or switched by a callback
            auto failure = py::guard([&] { dispatch_frame(client, desk_, frame); });
            if (!failure) continue;
            auto report_failure =
                py::guard([&] { report(client, std::string(kMessageFailure) + failure->text); });
            if (report_failure) pass_to_link(client, *report_failure);
        }
    }

    // The sink delivering on this thread (a callback of one desk may hand
    // frames to another: the outer one is put back).
    static thread_local const OrderDispatch* t_delivering;
    struct Delivering {
        explicit Delivering(const OrderDispatch* sink) : outer(t_delivering) { t_delivering = sink; }
        ~Delivering() { t_delivering = outer; }
        const OrderDispatch* outer;
    };

    const DeskTable& desk_;
    std::atomic<bool> detached_{false};
};

thread_local const OrderDispatch* OrderDispatch::t_delivering = nullptr;

}  // namespace

std::shared_ptr<ClientSink> make_sink(const DeskTable& desk, nb::handle self) {
    return std::make_shared<OrderDispatch>(desk, self);
}

}  // namespace velmora::engine::order_client
