// velmora.trade.farwire: the foreign order-message layer. `FarWire` is the
// shared order-book engine with the foreign tables and rules
// (farwire/book.cpp): the 40-field two-leg request, the reply and fill
// bodies, the narrowing merges.
#include "engine/order_book.hpp"

namespace velmora::farwire {
py::OrderBookVariant& variant();
}

namespace {

// The class's own C++ type: nanobind registers types by name, so the name
// is unique in the process.
struct FarWireBook : velmora::py::OrderBook {
    using OrderBook::OrderBook;
};

}  // namespace

NB_MODULE(farwire, m) { velmora::py::define_order_book_module<FarWireBook>(m, velmora::farwire::variant()); }
