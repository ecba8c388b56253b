#include "py/record_text.hpp"

#include <charconv>
#include <type_traits>

#include "core/byte_literal.hpp"
#include "core/float_repr.hpp"
#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

PyObject* repr_name() { return static_name("__repr__").ptr(); }

// A record's text gathered on the stack and appended to `out` (a std::string
// or a CutText) a buffer at a time, so that a field's name and a plain value
// cost no call each.
template <typename Out>
class Pieces {
public:
    static constexpr std::size_t kRoom = 512;

    explicit Pieces(Out& out) : out_(out) {}

    // Where to write `size` bytes (at most kRoom); done() takes the end.
    char* room(std::size_t size) {
        if (std::size_t(buffer_ + kRoom - end_) < size) flush();
        return end_;
    }
    void done(char* end) { end_ = end; }

    void put(std::string_view text) {
        if (text.size() > kRoom) {
            flush();
            out_.append(text.data(), text.size());
        } else {
            done(std::copy(text.begin(), text.end(), room(text.size())));
        }
    }

    // The text so far, for a piece appended to it directly.
    Out& out() {
        flush();
        return out_;
    }

    void flush() {
        out_.append(buffer_, std::size_t(end_ - buffer_));
        end_ = buffer_;
    }

    // Between two items of a list: a long text lets other threads run.
    void between_items() {
        if constexpr (std::is_same_v<Out, CutText>) out().between_items();
    }

private:
    Out& out_;
    char buffer_[kRoom];
    char* end_ = buffer_;
};

template <typename Out>
bool put_utf8_of(Pieces<Out>& pieces, PyObject* text) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (!data) {
        PyErr_Clear();
        return false;
    }
    pieces.put({data, std::size_t(size)});
    return true;
}

// The most an int of 64 bits or a float takes as text.
constexpr std::size_t kNumberRoom = kFloatReprRoom;

// Writes str(v) at `p`, which has kNumberRoom bytes, for an exact int of 64
// bits or an exact float; nullptr for any other value.
char* write_small_number(char* p, PyObject* v) {
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        return overflow ? nullptr : std::to_chars(p, p + kNumberRoom, n).ptr;
    }
    if (PyFloat_CheckExact(v)) return write_float_repr(p, PyFloat_AS_DOUBLE(v));
    return nullptr;
}

// Writes repr(v) for a plain value (str, int, float, bool, None); false for
// any other value or a text that cannot be UTF-8 (a lone surrogate).
template <typename Out>
bool put_plain_repr(Pieces<Out>& pieces, PyObject* v) {
    if (PyUnicode_CheckExact(v)) {
        if (PyUnicode_IS_COMPACT_ASCII(v)) {
            std::string_view text(static_cast<const char*>(PyUnicode_DATA(v)),
                                  std::size_t(PyUnicode_GET_LENGTH(v)));
            if (std::size_t room = ascii_repr_room(text.size()); room <= Pieces<Out>::kRoom) {
                pieces.done(write_ascii_repr(pieces.room(room), text));
            } else if constexpr (std::is_same_v<Out, std::string>) {
                append_ascii_repr(pieces.out(), text);
            } else {
                std::string quoted;
                append_ascii_repr(quoted, text);
                pieces.put(quoted);
            }
            return true;
        }
        nb::object repr = owned(PyObject_Repr(v));
        return put_utf8_of(pieces, repr.ptr());
    }
    if (PyBool_Check(v)) {
        pieces.put(v == Py_True ? "True" : "False");
        return true;
    }
    if (v == Py_None) {
        pieces.put("None");
        return true;
    }
    if (char* end = write_small_number(pieces.room(kNumberRoom), v)) {
        pieces.done(end);
        return true;
    }
    if (!PyLong_CheckExact(v)) return false;
    nb::object digits = owned(PyObject_Str(v));  // an int beyond 64 bits
    return put_utf8_of(pieces, digits.ptr());
}

// Deeper lists and dicts go to str(), which also knows a list that holds itself.
constexpr int kMaxDepth = 32;

template <typename Out>
bool put_value_repr(Pieces<Out>& pieces, PyObject* v, int depth);

// repr(list) of the values put_value_repr writes. The list is held, and each
// item while it is written: other threads may run between two items.
template <typename Out>
bool put_list_repr(Pieces<Out>& pieces, PyObject* v, int depth) {
    nb::object list = nb::borrow(v);
    pieces.put("[");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(v); ++i) {
        if (i > 0) {
            pieces.put(", ");
            pieces.between_items();
            if (i >= PyList_GET_SIZE(v)) break;  // shortened meanwhile
        }
        nb::object item = nb::borrow(PyList_GET_ITEM(v, i));
        if (!put_value_repr(pieces, item.ptr(), depth + 1)) return false;
    }
    pieces.put("]");
    return true;
}

