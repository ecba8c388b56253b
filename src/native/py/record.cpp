/*
 * Builds Python classes from C++ field tables and writes their instances' attributes directly from
 * C++. Both define functions go through make_class, which gathers a class namespace, calls type()
 * on it, and then either applies dataclasses.dataclass or relies on PlainInit as the constructor.
 * The resulting RecordType holds the class and its interned field names, and the functions that
 * fill instances address fields by their index in that list. evaluate_annotations is a separate,
 * later step over a finished module.
 */
#include "py/record.hpp"

#include <optional>

#include "py/errors.hpp"
#include "py/operation.hpp"
#include "py/text.hpp"

namespace velmora::py {

namespace {

// A field's default: the literal's value, and whether each instance needs a
// copy of it (mutable containers are never shared between instances).
struct FieldDefault {
    nb::object value;
    bool copied = false;

    // The text must be something ast.literal_eval accepts, not a general expression: "[]" gives a
    // list with copied set, "0" an int that instances can share.
    static FieldDefault of(const char* literal) {
        nb::object value = import("ast").attr("literal_eval")(literal);
        PyObject* v = value.ptr();
        return {value, PyList_Check(v) || PyDict_Check(v) || PySet_Check(v)};
    }
    // A value for one new instance.
    nb::object fresh() const { return copied ? container_type()(value) : value; }
    // The class attribute a dataclass reads the default from.
    nb::object dataclass_attr(nb::handle dataclasses) const {
        if (!copied) return value;
        // dataclass refuses a list, dict or set as a plain default, so it gets a factory instead:
        // partial(list, value) called without arguments returns list(value), a new list per
        // instance.
        nb::object factory = import("functools").attr("partial")(container_type(), value);
        return dataclasses.attr("field")(nb::arg("default_factory") = factory);
    }
    nb::handle container_type() const { return nb::handle((PyObject*)Py_TYPE(value.ptr())); }
};

// __init__ of plain (non-dataclass) records: fields by position or keyword,
// defaults for the rest, as a generated dataclass __init__ would take them.
struct PlainInit {
    std::vector<nb::str> names;
    std::vector<std::optional<FieldDefault>> defaults;  // none: required

    // For fields a and b with a default for b, the call (1) sets a to 1 and b to its default,
    // while (1, a=2) raises TypeError. Fields are stored one at a time, so a call that fails
    // halfway leaves the earlier ones set.
    void operator()(nb::handle self, nb::args args, nb::kwargs kwargs) const {
        if (args.size() > names.size())
            throw nb::type_error("__init__() takes too many positional arguments");
        for (size_t i = 0; i < names.size(); ++i) {
            nb::object value;
            if (i < args.size()) {
                value = nb::borrow(args[i]);
                if (kwargs.contains(names[i]))
                    throw nb::type_error("__init__() got multiple values for an argument");
            } else if (kwargs.contains(names[i])) {
                value = kwargs[names[i]];
            } else if (defaults[i]) {
                value = defaults[i]->fresh();
            } else {
                py::raise_format(PyExc_TypeError, "__init__() missing required argument: '%U'",
                                 names[i].ptr());
            }
            status(PyObject_GenericSetAttr(self.ptr(), names[i].ptr(), value.ptr()));
        }
        // The loop above looks up field names alone, so a keyword matching no field is found here,
        // after the fields have been set.
        for (auto [key, _] : kwargs) {
            bool known = false;
            for (const auto& n : names) known = known || n.equal(key);
            if (!known) {
                py::raise_format(PyExc_TypeError, "__init__() got an unexpected keyword argument '%S'",
                                 key.ptr());
            }
        }
    }
};

}  // namespace

RecordType RecordType::define(nb::module_ m, const RecordLayout& desc) {
    RecordType rt = make_class(m.attr("__name__"), nb::str(desc.name), desc);
    m.attr(desc.name) = rt.type_;
    return rt;
}

RecordType RecordType::define_nested(nb::handle owner, const RecordLayout& desc) {
    nb::object qualname = nb::str("{}.{}").format(owner.attr("__qualname__"), desc.name);
    RecordType rt = make_class(owner.attr("__module__"), qualname, desc);
    nb::setattr(owner, desc.name, rt.type_);
    return rt;
}

RecordType RecordType::make_class(nb::handle module_name, nb::handle qualname, const RecordLayout& desc) {
    nb::module_ dataclasses = import("dataclasses");
    RecordType rt;
    nb::dict ns, annotations;
    ns["__module__"] = module_name;
    ns["__qualname__"] = qualname;
    if (desc.doc) ns["__doc__"] = desc.doc;
    PlainInit plain;
    for (const Field& f : desc.fields) {
        // Interned: the fast path sets attributes by these very objects.
        nb::str name = interned(f.name);
        rt.names_.push_back(name);
        annotations[name] = f.annotation;
        std::optional<FieldDefault> def;
        if (f.default_literal) {
            def = FieldDefault::of(f.default_literal);
            // dataclass reads a default from the class attribute of the same name. A field without
            // one is a required argument, and dataclass raises TypeError if it follows a field
            // with a default.
            if (desc.dataclass) ns[name] = def->dataclass_attr(dataclasses);
        }
        if (!f.shown && desc.dataclass) {
            nb::object field = def ? nb::object(dataclasses.attr("field")(nb::arg("default") = def->value,
                                                                          nb::arg("repr") = false))
                                   : nb::object(dataclasses.attr("field")(nb::arg("repr") = false));
            // Replaces the entry stored above, since a single field's repr=False has to be given
            // through field().
            ns[name] = field;
        }
        plain.names.push_back(name);
        plain.defaults.push_back(std::move(def));
    }
    ns["__annotations__"] = annotations;
    if (!desc.dataclass) {
        ns["__init__"] = py::function(std::move(plain), nb::is_method(), nb::name("__init__"));
    }
    // Same as type(name, (object,), ns) in Python. The class takes its qualified name from the
    // namespace, so a nested one shows as Owner.Name while its __name__ stays short.
    nb::object cls = nb::handle((PyObject*)&PyType_Type)(
        desc.name, nb::make_tuple(nb::handle((PyObject*)&PyBaseObject_Type)), ns);
    if (desc.dataclass) {
        cls = dataclasses.attr("dataclass")(cls, nb::arg("eq") = desc.eq);
    }
    rt.type_ = cls;
    return rt;
}

void RecordType::set_init(nb::object fn) { nb::setattr(type_, "__init__", fn); }

// No __init__ is called, so defaults are not filled in. Reading an unset field raises
// AttributeError, unless the class itself holds a plain default for it, such as 0 or None.
nb::object RecordType::blank() const {
    return blank_instance((PyTypeObject*)type_.ptr(), PyBaseObject_Type.tp_new);
}

// The index is not checked and must be below size(). The generic setter passes over a __setattr__
// defined on the class, but a property still takes effect.
void RecordType::set(nb::handle self, size_t i, nb::handle value) const {
    status(PyObject_GenericSetAttr(self.ptr(), names_[i].ptr(), value.ptr()));
}

nb::object RecordType::make(std::span<const nb::object> values) const {
    nb::object obj = blank();
    for (size_t i = 0; i < values.size() && i < names_.size(); ++i) set(obj, i, values[i]);
    return obj;
}

// A list shorter than size() raises IndexError with the earlier fields already set; extra items
// are not read.
void RecordType::fill_from_sequence(nb::handle self, nb::handle seq) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        set(self, i, owned(PySequence_GetItem(seq.ptr(), (Py_ssize_t)i)));
    }
}

