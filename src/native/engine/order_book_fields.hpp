// Field access on the records an order book merges: attribute names interned
// once per process, texts compared without building Python strings, and
// quantities read and written as C++ integers. Everything here holds the GIL.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "py/common.hpp"
#include "py/interpreter_internals.hpp"
#include "py/text.hpp"

namespace velmora::engine {

template <std::size_t N>
struct FieldName {
    char text[N];
    constexpr FieldName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// The interned name, created at first use and kept for the process.
template <FieldName Name>
PyObject* field() {
    static PyObject* const name = py::static_name(Name.text).ptr();
    return name;
}

// A field copied from one record to another (`from` nullptr: the same name).
struct Copy {
    PyObject* (*to)();
    PyObject* (*from)() = nullptr;
};

// A run of field names fixed when the program is compiled, which tables of
// several kinds share: the names as texts and as copies of the same name.
template <FieldName... Names>
struct FieldNames {
    static constexpr std::array<const char*, sizeof...(Names)> texts = {Names.text...};
    static constexpr std::array<Copy, sizeof...(Names)> copies = {Copy{&field<Names>}...};
};

namespace detail {
template <typename... Runs>
struct JoinNames;
template <FieldName... A>
struct JoinNames<FieldNames<A...>> {
    using type = FieldNames<A...>;
};
template <FieldName... A, FieldName... B, typename... Rest>
struct JoinNames<FieldNames<A...>, FieldNames<B...>, Rest...> : JoinNames<FieldNames<A..., B...>, Rest...> {};
}  // namespace detail

// The runs one after the other, as one run.
template <typename... Runs>
using join_names = typename detail::JoinNames<Runs...>::type;

// A record being read or filled; a failed access raises as Python would. It
// holds its own reference: a record met through a map stays alive while the
// merge replaces map entries.
class Rec {
public:
    Rec() = default;
    explicit Rec(nb::handle object);
    // Whether the record was just made and nobody else holds it yet: its
    // dict, if it has one, is then written in place.
    enum class Fresh : bool { seen, unseen };
    // A record whose fields `slots` names are read and written by slot while
    // it is an instance of exactly that class.
    Rec(nb::handle object, const py::InlineStore* slots, Fresh fresh = Fresh::seen);
    nb::handle handle() const { return object_; }
    explicit operator bool() const { return object_.is_valid(); }

    nb::object get(PyObject* name) const;
    // Field `field` of the slots' fields, which is named `name`.
    nb::object get(std::size_t field, PyObject* name) const;
    void set(PyObject* name, nb::handle value) const;
    // Sets field `field` of the slots' fields, which is named `name`.
    void set(std::size_t field, PyObject* name, nb::handle value) const;
    void set(PyObject* name, std::string_view utf8) const;
    // Copies field `name` of `from` (under `from_name` when it is named so there).
    void copy(PyObject* name, const Rec& from, PyObject* from_name = nullptr) const;

    // The field is the text `literal` (a value of another kind never is).
    bool is(PyObject* name, std::string_view literal) const;
    bool contains(PyObject* name, char marker) const;
    // field += markers, as text concatenation.
    void append(PyObject* name, std::string_view markers) const;

    // Quantities: integers (an integral float is taken at its value); any
    // other value raises TypeError.
    long long quantity(PyObject* name) const;
    void set_quantity(PyObject* name, long long value) const;

private:
    void set_by_name(PyObject* name, nb::handle value) const;

    nb::object object_;
    // The instance __dict__ when the class makes attributes plain dict entries
    // (records do); its fields are then read and written there directly.
    PyObject* dict_ = nullptr;
    const py::InlineStore* slots_ = nullptr;
    bool unseen_ = false;
};

// `value` is the text `literal` (a value of another kind never is).
bool text_is(nb::handle value, std::string_view literal);
// str.strip() of a text.
nb::object stripped(nb::handle text);
bool is_empty_text(nb::handle value);

// Appends the text form of `value` as UTF-8: a text as it is, an absent value
// as "" or "None", a number as the interpreter writes it.
void append_text_form(std::string& out, nb::handle value, bool none_as_empty);

}  // namespace velmora::engine