template <typename Out>
bool put_dict_repr(Pieces<Out>& pieces, PyObject* v, int depth) {
    nb::object dict = nb::borrow(v);
    pieces.put("{");
    Py_ssize_t at = 0;
    PyObject *key, *value;
    for (bool first = true; PyDict_Next(v, &at, &key, &value); first = false) {
        nb::object held_key = nb::borrow(key), held_value = nb::borrow(value);
        if (!first) pieces.put(", ");
        if (!put_value_repr(pieces, key, depth + 1)) return false;
        pieces.put(": ");
        if (!put_value_repr(pieces, value, depth + 1)) return false;
    }
    pieces.put("}");
    return true;
}

template <typename Out>
bool put_value_repr(Pieces<Out>& pieces, PyObject* v, int depth) {
    if (put_plain_repr(pieces, v)) return true;
    if (depth >= kMaxDepth) return false;
    if (PyList_CheckExact(v)) return put_list_repr(pieces, v, depth);
    if (PyDict_CheckExact(v)) return put_dict_repr(pieces, v, depth);
    return false;
}

}  // namespace

bool append_number_text(std::string& out, PyObject* v) {
    char text[kNumberRoom];
    if (char* end = write_small_number(text, v)) {
        out.append(text, end);
        return true;
    }
    if (!PyLong_CheckExact(v)) return false;
    nb::object digits = owned(PyObject_Str(v));  // an int beyond 64 bits
    out.append(utf8_text(digits));
    return true;
}

void CutText::rewind(std::size_t size) {
    size_ = size;
    if (kept_.size() > size) kept_.resize(size);
}

void RecordText::learn(nb::handle type) {
    if (!PyType_Check(type.ptr()) || type_) return;
    auto* t = (PyTypeObject*)type.ptr();
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (!PyDict_Check(fields.ptr()) || !(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return;
    PyObject* repr = type_lookup(t, repr_name());
    if (!repr) return;
    // The fields the generated repr shows, in their order.
    for (nb::handle f : import("dataclasses").attr("fields")(type)) {
        if (!nb::bool_(f.attr("repr"))) continue;
        std::string name = nb::str(f.attr("name")).c_str();
        prefixes_.push_back((names_.empty() ? "" : ", ") + name + "=");
        names_.push_back(interned(name.c_str()).release().ptr());
    }
    std::vector<nb::str> names;
    for (PyObject* name : names_) names.push_back(nb::borrow<nb::str>(name));
    fields_ = new InlineStore(type, std::move(names));
    fixed_size_ = 2;
    for (const std::string& prefix : prefixes_) fixed_size_ += prefix.size();
    type_ = (PyTypeObject*)Py_NewRef(type.ptr());
    repr_ = Py_NewRef(repr);
    str_slot_ = t->tp_str;
}

std::string_view RecordText::qualified_name(PyTypeObject* type) const {
    nb::object name = owned(PyType_GetQualName(type));
    if (name.ptr() != qualname_) {
        Py_ssize_t size;
        const char* data = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
        if (!data) {
            PyErr_Clear();
            return {};
        }
        qualname_text_.assign(data, std::size_t(size));
        Py_XSETREF(qualname_, name.release().ptr());
    }
    return qualname_text_;
}

bool RecordText::append(std::string& out, nb::handle obj) const { return append_to(out, obj); }

bool RecordText::append(CutText& out, nb::handle obj) const { return append_to(out, obj); }

template <typename Out>
bool RecordText::append_to(Out& out, nb::handle obj) const {
    PyTypeObject* t = Py_TYPE(obj.ptr());
    if (!type_ || t != type_ || t->tp_str != str_slot_ || type_lookup(t, repr_name()) != repr_) return false;
    // The generated repr names the instance's class by its qualified name now.
    std::string_view qualname = qualified_name(t);
    if (qualname.empty()) return false;
    const std::size_t before = out.size();
    if constexpr (std::is_same_v<Out, std::string>)
        out.reserve(before + qualname.size() + fixed_size_ + kValueSize * names_.size());
    Pieces pieces(out);
    pieces.put(qualname);
    pieces.put("(");
    for (std::size_t i = 0; i < names_.size(); ++i) {
        pieces.put(prefixes_[i]);
        nb::object value;
        try {
            value = fields_->read(obj, i);
        } catch (nb::python_error&) {
            // str() raises it again
        }
        if (!value.is_valid() || !put_value_repr(pieces, value.ptr(), 0)) {
            if constexpr (std::is_same_v<Out, std::string>)
                out.resize(before);
            else
                out.rewind(before);
            return false;
        }
    }
    pieces.put(")");
    pieces.flush();
    return true;
}

}  // namespace velmora::py
