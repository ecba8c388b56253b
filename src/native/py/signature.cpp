#include "py/signature.hpp"

#include <stdexcept>
#include <string>

#include "py/guard.hpp"

namespace velmora::py {

namespace {

constexpr size_t kMaxParams = 8;

[[noreturn]] void raise_type_error(const std::string& message) { throw nb::type_error(message.c_str()); }

std::string callee(const Signature& sig) { return std::string(sig.name) + "()"; }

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

nb::object inspect_signature(const Signature& sig, nb::dict annotations) {
    nb::module_ inspect = import("inspect");
    nb::object kind = inspect.attr("Parameter").attr("POSITIONAL_OR_KEYWORD");
    nb::list params;
    for (const Param& p : sig.params) {
        nb::object default_value = p.fallback == Fallback::required ? inspect.attr("Parameter").attr("empty")
                                                                    : nb::borrow(fallback_value(p.fallback));
        params.append(inspect.attr("Parameter")(p.name, kind, nb::arg("default") = default_value,
                                                nb::arg("annotation") = annotations[p.name]));
    }
    return inspect.attr("Signature")(params, nb::arg("return_annotation") = annotations["return"]);
}

}  // namespace

void bind_arguments(const Signature& sig, nb::handle args, nb::handle kwargs, std::span<nb::handle> out) {
    const size_t count = sig.params.size();
    const size_t given = (size_t)PyTuple_GET_SIZE(args.ptr());
    if (given > count) {
        raise_type_error(callee(sig) +
                         (count ? " takes at most " + std::to_string(count) + " arguments"
                                : std::string(" takes no arguments")) +
                         " (" + std::to_string(given) + " given)");
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = i < given ? nb::handle(PyTuple_GET_ITEM(args.ptr(), i)) : nb::handle();

    if (kwargs.is_valid() && !kwargs.is_none()) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs.ptr(), &pos, &key, &value)) {
            size_t i = 0;
            while (i < count && PyUnicode_CompareWithASCIIString(key, sig.params[i].name) != 0) ++i;
            if (i == count)
                raise_type_error(callee(sig) + " got an unexpected keyword argument '" + safe_str(key) + "'");
            if (out[i].is_valid())
                raise_type_error(callee(sig) + " got multiple values for argument '" + sig.params[i].name +
                                 "'");
            out[i] = value;
        }
    }

    for (size_t i = 0; i < count; ++i) {
        const Param& p = sig.params[i];
        if (!out[i].is_valid()) {
            if (p.fallback == Fallback::required)
                raise_type_error(callee(sig) + " missing required argument: '" + p.name + "'");
            out[i] = fallback_value(p.fallback);
        }
        check_argument(sig, p, out[i]);
    }
}

void check_result(const Signature& sig, nb::handle result) {
    if (result.is_none()) return;
    const std::string_view expected = sig.returns;
    PyTypeObject* type = expected == "str"    ? &PyUnicode_Type
                         : expected == "dict" ? &PyDict_Type
                                              : &PyLong_Type;
    if (Py_TYPE(result.ptr()) != type) {
        raise_type_error(callee(sig) + " return value must be " + sig.returns + ", not " +
                         Py_TYPE(result.ptr())->tp_name);
    }
}

void def_static_operation(nb::handle cls, const Signature& sig, Annotations style, OperationBody body) {
    if (sig.params.size() > kMaxParams) throw std::length_error("too many parameters");
    nb::object fn = nb::cpp_function(
        [&sig, body = std::move(body)](nb::args args, nb::kwargs kwargs) -> nb::object {
            std::array<nb::handle, kMaxParams> bound;
            bind_arguments(sig, args, kwargs, std::span(bound.data(), sig.params.size()));
            return body(std::span<const nb::handle>(bound.data(), sig.params.size()));
        },
        nb::name(sig.name));

    // A partial object carries the function attributes that `inspect` and
    // `typing` read, which a compiled function cannot hold.
    nb::object op = import("functools").attr("partial")(fn);
    nb::dict annotations = annotations_of(sig, style);
    nb::setattr(op, "__name__", nb::str(sig.name));
    nb::setattr(op, "__qualname__", nb::str("{}.{}").format(cls.attr("__qualname__"), sig.name));
    nb::setattr(op, "__module__", cls.attr("__module__"));
    nb::setattr(op, "__annotations__", annotations);
    nb::setattr(op, "__signature__", inspect_signature(sig, annotations));
    nb::setattr(cls, sig.name, nb::handle((PyObject*)&PyStaticMethod_Type)(op));
}

}  // namespace velmora::py
