#include "py/operation.hpp"

#include <structmember.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "py/text.hpp"

namespace velmora::py {

namespace {

// The interpreter-facing object of one operation.
struct Operation {
    PyObject ob_base;
    vectorcallfunc vectorcall;
    PyObject* target;  // the nanobind function, called by position only
    vectorcallfunc call_target;
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    PyObject* annotations;
    PyObject* signature;  // built on first request
    PyObject* dict;
    PyObject* weakrefs;
    // Every parameter in order, `self` first for a method. `*args`, when
    // there is one, is last and not counted in `fixed`.
    std::vector<PyObject*>* param_names;
    std::vector<PyObject*>* fallbacks;  // per fixed parameter: its default, or null
    Py_ssize_t fixed;
    Py_ssize_t required;  // fixed parameters before the first default
    bool var_positional;
};

Operation* as_operation(PyObject* op) { return reinterpret_cast<Operation*>(op); }

// The interpreter's texts for a call that does not fit the parameters.
void raise_too_many(Operation* op, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    if (op->required == op->fixed) {
        PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given", op->qualname,
                     op->fixed, op->fixed == 1 ? "" : "s", given, verb);
    } else {
        PyErr_Format(PyExc_TypeError, "%U() takes from %zd to %zd positional arguments but %zd %s given",
                     op->qualname, op->required, op->fixed, given, verb);
    }
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as the interpreter lists them.
void raise_missing(Operation* op, const std::vector<PyObject*>& missing) {
    const size_t n = missing.size();
    nb::object names = nb::str("");
    for (size_t i = 0; i < n; ++i) {
        const char* separator = i == 0 ? "" : n == 2 ? " and " : i + 1 == n ? ", and " : ", ";
        names = nb::str("{}{}{!r}").format(names, separator, nb::handle(missing[i]));
    }
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %U", op->qualname,
                 Py_ssize_t(n), n == 1 ? "" : "s", names.ptr());
}

Py_ssize_t param_index(Operation* op, PyObject* key) {
    const std::vector<PyObject*>& names = *op->param_names;
    for (Py_ssize_t i = 0; i < op->fixed; ++i)
        if (names[i] == key) return i;
    for (Py_ssize_t i = 0; i < op->fixed; ++i) {
        int equal = PyUnicode_Compare(names[i], key) == 0;
        if (equal) return i;
    }
    if (PyErr_Occurred()) PyErr_Clear();
    return -1;
}

// Binds the arguments as a `def` with these parameters would, in the same
// order of checks, into `bound`: a free slot, then the arguments by position.
// False with the interpreter's TypeError set when they do not fit.
bool bind(Operation* op, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::vector<PyObject*>& bound) {
    const Py_ssize_t fixed = op->fixed;
    const Py_ssize_t extra = nargs > fixed && op->var_positional ? nargs - fixed : 0;
    bound.assign(size_t(1 + fixed + extra), nullptr);
    PyObject** slots = bound.data() + 1;
    for (Py_ssize_t i = 0; i < std::min(nargs, fixed); ++i) slots[i] = args[i];
    for (Py_ssize_t i = 0; i < extra; ++i) slots[fixed + i] = args[fixed + i];

    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = param_index(op, key);
        if (i < 0) {
            PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'", op->qualname, key);
            return false;
        }
        if (slots[i]) {
            PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%U'", op->qualname, key);
            return false;
        }
        slots[i] = args[nargs + k];
    }
    if (nargs > fixed && !op->var_positional) {
        raise_too_many(op, nargs);
        return false;
    }
    std::vector<PyObject*> missing;
    for (Py_ssize_t i = 0; i < fixed; ++i) {
        if (slots[i]) continue;
        if (PyObject* fallback = (*op->fallbacks)[size_t(i)]) {
            slots[i] = fallback;
        } else {
            missing.push_back((*op->param_names)[size_t(i)]);
        }
    }
    if (!missing.empty()) {
        ran_or_set_error([&] { raise_missing(op, missing); });  // always raises
        return false;
    }
    return true;
}

