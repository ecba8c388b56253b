#include "py/text.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ascii.hpp"
#include "core/form_encode.hpp"
#include "py/errors.hpp"

namespace velmora::py {

namespace {

std::string_view utf8_of_str(nb::handle text) {
    Py_ssize_t size;
    const char* data = checked(PyUnicode_AsUTF8AndSize(text.ptr(), &size));
    return {data, size_t(size)};
}

}  // namespace

nb::str text(std::string_view utf8) {
    // Quote fields are mostly ASCII: copied straight into a new str. One
    // character or none goes to the decoder, which hands out its shared ones.
    if (utf8.size() > 1 && is_ascii(utf8)) {
        auto str = owned<nb::str>(PyUnicode_New((Py_ssize_t)utf8.size(), 127));
        std::memcpy(PyUnicode_DATA(str.ptr()), utf8.data(), utf8.size());
        return str;
    }
    return nb::borrow<nb::str>(owned(PyUnicode_DecodeUTF8(utf8.data(), (Py_ssize_t)utf8.size(), "strict")));
}

nb::str interned(const char* name) { return owned<nb::str>(PyUnicode_InternFromString(name)); }

namespace {

// The interned strs of static texts by the texts' addresses and lengths (a
// name up to its NUL is measured once, when first met): open addressing over
// a power-of-two table, a few instructions a look-up (hot paths read dozens
// of names a call). Used with the GIL held; kept for the process.
class StaticTexts {
public:
    static constexpr std::size_t kUpToNul = std::size_t(-1);

    PyObject* find(const char* data, std::size_t size) {
        for (std::size_t i = slot_of(data, size);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.data == data && s.size == size) return s.str;
            if (!s.data) return add(s, data, size);
        }
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        PyObject* str = nullptr;
    };

    std::size_t slot_of(const char* data, std::size_t size) const {
        auto bits = reinterpret_cast<std::uintptr_t>(data) ^ size;
        return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
    }

    PyObject* add(Slot& slot, const char* data, std::size_t size) {
        std::size_t length = size == kUpToNul ? std::strlen(data) : size;
        PyObject* str = checked(PyUnicode_DecodeUTF8(data, Py_ssize_t(length), "strict"));
        PyUnicode_InternInPlace(&str);
        slot = {data, size, str};
        if (++used_ * 2 > slots_.size()) grow();
        return str;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (!s.data) continue;
            std::size_t i = slot_of(s.data, s.size);
            while (slots_[i].data) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(256);
    std::size_t used_ = 0;
};

StaticTexts& static_texts() {
    static auto& texts = *new StaticTexts;
    return texts;
}

}  // namespace

nb::handle static_name(const char* name) { return static_texts().find(name, StaticTexts::kUpToNul); }

nb::handle static_text(std::string_view utf8) { return static_texts().find(utf8.data(), utf8.size()); }

std::string_view utf8_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        py::raise_format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(text.ptr())->tp_name);
    }
    return utf8_of_str(text);
}

std::string_view encoded_text(nb::handle text) {
    if (!PyUnicode_Check(text.ptr())) {
        py::raise_format(PyExc_AttributeError, "'%.200s' object has no attribute 'encode'",
                         Py_TYPE(text.ptr())->tp_name);
    }
    return utf8_of_str(text);
}

nb::str url_quote(nb::handle value, std::string_view safe) {
    nb::str as_text = nb::str(value);
    return text(percent_encode(utf8_text(as_text), safe));
}

}  // namespace velmora::py
