// Shape of the "/tickerinfo" objects: a plain class and its holder table,
// which nothing fills.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(tickerinfo, m) {
    py::define_table_holder(m, "TICKERINFOS", /*dataclass=*/false);
    py::define_dict_record(m, {"TICKERINFO", kFarProductDoc, kFarProductFields, /*dataclass=*/false});
}
