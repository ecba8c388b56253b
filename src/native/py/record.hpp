// Record factory: builds real `dataclasses.dataclass` (or plain) classes from
// a C++ field table at module init, and fills instances from C++ without
// running Python-level code.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "py/common.hpp"
#include "py/operation.hpp"

namespace velmora::py {

struct Field {
    const char* name;
    const char* annotation;                 // the annotation text, kept as a string
    const char* default_literal = nullptr;  // Python literal ("''", "0", "None", "[]"); none: required
    bool shown = true;                      // false: left out of the text form (repr=False)
};

struct RecordLayout {
    const char* name;
    const char* doc = nullptr;
    std::span<const Field> fields;
    bool dataclass = true;  // false: a plain class whose __init__ takes the fields
    bool eq = true;         // dataclass eq (records are then unhashable)
};

class RecordType {
public:
    RecordType() = default;

    // Defines the class in `m` under desc.name (module and qualified name set).
    static RecordType define(nb::module_ m, const RecordLayout& desc);

    // The same, nested in the class `owner`: an attribute of `owner` with the
    // qualified name "Owner.Name" (so the generated repr shows it), not a
    // module attribute.
    static RecordType define_nested(nb::handle owner, const RecordLayout& desc);

    // Replaces __init__ with a C++ callable (self first), an operation with
    // the extras of py::def_method.
    template <typename Func, typename... Extra>
    RecordType& init(Func&& f, const Extra&... extra) {
        set_init(operation<Placement::method>(type_, "__init__", std::forward<Func>(f), extra...));
        return *this;
    }

    nb::handle type() const { return type_; }
    size_t size() const { return names_.size(); }
    const nb::str& field_name(size_t i) const { return names_[i]; }

    // A new instance with the given values in field order (GIL held). Missing
    // trailing values are left unset; the caller passes every field.
    nb::object make(std::span<const nb::object> values) const;
    nb::object make(std::initializer_list<nb::object> values) const {
        return make(std::span<const nb::object>(values.begin(), values.size()));
    }

    // An instance with no attribute set yet; `set` fills field i.
    nb::object blank() const;
    void set(nb::handle self, size_t i, nb::handle value) const;

    // Constructor bodies shared by records built from one list or one dict:
    // fill `self` field by field, in field order, from positions or keys.
    void fill_from_sequence(nb::handle self, nb::handle seq) const;
    void fill_from_dict(nb::handle self, nb::handle dict) const;

private:
    static RecordType make_class(nb::handle module_name, nb::handle qualname, const RecordLayout& desc);
    void set_init(nb::object fn);

    nb::object type_;
    std::vector<nb::str> names_;
};

// A reply record of a query: `ok`, `error`, then `data` annotated `data`.
struct ResponseLayout {
    const char* name;
    const char* doc;
    const char* data;
    enum Defaults : unsigned char {
        required,   // every field is required
        data_none,  // `data` defaults to None and is left out of the text form (a verdict without rows)
        all,        // ok False, error '', data None
    } defaults = required;
};

RecordType define_response(nb::module_ m, const ResponseLayout& layout);

// In every dataclass `m` defined, replaces annotation texts by the objects
// they name in the module's namespace (in __annotations__ and in the fields),
// so that dataclasses.fields() reports real types.
void evaluate_annotations(nb::module_ m);

// Raises TypeError(message) unless type(obj) is exactly `type` (no subclass).
void require_exact_type(nb::handle obj, PyTypeObject* type, const char* message);

}  // namespace velmora::py
