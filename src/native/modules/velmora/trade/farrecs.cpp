// velmora.trade.farrecs: the foreign order records (farrecs/records.hpp).
#include "modules/velmora/trade/farrecs/records.hpp"

NB_MODULE(farrecs, m) { velmora::engine::define_order_records(m, velmora::trade::farrecs::kLayouts); }
