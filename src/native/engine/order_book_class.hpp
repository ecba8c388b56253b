// The order-message class of a variant, as its module binds it: the class
// constants, the nested message records, and the operations on the book.
#pragma once

#include "engine/order_book.hpp"
#include "py/operation.hpp"

namespace velmora::engine {

namespace detail {
void import_names(nb::module_ m, const OrderBookVariant& variant);
void define_class(nb::module_ m, nb::handle cls, OrderBookVariant& variant);
// The book's state in the instance __dict__, where the client reads it.
void set_up_instance(nb::handle self);
}  // namespace detail

// The C++ type of one module's book class: nanobind registers types by C++
// name, so each module names its own `Module` tag (in its own namespace,
// never an anonymous one).
template <typename Module>
struct BookOf : OrderBook {
    using OrderBook::OrderBook;
};

// The module of `variant`: the names its operations read (`Common`,
// `ServiceSpec`, the two record classes), then the class.
template <typename Module>
void define_order_book_module(nb::module_ m, OrderBookVariant& variant) {
    using Book = BookOf<Module>;
    detail::import_names(m, variant);
    nb::class_<Book> cls(m, variant.fixed.class_name, nb::dynamic_attr());
    py::def_init(cls, [&variant](Book* book) {
        new (book) Book(variant);
        nb::handle self = nb::find(book);
        book->bind(self);
        detail::set_up_instance(self);
    });
    detail::define_class(m, cls, variant);
}

}  // namespace velmora::engine