// A key missing from a plain dict raises KeyError; keys that name no field are ignored.
void RecordType::fill_from_dict(nb::handle self, nb::handle dict) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        set(self, i, owned(PyObject_GetItem(dict.ptr(), names_[i].ptr())));
    }
}

RecordType define_response(nb::module_ m, const ResponseLayout& layout) {
    bool all = layout.defaults == ResponseLayout::all;
    const Field fields[] = {
        {"ok", "bool", all ? "False" : nullptr},
        {"error", "str", all ? "''" : nullptr},
        {"data", layout.data, layout.defaults == ResponseLayout::required ? nullptr : "None",
         layout.defaults != ResponseLayout::data_none}};
    return RecordType::define(m, {layout.name, layout.doc, fields});
}

namespace {

// The same for one class, the names looked up in `globals`.
void evaluate_class_annotations(nb::handle cls, nb::handle globals) {
    nb::dict annotations = nb::borrow<nb::dict>(cls.attr("__annotations__"));
    nb::object fields = nb::getattr(cls, "__dataclass_fields__", nb::none());
    nb::object eval = import("builtins").attr("eval");
    for (auto [name, annotation] : annotations) {
        // An annotation that is already an object is kept, so a second run changes nothing.
        if (!PyUnicode_Check(annotation.ptr())) continue;
        nb::object type = eval(annotation, globals);
        annotations[name] = type;
        if (!fields.is_none()) fields[name].attr("type") = type;
    }
}

}  // namespace

void evaluate_annotations(nb::module_ m) {
    nb::object globals = nb::borrow(PyModule_GetDict(m.ptr()));
    // The module test leaves out dataclasses imported from elsewhere, whose annotation texts refer
    // to another namespace. A text naming something not yet in this module makes eval raise
    // NameError, so call this after the definitions.
    for (auto [name, value] : nb::borrow<nb::dict>(globals))
        if (nb::hasattr(value, "__dataclass_fields__") &&
            nb::str(value.attr("__module__")).equal(m.attr("__name__")))
            evaluate_class_annotations(value, globals);
}

void require_exact_type(nb::handle obj, PyTypeObject* type, const char* message) {
    if (Py_TYPE(obj.ptr()) != type) throw nb::type_error(message);
}

}  // namespace velmora::py
