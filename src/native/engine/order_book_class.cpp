/*
 * Fills in the Python class of an order book: its methods, constants and nested records, the
 * attributes each instance starts with, and two native entry points that can stand in for a Python
 * call. The record classes must be in the module before define_class runs, because it looks them
 * up there. What define_class learns is kept in the variant, which several method lambdas hold by
 * reference, so the variant must outlive the class. Instance methods go through one check of self
 * before they touch the book.
 */
#include "engine/order_book_class.hpp"

#include "engine/order_book_frames.hpp"
#include "engine/order_book_merges.hpp"
#include "engine/order_book_messages.hpp"
#include "engine/order_book_request.hpp"
#include "engine/order_book_terms.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/text.hpp"

namespace velmora::engine {

using py::def_method;
using py::def_static_method;
using py::Direct;
using py::import;
using py::kOrderSendEntry;
using py::OrderSendEntry;
using py::OwnMethod;
using py::publish_entry;
using py::run_entry;
using py::set_constants;
using py::to_bytes;

namespace detail {

namespace {

// Accepts the class and its subclasses. The inst_ready test catches an object whose __init__ never
// ran, such as one made with __new__ alone: its memory holds no constructed OrderBook yet.
OrderBook& checked(nb::handle self, nb::handle cls) {
    if (!PyObject_TypeCheck(self.ptr(), (PyTypeObject*)cls.ptr()) || !nb::inst_ready(self))
        throw nb::type_error("the order book is not initialised");
    return *nb::inst_ptr<OrderBook>(self);
}

// order_send for the order client, while it is this one. One per module: a
// module defines one order-message class.
OwnMethod own_order_send;

Direct order_send_directly(PyObject* wire, PyObject* request, PyObject** sent) {
    // This test must come first: the cast below does no type check of its own.
    if (!own_order_send.reaches(wire)) return Direct::call_python;
    // The caller receives a new reference in sent; it stays unwritten if order_send throws.
    return run_entry([&] { *sent = order_send(*nb::inst_ptr<OrderBook>(wire), request).release().ptr(); });
}

Direct request_directly(PyObject* request_class, PyObject** made) {
    nb::object record;
    Direct outcome = run_entry([&] { record = new_request_record(request_class); });
    // A call that finishes without a record leaves the work to Python, and made is not written. On
    // any other outcome but done, made becomes null.
    if (outcome == Direct::done && !record.is_valid()) return Direct::call_python;
    *made = record.release().ptr();
    return outcome;
}

}  // namespace

void set_up_instance(nb::handle self) {
    for (const char* name : {"_SeqData", "_NewSeqData", "_ordernoData", "_matchData", "_NetWorkidTable"})
        nb::setattr(self, name, nb::dict());
    nb::setattr(self, "_order_current_serial", nb::int_(0));
    // Looked up once per process and shared by all instances; the reference is released on
    // purpose, so no destructor touches Python at exit.
    static PyObject* const allocate_lock =
        nb::object(import("_thread").attr("allocate_lock")).release().ptr();
    // A Python lock for this instance, separate from the mutex that OrderBook::lock takes.
    nb::setattr(self, "_lock", nb::handle(allocate_lock)());
    nb::setattr(self, "_beginseq", nb::str(""));
    // Who hears of a counter that wrapped (the client's log); nobody at first.
    nb::setattr(self, "_on_seq_wrap", nb::none());
}

void import_names(nb::module_ m, const OrderBookVariant& variant) {
    m.attr("Common") = import("velmora.core.common").attr("Common");
    m.attr("ServiceSpec") = import("velmora.core.streamlink").attr("ServiceSpec");
    nb::module_ records = import(variant.fixed.records_module);
    m.attr(variant.fixed.order_record) = records.attr(variant.fixed.order_record);
    m.attr(variant.fixed.fill_record) = records.attr(variant.fixed.fill_record);
}

void define_class(nb::module_ m, nb::handle cls, OrderBookVariant& variant) {
    const OrderBookDescription& fixed = variant.fixed;
    OrderBookBindings& learnt = variant.learnt;
    // PyModule_GetDict only lends its result, so the variant takes a reference of its own.
    learnt.globals = Py_NewRef(PyModule_GetDict(m.ptr()));
    // Keys are appended in field order, so this must run once per variant.
    for (const WireField& f : fixed.request_fields)
        learnt.request_keys.push_back(py::static_name(f.name).ptr());
    learnt.order_record_key = py::static_name(fixed.order_record).ptr();
    learnt.order_function_key = py::static_name(fixed.order_function).ptr();
    learnt.fill_record_key = py::static_name(fixed.fill_record).ptr();
    learnt.order_maker.learn(global(variant, learnt.order_record_key));
    learnt.fill_maker.learn(global(variant, learnt.fill_record_key));
    nb::setattr(cls, "__doc__", nb::str(fixed.class_doc));
    set_constants(cls, {kOrderBookConstants, kOrderBookConstantCount});
    define_request_record(cls, variant);
    publish_entry(m, py::kRequestEntry, reinterpret_cast<void*>(py::RequestEntry(&request_directly)));
    learnt.msg = reinterpret_cast<py::MsgEntry>(py::published_entry("velmora.core.framespec", py::kMsgEntry));
    std::vector<nb::str> request_names;
    for (PyObject* key : learnt.request_keys) request_names.push_back(nb::borrow<nb::str>(key));
    // Reads the request class from cls, so it has to follow define_request_record. The slot names
    // keep the order of request_keys.
    learnt.request_slots = new py::InlineStore(cls.attr(fixed.request_name), std::move(request_names));
    define_body_record(cls, fixed.reply, variant);
    define_body_record(cls, fixed.fill, variant);

    // Each lambda that captures this owns a reference to the class, which checked compares self
    // against.
    nb::object type = nb::borrow(cls);
    def_method(cls, "getseq", [type](nb::handle self) { return draw_seq(checked(self, type)); });
    def_method(
        cls, "order_send",
        [type](nb::handle self, nb::handle obj) { return order_send(checked(self, type), obj); },
        nb::arg("obj"));
    // Has to follow the definition of order_send, which it looks up on the class.
    own_order_send.learn(cls, "order_send");
    publish_entry(m, kOrderSendEntry, reinterpret_cast<void*>(OrderSendEntry(&order_send_directly)));
    def_static_method(
        cls, "convert_to_bytes",
        [&variant](nb::handle obj) { return to_bytes(render_body(variant, obj, false)); }, nb::arg("obj"));
    def_static_method(
        cls, "convert_to_str", [&variant](nb::handle obj) { return render_signed_text(variant, obj); },
        nb::arg("obj"));
    def_method(
        cls, "parse_reply",
        [type](nb::handle self, nb::handle obj, nb::handle seq) {
            OrderBook& book = checked(self, type);
            // Held until the variant's merge has returned. A hook that calls parse_reply again on
            // the same thread gets RuntimeError, not a deadlock.
            auto held = book.lock();
            return book.variant().fixed.parse_reply(book, Rec(obj), seq);
        },
        nb::arg("obj"), nb::arg("seq"));
    def_method(
        cls, "parse_match",
        [type](nb::handle self, nb::handle obj, nb::handle seq) {
            return parse_match(checked(self, type), obj, seq);
        },
        nb::arg("obj"), nb::arg("seq"));
    def_method(
        cls, "parse_error",
        [type](nb::handle self, nb::handle returncode, nb::handle message, nb::handle seq) {
            return parse_error(checked(self, type), returncode, message, seq);
        },
        nb::arg("returncode"), nb::arg("message"), nb::arg("seq"));
    // For the client: the body fields of a received reply, fill or error frame.
    def_static_method(
        cls, "_body_fields",
        [&variant](nb::bytes frame) { return order_body_fields(global(variant, field<"Common">()), frame); },
        nb::arg("frame"));
    // For the client whose frame did not leave: the request is taken back.
    def_method(
        cls, "_revert_send",
        [type](nb::handle self, nb::handle seq) {
            OrderBook& book = checked(self, type);
            // The same lock as parse_reply takes, so a take-back cannot run in the middle of a
            // reply's merge.
            auto held = book.lock();
            return book.revert(seq);
        },
        nb::arg("seq"));
}

}  // namespace detail

}  // namespace velmora::engine
