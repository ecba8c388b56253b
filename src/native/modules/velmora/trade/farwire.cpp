// velmora.trade.farwire: the foreign order-message layer. `FarWire` is the
// shared order-book engine with the foreign tables and rules
// (farwire/book.cpp): the 40-field two-leg request, the reply and fill
// bodies, the narrowing merges.
#include "engine/order_book.hpp"

namespace velmora::farwire {

py::OrderBookVariant& variant();

// The class's own C++ type. nanobind registers types by their C++ name across
// modules, so it lives in this module's namespace, never an anonymous one.
struct Book : py::OrderBook {
    using OrderBook::OrderBook;
};

}  // namespace velmora::farwire

NB_MODULE(farwire, m) {
    velmora::py::define_order_book_module<velmora::farwire::Book>(m, velmora::farwire::variant());
}
