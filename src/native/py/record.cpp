#include "py/record.hpp"

namespace velmora::py {

namespace {

// Class attribute for a field's default: a plain value, or a
// dataclasses.field(default_factory=...) for mutable containers.
nb::object default_attr(const char* literal, nb::handle dataclasses, bool dataclass) {
    nb::object value = import("ast").attr("literal_eval")(literal);
    bool is_mutable = PyList_Check(value.ptr()) || PyDict_Check(value.ptr()) || PySet_Check(value.ptr());
    if (dataclass && is_mutable) {
        nb::object factory = nb::borrow(nb::handle((PyObject*)Py_TYPE(value.ptr())));
        return dataclasses.attr("field")(nb::arg("default_factory") = factory);
    }
    return value;
}

// __init__ of plain (non-dataclass) records: fields by position or keyword,
// defaults for the rest, as a generated dataclass __init__ would take them.
struct PlainInit {
    std::vector<nb::str> names;
    std::vector<nb::object> defaults;  // null handle: required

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
            } else if (defaults[i].is_valid()) {
                value = PyList_Check(defaults[i].ptr()) ? nb::steal(PySequence_List(defaults[i].ptr()))
                                                        : defaults[i];
            } else {
                PyErr_Format(PyExc_TypeError, "__init__() missing required argument: '%U'", names[i].ptr());
                throw nb::python_error();
            }
            if (PyObject_GenericSetAttr(self.ptr(), names[i].ptr(), value.ptr()) != 0)
                throw nb::python_error();
        }
        for (auto [key, _] : kwargs) {
            bool known = false;
            for (const auto& n : names) known = known || n.equal(key);
            if (!known) {
                PyErr_Format(PyExc_TypeError, "__init__() got an unexpected keyword argument '%S'", key.ptr());
                throw nb::python_error();
            }
        }
    }
};

}  // namespace

RecordType RecordType::define(nb::module_ m, const RecordSpec& desc) {
    RecordType rt = make_class(m.attr("__name__"), nb::str(desc.name), desc);
    m.attr(desc.name) = rt.type_;
    return rt;
}

RecordType RecordType::define_nested(nb::handle owner, const RecordSpec& desc) {
    nb::object qualname = nb::str("{}.{}").format(owner.attr("__qualname__"), desc.name);
    RecordType rt = make_class(owner.attr("__module__"), qualname, desc);
    nb::setattr(owner, desc.name, rt.type_);
    return rt;
}

RecordType RecordType::make_class(nb::handle module_name, nb::handle qualname, const RecordSpec& desc) {
    nb::module_ dataclasses = import("dataclasses");
    RecordType rt;
    nb::dict ns, annotations;
    ns["__module__"] = module_name;
    ns["__qualname__"] = qualname;
    if (desc.doc) ns["__doc__"] = desc.doc;
    PlainInit plain;
    for (const Field& f : desc.fields) {
        // Interned: the fast path sets attributes by these very objects.
        nb::str name = nb::steal<nb::str>(PyUnicode_InternFromString(f.name));
        rt.names_.push_back(name);
        annotations[name] = f.annotation;
        nb::object def;
        if (f.default_literal) {
            def = default_attr(f.default_literal, dataclasses, desc.dataclass);
            ns[name] = def;
        }
        plain.names.push_back(name);
        plain.defaults.push_back(f.default_literal ? import("ast").attr("literal_eval")(f.default_literal)
                                                   : nb::object());
    }
    ns["__annotations__"] = annotations;
    if (!desc.dataclass) {
        ns["__init__"] = nb::cpp_function(std::move(plain), nb::is_method(), nb::name("__init__"));
    }
    nb::object cls = nb::handle((PyObject*)&PyType_Type)(
        desc.name, nb::make_tuple(nb::handle((PyObject*)&PyBaseObject_Type)), ns);
    if (desc.dataclass) {
        cls = dataclasses.attr("dataclass")(cls, nb::arg("eq") = desc.eq);
    }
    rt.type_ = cls;
    return rt;
}

void RecordType::set_init(nb::object fn) { nb::setattr(type_, "__init__", fn); }

nb::object RecordType::blank() const {
    static nb::object empty = nb::steal(PyTuple_New(0));
    PyObject* obj = PyBaseObject_Type.tp_new((PyTypeObject*)type_.ptr(), empty.ptr(), nullptr);
    if (!obj) throw nb::python_error();
    return nb::steal(obj);
}

void RecordType::set(nb::handle self, size_t i, nb::handle value) const {
    if (PyObject_GenericSetAttr(self.ptr(), names_[i].ptr(), value.ptr()) != 0)
        throw nb::python_error();
}

nb::object RecordType::make(std::span<const nb::object> values) const {
    nb::object obj = blank();
    for (size_t i = 0; i < values.size() && i < names_.size(); ++i) set(obj, i, values[i]);
    return obj;
}

void RecordType::fill_from_sequence(nb::handle self, nb::handle seq) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        PyObject* item = PySequence_GetItem(seq.ptr(), (Py_ssize_t)i);
        if (!item) throw nb::python_error();
        nb::object value = nb::steal(item);
        set(self, i, value);
    }
}

void RecordType::fill_from_dict(nb::handle self, nb::handle dict) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        PyObject* item = PyObject_GetItem(dict.ptr(), names_[i].ptr());
        if (!item) throw nb::python_error();
        nb::object value = nb::steal(item);
        set(self, i, value);
    }
}

void require_exact_type(nb::handle obj, PyTypeObject* type, const char* message) {
    if (Py_TYPE(obj.ptr()) != type) throw nb::type_error(message);
}

}  // namespace velmora::py
