// Domestic product catalogue record and its process-wide table (kind_id -> HomeProduct).
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(homeproduct, m) {
    import_dataclass(m);
    py::define_table_holder(m, "HomeProducts", /*dataclass=*/true);
    py::define_dict_record(m, {"HomeProduct", kHomeProductDoc, kHomeProductFields});
}
