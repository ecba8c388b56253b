#include "engine/order_book_request.hpp"

#include <algorithm>

#include "core/order_seq.hpp"
#include "engine/order_book.hpp"
#include "engine/order_book_variant.hpp"
#include "py/errors.hpp"
#include "py/hot_reads.hpp"
#include "py/text.hpp"
#include "py/thread_end.hpp"

namespace velmora::engine {

using py::utf8_text;

namespace {

bool is_signature_field(std::string_view name) { return name == "oridata" || name == "signdata"; }

}  // namespace

std::string render_body(const OrderBookVariant& variant, nb::handle request, bool refuse_separator) {
    const std::vector<PyObject*>& keys = variant.learnt.request_keys;
    std::string body;
    body.reserve(256);
    Rec fields(request, variant.learnt.request_slots);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::size_t start = body.size();
        append_text_form(body, fields.get(i, keys[i]), variant.fixed.none_as_empty);
        if (refuse_separator && body.find('\x01', start) != std::string::npos)
            throw nb::value_error("欄位不可含有分隔字元 U+0001");
        body.push_back('\x01');
    }
    return body;
}

nb::str render_signed_text(const OrderBookVariant& variant, nb::handle request) {
    std::span<const WireField> wire_fields = variant.fixed.request_fields;
    std::string text;
    text.reserve(256);
    Rec fields(request, variant.learnt.request_slots);
    for (std::size_t i = 0; i < wire_fields.size(); ++i) {
        if (is_signature_field(wire_fields[i].name)) continue;
        append_text_form(text, fields.get(i, variant.learnt.request_keys[i]), variant.fixed.none_as_empty);
        text.push_back(' ');
    }
    return nb::str(text.data(), text.size());
}

namespace {

// The book's attributes a draw reads and writes.
py::InstanceAttribute lock_attribute{"_lock"};
py::InstanceAttribute prefix_attribute{"_beginseq"};
py::InstanceAttribute counter_attribute{"_order_current_serial"};

// The book's lock taken and given back as `lock.acquire()` and
// `lock.release()` would, without a bound method: for a lock of the kind the
// book makes (`_thread.allocate_lock()`, a class that cannot change, whose
// instances have no __dict__), that class's own methods are called; for
// anything else, they are looked up by name.
class LockCalls {
public:
    void acquire(nb::handle lock) const { call(lock, &LockCalls::acquire_, field<"acquire">()); }
    void release(nb::handle lock) const { call(lock, &LockCalls::release_, field<"release">()); }

private:
    void call(nb::handle lock, PyObject* LockCalls::* method, PyObject* name) const {
        if (!book_lock_) learn();
        PyObject* args[] = {lock.ptr()};
        // An acquire waits without the GIL while another thread holds the lock.
        if (Py_TYPE(lock.ptr()) == book_lock_)
            py::call_parking_array(this->*method, args, 1);
        else
            py::call_parking_array(py::owned(PyObject_GetAttr(lock.ptr(), name)), nullptr, 0);
    }
    void learn() const {
        nb::object lock = py::import("_thread").attr("allocate_lock")();
        nb::handle type = (PyObject*)Py_TYPE(lock.ptr());
        acquire_ = nb::object(type.attr(field<"acquire">())).release().ptr();
        release_ = nb::object(type.attr(field<"release">())).release().ptr();
        book_lock_ = (PyTypeObject*)type.inc_ref().ptr();
    }

    // Kept for the process, used with the GIL held.
    mutable PyTypeObject* book_lock_ = nullptr;
    mutable PyObject* acquire_ = nullptr;
    mutable PyObject* release_ = nullptr;
};

LockCalls lock_calls;

// prefix + serial as a str; an ASCII prefix (the usual one) makes an ASCII
// number, copied rather than decoded.
nb::str seq_text(nb::handle prefix, std::string_view prefix_utf8, uint64_t serial) {
    std::string seq = format_seq(prefix_utf8, serial);
    if (!PyUnicode_IS_ASCII(prefix.ptr())) return nb::str(seq.data(), seq.size());
    auto text = py::owned<nb::str>(PyUnicode_New(Py_ssize_t(seq.size()), 127));
    std::copy(seq.begin(), seq.end(), static_cast<char*>(PyUnicode_DATA(text.ptr())));
    return text;
}

// The first serial from `next` on that names no order or request in the book:
// once the counter has come round, a reply to the earlier holder would be
// taken for the new request's. When the book holds every number, none is drawn.
NextSerial first_unheld(const OrderBook& book, nb::handle prefix, std::string_view prefix_utf8,
                        NextSerial next) {
    const uint64_t start = next.value;
    uint64_t tried = 1;
    while (book.holds_seq(seq_text(prefix, prefix_utf8, next.value))) {
        NextSerial after = next_serial(next.value, prefix_utf8.size());
        if (after.value == start)
            throw nb::value_error(
                nb::str("序號前綴 {!r} 的 {} 個序號皆在使用中").format(prefix, tried).c_str());
        next = {after.value, next.wrapped || after.wrapped};
        ++tried;
    }
    return next;
}

}  // namespace

nb::object draw_seq(OrderBook& book) {
    nb::handle self = book.self();
    nb::object lock = lock_attribute.get(self);
    lock_calls.acquire(lock);
    NextSerial next{};
    nb::object prefix;
    std::string_view prefix_utf8;
    try {
        prefix = prefix_attribute.get(self);
        prefix_utf8 = utf8_text(prefix);
        // A longer prefix would have the header field cut the digits: two
        // requests would go out under one number. No number is drawn then.
        if (!seq_prefix_fits(prefix_utf8.size()))
            throw nb::value_error(
                nb::str("序號前綴 {!r} 超過 {} 位元組").format(prefix, kSeqMaxPrefix).c_str());
        nb::object counter = counter_attribute.get(self);
        unsigned long long current = py::checked_result(PyLong_AsUnsignedLongLong(counter.ptr()), -1ULL);
        next = next_serial(current, prefix_utf8.size());
        // Until the counter first comes round, every number drawn is a new one:
        // the order path looks nothing up.
        if (next.wrapped || book.seq_wrapped()) next = first_unheld(book, prefix, prefix_utf8, next);
        counter_attribute.set(self, py::owned(PyLong_FromUnsignedLongLong(next.value)));
        if (next.wrapped) book.note_seq_wrap();
    } catch (...) {
        lock_calls.release(lock);
        throw;
    }
    lock_calls.release(lock);
    nb::str text = seq_text(prefix, prefix_utf8, next.value);
    if (next.wrapped) {
        // The owner may log it; the number itself is good either way.
        nb::object notice = nb::getattr(self, "_on_seq_wrap", nb::none());
        if (!notice.is_none())
            notice(nb::str("getseq - sequence wrapped to {} (prefix {!r})").format(text, prefix));
    }
    return text;
}

}  // namespace velmora::engine
