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

// The interned strs of static names by the names' addresses: open addressing
// over a power-of-two table, a few instructions a look-up (hot paths read
// dozens of names a call). Used with the GIL held; kept for the process.
class StaticNames {
public:
    PyObject* find(const char* name) {
        for (std::size_t i = slot_of(name);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[i];
            if (s.name == name) return s.str;
            if (!s.name) return add(s, name);
        }
    }

private:
    struct Slot {
        const char* name = nullptr;
        PyObject* str = nullptr;
    };

    std::size_t slot_of(const char* name) const {
        auto bits = reinterpret_cast<std::uintptr_t>(name);
        return std::size_t((bits * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
    }

    PyObject* add(Slot& slot, const char* name) {
        PyObject* str = interned(name).release().ptr();
        slot = {name, str};
        if (++used_ * 2 > slots_.size()) grow();
        return str;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (!s.name) continue;
            std::size_t i = slot_of(s.name);
            while (slots_[i].name) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(256);
    std::size_t used_ = 0;
};

}  // namespace

nb::handle static_name(const char* name) {
    static auto& names = *new StaticNames;
    return names.find(name);
}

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
