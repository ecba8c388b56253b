// velmora.trade.homerecs: the domestic order records (homerecs/records.hpp).
#include "modules/velmora/trade/homerecs/records.hpp"

NB_MODULE(homerecs, m) { velmora::engine::define_order_records(m, velmora::trade::homerecs::kLayouts); }
