// velmora.trade.farwire: the foreign order-message layer. `FarWire` is the
// shared order-book engine with the foreign tables and rules
// (farwire/book.cpp): the 40-field two-leg request, the reply and fill
// bodies, the narrowing merges.
#include "engine/order_book_class.hpp"

namespace velmora::farwire {

engine::OrderBookVariant& variant();
struct Module;  // names the module's book type

}  // namespace velmora::farwire

NB_MODULE(farwire, m) {
    velmora::engine::define_order_book_module<velmora::farwire::Module>(m, velmora::farwire::variant());
}
