// velmora.trade.homewire: the domestic order-message layer. `HomeWire` is the
// shared order-book engine with the domestic tables and rules
// (homewire/book.cpp): the 29-field request with its body and signed text,
// the reply and fill bodies, the domestic status machine.
#include "engine/order_book_class.hpp"

namespace velmora::homewire {

engine::OrderBookVariant& variant();
struct Module;  // names the module's book type

}  // namespace velmora::homewire

NB_MODULE(homewire, m) {
    velmora::engine::define_order_book_module<velmora::homewire::Module>(m, velmora::homewire::variant());
}
