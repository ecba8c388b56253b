// velmora.trade.farwire: the foreign order-message layer. `FarWire` is the
// shared order-book engine with the foreign tables and rules
// (farwire/book.cpp): the 40-field two-leg request, the reply and fill
// bodies, the narrowing merges.
#include "engine/order_book_class.hpp"

namespace velmora::farwire {

engine::OrderBookVariant& variant();

// The class's own C++ type. nanobind registers types by their C++ name across
// modules, so it lives in this module's namespace, never an anonymous one.
struct Book : engine::OrderBook {
    using OrderBook::OrderBook;
};

}  // namespace velmora::farwire

NB_MODULE(farwire, m) {
    velmora::engine::define_order_book_module<velmora::farwire::Book>(m, velmora::farwire::variant());
}
