// velmora.trade.homewire: the domestic order-message layer. `HomeWire` is the
// shared order-book engine with the domestic tables and rules
// (homewire/book.cpp): the 29-field request with its body and signed text,
// the reply and fill bodies, the domestic status machine.
#include "engine/order_book.hpp"

namespace velmora::homewire {
py::OrderBookVariant& variant();
}

namespace {

// The class's own C++ type: nanobind registers types by name, so the name
// is unique in the process.
struct HomeWireBook : velmora::py::OrderBook {
    using OrderBook::OrderBook;
};

}  // namespace

NB_MODULE(homewire, m) {
    velmora::py::define_order_book_module<HomeWireBook>(m, velmora::homewire::variant());
}
