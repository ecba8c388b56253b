/*
 * Publishes C++ callables as static operations described by a parameter table. A call first has
 * its names and defaults bound by the operation, then reaches a wrapper that checks the arguments
 * against the table in order and passes them to the body. The same table supplies the defaults and
 * annotations shown to Python. Results are not checked on this path; check_result is a separate
 * call.
 */
#include "py/signature.hpp"

#include <stdexcept>
#include <string>

#include "py/guard.hpp"
#include "py/operation.hpp"

namespace velmora::py {

namespace {

constexpr size_t kMaxParams = 8;

[[noreturn]] void raise_type_error(const std::string& message) { throw nb::type_error(message.c_str()); }

std::string callee(const Signature& sig) { return std::string(sig.name) + "()"; }

// Null means there is no type to check, so a truth_value parameter takes any object, None
// included.
PyTypeObject* exact_type(Accepts accepts) {
    switch (accepts) {
        case Accepts::str:
            return &PyUnicode_Type;
        case Accepts::int_:
            return &PyLong_Type;
        case Accepts::dict:
            return &PyDict_Type;
        case Accepts::truth_value:
            return nullptr;
    }
    return nullptr;
}

const char* type_label(Accepts accepts) {
    switch (accepts) {
        case Accepts::str:
            return "str";
        case Accepts::int_:
            return "int";
        case Accepts::dict:
            return "dict";
        case Accepts::truth_value:
            return "object";
    }
    return "object";
}

nb::handle fallback_value(Fallback fallback) { return fallback == Fallback::false_ ? Py_False : Py_None; }

// Compares the type itself, so a subclass fails: True for an int_ parameter n of f, with no None
// fallback, gives "f() argument 'n' must be int, not bool". None passes only with Fallback::none
// or where no type is checked.
void check_argument(const Signature& sig, const Param& p, nb::handle value) {
    PyTypeObject* type = exact_type(p.accepts);
    if (!type || Py_TYPE(value.ptr()) == type) return;
    if (p.fallback == Fallback::none && value.is_none()) return;
    raise_type_error(callee(sig) + " argument '" + p.name + "' must be " +
                     (p.fallback == Fallback::none ? std::string(type_label(p.accepts)) + " or None"
                                                   : std::string(type_label(p.accepts))) +
                     ", not " + Py_TYPE(value.ptr())->tp_name);
}

nb::object annotation_object(const Param& p, Annotations style) {
    if (style == Annotations::texts) return nb::str(p.annotation);
    // Comes before exact_type is used, which has no type object to give for a truth value.
    if (p.accepts == Accepts::truth_value) return nb::borrow(nb::handle((PyObject*)&PyBool_Type));
    nb::handle type((PyObject*)exact_type(p.accepts));
    if (p.fallback != Fallback::none) return nb::borrow(type);
    return import("typing").attr("Optional")[type];
}

nb::object result_annotation(const Signature& sig, Annotations style) {
    if (style == Annotations::texts) return nb::str(sig.returns);
    return nb::module_::import_("builtins").attr(sig.returns);
}

nb::dict annotations_of(const Signature& sig, Annotations style) {
    nb::dict out;
    for (const Param& p : sig.params) out[p.name] = annotation_object(p, style);
    out["return"] = result_annotation(sig, style);
    return out;
}

}  // namespace

void check_result(const Signature& sig, nb::handle result) {
    if (result.is_none()) return;
    const std::string_view expected = sig.returns;
    // A name other than str and dict is checked as int, so another result type needs its own
    // branch here.
    PyTypeObject* type = expected == "str"    ? &PyUnicode_Type
                         : expected == "dict" ? &PyDict_Type
                                              : &PyLong_Type;
    if (Py_TYPE(result.ptr()) != type) {
        raise_type_error(callee(sig) + " return value must be " + sig.returns + ", not " +
                         Py_TYPE(result.ptr())->tp_name);
    }
}

void def_static_operation(nb::handle cls, const Signature& sig, Annotations style, OperationBody body) {
    // The array in the wrapper has room for kMaxParams handles and is filled by the table's
    // length, so a longer table must be refused here.
    if (sig.params.size() > kMaxParams) throw std::length_error("too many parameters");
    // The operation binds names and defaults; this checks what it bound.
    nb::object checked = py::function(
        [&sig, body = std::move(body)](nb::args args) -> nb::object {
            // These handles borrow from args and hold only during the call; a body that keeps one
            // must take its own reference.
            std::array<nb::handle, kMaxParams> bound;
            for (size_t i = 0; i < sig.params.size(); ++i) {
                bound[i] = args[i];
                check_argument(sig, sig.params[i], bound[i]);
            }
            return body(std::span<const nb::handle>(bound.data(), sig.params.size()));
        },
        nb::name(sig.name));

    OperationFace face;
    face.name = sig.name;
    for (const Param& p : sig.params) {
        // A null object marks a parameter without a default; a default of None is a real object,
        // so the two stay distinct.
        nb::object fallback =
            p.fallback == Fallback::required ? nb::object() : nb::borrow(fallback_value(p.fallback));
        face.params.push_back({p.name, fallback});
    }
    face.annotations = annotations_of(sig, style);
    nb::object op = new_operation(Placement::static_method, cls, std::move(face), checked);
    nb::setattr(cls, sig.name, nb::steal(PyStaticMethod_New(op.ptr())));
}

}  // namespace velmora::py
