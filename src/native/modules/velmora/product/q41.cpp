// Shape of the "/Q41" objects: a plain class (identity equality, hashable)
// and its holder table, which nothing fills.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(q41, m) {
    py::define_table_holder(m, "Q41S", /*dataclass=*/false);
    py::define_dict_record(m, {"Q41", kHomeProductDoc, kHomeProductFields, /*dataclass=*/false});
}
