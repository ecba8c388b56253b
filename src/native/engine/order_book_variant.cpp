/*
 * Makes order and fill records quickly, looks up module globals and builds a request's frames.
 * Both the records and the frames have a fast path, set up from what was learnt, and fall back to
 * an ordinary Python call.
 */
#include "engine/order_book_variant.hpp"

#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::engine {

void RecordMaker::learn(nb::handle type) {
    if (constructor_) return;
    auto fields = py::immutable_defaults(type);
    if (!fields) return;
    nb::dict defaults;
    std::vector<nb::str> names;
    for (const py::StoredField& f : *fields) {
        defaults[f.name] = f.value;
        names.push_back(f.name);
    }
    // The defaults and slots are stored only after the constructor is learnt; until then the
    // members stay null.
    constructor_.learn((PyTypeObject*)type.ptr());
    if (!constructor_) return;
    defaults_ = defaults.release().ptr();
    fields_ = new py::InlineStore(type, std::move(names));
}

Rec RecordMaker::make(nb::handle type) const {
    if (!constructor_.still((PyTypeObject*)type.ptr())) return Rec(type());
    // The copy is shallow, so records share the default values; that holds only because each
    // default is immutable.
    nb::object obj = py::instance_with_dict((PyTypeObject*)type.ptr(), py::owned(PyDict_Copy(defaults_)));
    return Rec(obj, fields_, Rec::Fresh::unseen);
}

nb::object global(const OrderBookVariant& variant, PyObject* name) {
    // A null result means either a missing name or a failed lookup, so the error check comes
    // before the NameError.
    PyObject* value = py::checked_result(PyDict_GetItemWithError(variant.learnt.globals, name), nullptr);
    if (!value) py::raise_format(PyExc_NameError, "name '%U' is not defined", name);
    return nb::borrow(value);
}

nb::object order_frames(const OrderBookVariant& variant, std::string_view seq, std::string_view body) {
    const OrderBookBindings& learnt = variant.learnt;
    nb::object service = nb::borrow(learnt.service_spec.get(learnt.globals));
    nb::object function = learnt.order_function_code.get(service, learnt.order_function_key);
    PyObject* frames = nullptr;
    if (learnt.msg && !py::call_python(learnt.msg(service.ptr(), function.ptr(), seq, body, &frames)))
        return nb::steal(frames);
    return service.attr(field<"msg">())(function, py::to_bytes(seq), py::to_bytes(body));
}

}  // namespace velmora::engine
