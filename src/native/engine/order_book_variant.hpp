// What distinguishes the two order books (domestic, foreign): a table of
// message layouts and field copies plus the merge rules where the two truly
// differ, fixed in each module's source, and beside it what the book learns
// from its module when the class is defined. The book's concerns (request,
// messages, merges) work from these; only the merges need the book itself.
#pragma once

#include <span>
#include <vector>

#include "engine/order_book_fields.hpp"
#include "engine/wire_field.hpp"
#include "py/columns.hpp"
#include "py/direct_call.hpp"
#include "py/fresh_record.hpp"
#include "py/hot_reads.hpp"

namespace velmora::engine {

class OrderBook;
struct OrderEntry;

// Makes the records of the class the module names, fast for the record class
// the module defined (learnt at module init, as py::FreshRecord learns): while
// the module names that class with its constructor as defined, a new
// instance is given a copy of the fields a fresh record has, every one an
// immutable default, as its dict. Any other class (a user's, a subclass) is
// called. For these wide records, which the book then fills, one dict copy
// costs less than py::FreshRecord's store per field. A record made so is
// filled by slot, in place.
class RecordMaker {
public:
    void learn(nb::handle type);
    Rec make(nb::handle type) const;
    // The learnt class's fields, by slot (nullptr: none learnt).
    const py::InlineStore* fields() const { return fields_; }

private:
    // Owned references kept for the process: a maker lives in a variant's
    // bindings, of static storage, whose destructor must not touch Python objects.
    py::SameConstructor constructor_;
    PyObject* defaults_ = nullptr;  // a dict: field name -> default
    const py::InlineStore* fields_ = nullptr;
};

// What a variant is, fixed in its module's source: the class it defines, its
// request and message layouts, and its own rules. A constant table.
struct OrderBookDescription {
    const char* class_name;
    const char* class_doc;
    const char* records_module;  // where the order and fill records live
    const char* order_record;
    const char* fill_record;
    const char* order_function;  // the ServiceSpec constant naming the request function

    const char* request_name;
    std::span<const WireField> request_fields;
    bool none_as_empty;  // an absent value renders as "" (else as "None")

    py::ColumnLayout reply;
    py::ColumnLayout fill;

    // What a new order's record takes from the request besides what both
    // variants take, and what it sets itself (nullptr: nothing).
    std::span<const Copy> new_order_copies;
    void (*new_order_extra)(const Rec& order, const Rec& request) = nullptr;
    // The order record of one reply, found or made; nothing for a repeat.
    nb::object (*parse_reply)(OrderBook& book, const Rec& reply, nb::handle seq);
    // The fill record's fields taken from the fill (matchseq and mdate aside).
    std::span<const Copy> fill_copies;
    // What a fill writes on its order besides its state's view (`known`: the
    // book knew the order, else the fill made its record).
    void (*merge_fill)(OrderEntry& entry, const Rec& fill, bool known);
    std::span<const Copy> unknown_fill_copies;
    // A record a fill made shows a status from the start (else once more is heard).
    bool fill_made_order_shows_status;
    // The fill's network id files a found order too (foreign).
    bool file_networkid;
    // The stop price and the open/close flag are terms a price change sets (foreign).
    bool stop_and_open_close_terms;
    // What filled is the server's cumulative figure (foreign): a record a user
    // files counts its matched lots so, not as a fill of its own.
    bool filled_is_cumulative;
};

// What a variant learns from its module when the class is defined, and keeps
// for the process.
struct OrderBookBindings {
    // The module's namespace: `Common`, `ServiceSpec` and the record classes
    // are read from it at every call.
    PyObject* globals = nullptr;
    std::vector<PyObject*> request_keys{};  // the request's field names, interned
    PyObject* order_record_key = nullptr;   // the record classes' names, interned
    PyObject* fill_record_key = nullptr;
    PyObject* order_function_key = nullptr;  // fixed.order_function, interned
    // The request record's fields (request_keys) by slot.
    const py::InlineStore* request_slots = nullptr;
    py::MsgEntry msg = nullptr;  // ServiceSpec.msg directly
    // What order_frames reads at every call: `ServiceSpec`, its order function.
    py::ModuleGlobal service_spec{"ServiceSpec"};
    py::ClassConstant order_function_code{};
    RecordMaker order_maker{}, fill_maker{};
};

// A variant as its module keeps it (one per module, of static storage).
struct OrderBookVariant {
    const OrderBookDescription fixed;
    OrderBookBindings learnt{};
};

// The module global `name` (interned) of the variant's module; NameError
// when it is gone, as Python code reading a global would raise.
nb::object global(const OrderBookVariant& variant, PyObject* name);

// ServiceSpec.msg of the variant's module with the variant's order function:
// (frame, plain frame) of a request under `seq` carrying `body`.
nb::object order_frames(const OrderBookVariant& variant, std::string_view seq, std::string_view body);

}  // namespace velmora::engine
