#include "engine/order_book_request.hpp"

#include "core/order_seq.hpp"
#include "engine/order_book_variant.hpp"
#include "py/errors.hpp"
#include "py/record_text.hpp"
#include "py/text.hpp"

namespace velmora::engine {

using py::utf8_text;

namespace {

// Most fields are empty or one letter: those are written without a call.
void append_ascii(std::string& out, const char* text, std::size_t size) {
    if (size == 1)
        out.push_back(*text);
    else if (size)
        out.append(text, size);
}

}  // namespace

void append_text_form(std::string& out, nb::handle value, bool none_as_empty) {
    PyObject* v = value.ptr();
    if (PyUnicode_Check(v)) {
        if (PyUnicode_IS_COMPACT_ASCII(v))
            append_ascii(out, static_cast<const char*>(PyUnicode_DATA(v)),
                         std::size_t(PyUnicode_GET_LENGTH(v)));
        else
            out.append(utf8_text(value));
    } else if (v == Py_None) {
        if (!none_as_empty) out.append("None");
    } else if (!py::append_number_text(out, v)) {
        out.append(utf8_text(nb::str(value)));
    }
}

namespace {

bool is_signature_field(std::string_view name) { return name == "oridata" || name == "signdata"; }

}  // namespace

std::string render_body(const OrderBookVariant& variant, nb::handle request, bool refuse_separator) {
    std::string body;
    body.reserve(256);
    Rec fields(request, variant.request_slots);
    for (std::size_t i = 0; i < variant.request_keys.size(); ++i) {
        std::size_t start = body.size();
        append_text_form(body, fields.get(i, variant.request_keys[i]), variant.none_as_empty);
        if (refuse_separator && body.find('\x01', start) != std::string::npos)
            throw nb::value_error("欄位不可含有分隔字元 U+0001");
        body.push_back('\x01');
    }
    return body;
}

nb::str render_signed_text(const OrderBookVariant& variant, nb::handle request) {
    std::string text;
    text.reserve(256);
    Rec fields(request, variant.request_slots);
    for (std::size_t i = 0; i < variant.request_fields.size(); ++i) {
        if (is_signature_field(variant.request_fields[i].name)) continue;
        append_text_form(text, fields.get(i, variant.request_keys[i]), variant.none_as_empty);
        text.push_back(' ');
    }
    return nb::str(text.data(), text.size());
}

nb::object draw_seq(nb::handle self) {
    nb::object lock = self.attr(field<"_lock">());
    lock.attr(field<"acquire">())();
    NextSerial next{};
    nb::object prefix;
    try {
        prefix = self.attr(field<"_beginseq">());
        std::size_t prefix_bytes = utf8_text(prefix).size();
        // A longer prefix would have the header field cut the digits: two
        // requests would go out under one number. No number is drawn then.
        if (!seq_prefix_fits(prefix_bytes))
            throw nb::value_error(
                nb::str("序號前綴 {!r} 超過 {} 位元組").format(prefix, kSeqMaxPrefix).c_str());
        nb::object counter = self.attr(field<"_order_current_serial">());
        unsigned long long current = py::checked_result(PyLong_AsUnsignedLongLong(counter.ptr()), -1ULL);
        next = next_serial(current, prefix_bytes);
        self.attr(field<"_order_current_serial">()) = nb::steal(PyLong_FromUnsignedLongLong(next.value));
    } catch (...) {
        lock.attr(field<"release">())();
        throw;
    }
    lock.attr(field<"release">())();
    std::string seq = format_seq(utf8_text(prefix), next.value);
    nb::str text(seq.data(), seq.size());
    if (next.wrapped) {
        // The owner may log it; the number itself is good either way.
        nb::object notice = nb::getattr(self, "_on_seq_wrap", nb::none());
        if (!notice.is_none())
            notice(nb::str("getseq - sequence wrapped to {} (prefix {!r})").format(text, prefix));
    }
    return text;
}

}  // namespace velmora::engine
