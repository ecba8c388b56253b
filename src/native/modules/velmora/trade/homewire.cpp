// velmora.trade.homewire: the domestic order-message layer. `HomeWire` is the
// shared order-book engine with the domestic tables and rules
// (homewire/book.cpp): the 29-field request with its body and signed text,
// the reply and fill bodies, the domestic status machine.
#include "engine/order_book_class.hpp"

namespace velmora::homewire {

engine::OrderBookVariant& variant();

// The class's own C++ type. nanobind registers types by their C++ name across
// modules, so it lives in this module's namespace, never an anonymous one.
struct Book : engine::OrderBook {
    using OrderBook::OrderBook;
};

}  // namespace velmora::homewire

NB_MODULE(homewire, m) {
    velmora::engine::define_order_book_module<velmora::homewire::Book>(m, velmora::homewire::variant());
}