PyObject* operation_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Operation* op = as_operation(self);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    // A call by position that fits needs no binding.
    if (!kwnames && (nargs == op->fixed || (op->var_positional && nargs > op->fixed)))
        return op->call_target(op->target, args, nargsf, nullptr);
    try {
        std::vector<PyObject*> bound;
        if (!bind(op, args, nargs, kwnames, bound)) return nullptr;
        return op->call_target(op->target, bound.data() + 1,
                               (bound.size() - 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// Read from an instance, a method is a bound method of the interpreter's own
// kind: equal to another when their functions and instances are.
PyObject* operation_get(PyObject* self, PyObject* instance, PyObject*) {
    if (!instance || instance == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, instance);
}

PyObject* operation_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_operation(self)->qualname, self);
}

// Pickled as the functions of the interpreter are: by qualified name.
PyObject* operation_reduce(PyObject* self, PyObject*) { return Py_NewRef(as_operation(self)->qualname); }

PyObject* build_signature(Operation* op) {
    nb::module_ inspect = nb::module_::import_("inspect");
    nb::object parameter = inspect.attr("Parameter");
    nb::object empty = parameter.attr("empty");
    nb::dict annotations = nb::borrow<nb::dict>(op->annotations);
    nb::list params;
    const std::vector<PyObject*>& names = *op->param_names;
    for (size_t i = 0; i < names.size(); ++i) {
        nb::handle name(names[i]);
        bool variadic = Py_ssize_t(i) == op->fixed;
        nb::object kind = parameter.attr(variadic ? "VAR_POSITIONAL" : "POSITIONAL_OR_KEYWORD");
        PyObject* fallback = variadic ? nullptr : (*op->fallbacks)[i];
        nb::object annotation = annotations.contains(name) ? nb::object(annotations[name]) : empty;
        params.append(parameter(name, kind, nb::arg("default") = fallback ? nb::borrow(fallback) : empty,
                                nb::arg("annotation") = annotation));
    }
    nb::object returns = annotations.contains("return") ? nb::object(annotations["return"]) : empty;
    return inspect.attr("Signature")(params, nb::arg("return_annotation") = returns).release().ptr();
}

PyObject* get_signature(PyObject* self, void*) {
    Operation* op = as_operation(self);
    if (!op->signature && !ran_or_set_error([&] { op->signature = build_signature(op); })) return nullptr;
    return Py_NewRef(op->signature);
}

int operation_traverse(PyObject* self, visitproc visit, void* arg) {
    Operation* op = as_operation(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(op->target);
    Py_VISIT(op->annotations);
    Py_VISIT(op->signature);
    Py_VISIT(op->dict);
    if (op->fallbacks)
        for (PyObject* fallback : *op->fallbacks) Py_VISIT(fallback);
    return 0;
}

int operation_clear(PyObject* self) {
    Operation* op = as_operation(self);
    Py_CLEAR(op->target);
    Py_CLEAR(op->annotations);
    Py_CLEAR(op->signature);
    Py_CLEAR(op->dict);
    if (op->fallbacks)
        for (PyObject*& fallback : *op->fallbacks) Py_CLEAR(fallback);
    return 0;
}

void operation_dealloc(PyObject* self) {
    Operation* op = as_operation(self);
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (op->weakrefs) PyObject_ClearWeakRefs(self);
    operation_clear(self);
    Py_CLEAR(op->name);
    Py_CLEAR(op->qualname);
    Py_CLEAR(op->doc);
    if (op->param_names)
        for (PyObject* name : *op->param_names) Py_DECREF(name);
    delete op->param_names;
    delete op->fallbacks;
    type->tp_free(self);
    Py_DECREF(type);
}

PyMemberDef operation_members[] = {
    {"__name__", T_OBJECT, offsetof(Operation, name), 0, nullptr},
    {"__qualname__", T_OBJECT, offsetof(Operation, qualname), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(Operation, doc), 0, nullptr},
    {"__annotations__", T_OBJECT, offsetof(Operation, annotations), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Operation, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(Operation, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Operation, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef operation_getset[] = {
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef operation_methods[] = {
    {"__reduce__", operation_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot operation_slots[] = {
    {Py_tp_call, (void*)PyVectorcall_Call}, {Py_tp_descr_get, (void*)operation_get},
    {Py_tp_repr, (void*)operation_repr},    {Py_tp_traverse, (void*)operation_traverse},
    {Py_tp_clear, (void*)operation_clear},  {Py_tp_dealloc, (void*)operation_dealloc},
    {Py_tp_members, operation_members},     {Py_tp_getset, operation_getset},
    {Py_tp_methods, operation_methods},     {0, nullptr},
};

// A method descriptor: `obj.method(...)` calls the operation with the
// instance first, without making a bound method.
PyType_Spec operation_spec = {
    "velmora.compiled_function",
    sizeof(Operation),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_IMMUTABLETYPE,
    operation_slots,
};

// Every extension module holds its own copy of this library, yet all share
// one type, as nanobind shares its internals: the first module to need it
// creates it and leaves it in the interpreter's state dict, under a key that
// names this layout of the object; the others take it from there. Each keeps
// its reference for the life of the process.
constexpr const char* kSharedTypeKey = "velmora.compiled_function/1";

PyTypeObject* operation_type() {
    static PyTypeObject* type = [] {
        PyObject* shared = PyInterpreterState_GetDict(PyInterpreterState_Get());
        if (!shared) raise_message(PyExc_RuntimeError, "no interpreter state dict for compiled functions");
        nb::str key = nb::str("{}/{}").format(kSharedTypeKey, sizeof(Operation));
        PyObject* found = checked_result(PyDict_GetItemWithError(shared, key.ptr()), nullptr);
        if (found && !PyType_Check(found))
            raise_message(PyExc_RuntimeError, "the compiled function type is taken");
        nb::object created = found ? nb::borrow(found) : owned(PyType_FromSpec(&operation_spec));
        if (!found) status(PyDict_SetItem(shared, key.ptr(), created.ptr()));
        return reinterpret_cast<PyTypeObject*>(created.release().ptr());
    }();
    return type;
}

nb::object qualified_name(Placement placement, nb::handle scope, const char* name) {
    if (placement == Placement::function) return nb::str(name);
    return nb::str("{}.{}").format(scope.attr("__qualname__"), name);
}

// How each nanobind class given a checked constructor constructed before,
// kept for the life of the process (the classes are never destroyed).
std::unordered_map<PyTypeObject*, vectorcallfunc>& constructions() {
    static auto* table = new std::unordered_map<PyTypeObject*, vectorcallfunc>();
    return *table;
}

// The construction of `cls`, or of the nearest class in its MRO that has one
// (a Python subclass that inherited the checked call).
vectorcallfunc construction_of(PyTypeObject* cls) {
    PyObject* mro = cls->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto found = constructions().find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i)));
        if (found != constructions().end()) return found->second;
    }
    return nullptr;
}

PyObject* checked_construct(PyObject* cls, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    vectorcallfunc construct = construction_of(reinterpret_cast<PyTypeObject*>(cls));
    if (!construct) {
        PyErr_Format(PyExc_SystemError, "%R has no construction", cls);
        return nullptr;
    }
    nb::object init = nb::steal(PyObject_GetAttrString(cls, "__init__"));
    if (!init.is_valid()) return nullptr;
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (Py_TYPE(init.ptr()) != operation_type() || (!kwnames && nargs + 1 == as_operation(init.ptr())->fixed))
        return construct(cls, args, nargsf, kwnames);

    // Bind as `__init__(self, ...)` would, the class standing in for the
    // instance that does not exist yet, then construct from what was bound.
    try {
        const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        std::vector<PyObject*> with_self(size_t(1 + nargs + keywords));
        with_self[0] = cls;
        std::copy(args, args + nargs + keywords, with_self.begin() + 1);
        std::vector<PyObject*> bound;
        if (!bind(as_operation(init.ptr()), with_self.data(), nargs + 1, kwnames, bound)) return nullptr;
        return construct(cls, bound.data() + 2, (bound.size() - 2) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

}  // namespace

void detail::name_by_position(OperationFace& face, size_t count) {
    static constexpr const char* kNames[] = {"arg0", "arg1", "arg2", "arg3", "arg4", "arg5", "arg6", "arg7"};
    if (count > std::size(kNames)) throw std::logic_error("name the parameters with nb::arg");
    for (size_t i = 0; i < count; ++i) face.params.push_back({kNames[i], nb::object()});
}

void detail::bind_class_calls(nb::handle cls) {
    if (!nb::type_check(cls)) return;  // a plain class calls its __init__ attribute anyway
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (!type->tp_vectorcall || type->tp_vectorcall == checked_construct) return;
    constructions()[type] = type->tp_vectorcall;
    type->tp_vectorcall = checked_construct;
}

nb::object new_operation(Placement placement, nb::handle scope, OperationFace face, nb::object target) {
    PyTypeObject* type = operation_type();
    nb::object result = py::owned(type->tp_alloc(type, 0));
    Operation* op = as_operation(result.ptr());
    op->vectorcall = operation_vectorcall;
    op->param_names = new std::vector<PyObject*>();
    op->fallbacks = new std::vector<PyObject*>();
    op->call_target = PyVectorcall_Function(target.ptr());
    if (!op->call_target) op->call_target = PyObject_Vectorcall;
    op->target = target.release().ptr();
    op->name = interned(face.name).release().ptr();
    op->qualname = qualified_name(placement, scope, face.name).release().ptr();
    // `__module__` lives in the instance dict: a descriptor of that name on
    // the type would stand for the type's own module, which tools reading
    // `type(op).__module__` (stub generators, pickling) expect to be a text.
    nb::dict dict;
    dict["__module__"] = placement == Placement::function ? scope.attr("__name__") : scope.attr("__module__");
    op->dict = dict.release().ptr();
    op->doc = face.doc && *face.doc ? nb::str(face.doc).release().ptr() : Py_NewRef(Py_None);

    if (placement == Placement::method) {
        op->param_names->push_back(interned("self").release().ptr());
        op->fallbacks->push_back(nullptr);
    }
    for (size_t i = 0; i < face.params.size(); ++i) {
        if (int(i) == face.var_positional) continue;
        op->param_names->push_back(interned(face.params[i].name).release().ptr());
        op->fallbacks->push_back(face.params[i].fallback.is_valid() ? face.params[i].fallback.release().ptr()
                                                                    : nullptr);
    }
    op->fixed = Py_ssize_t(op->param_names->size());
    op->required = 0;
    while (op->required < op->fixed && !(*op->fallbacks)[size_t(op->required)]) ++op->required;
    if (face.var_positional >= 0) {
        op->var_positional = true;
        op->param_names->push_back(interned(face.params[size_t(face.var_positional)].name).release().ptr());
    }

    op->annotations = face.annotations.release().ptr();
    return result;
}

}  // namespace velmora::py
