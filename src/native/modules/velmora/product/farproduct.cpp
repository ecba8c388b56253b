// Foreign product catalogue record and its process-wide table, keyed
// "exchange|symbol"; Common.check_symbol reads that table at call time.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(farproduct, m) {
    import_dataclass(m);
    py::define_table_holder(m, "FarProducts", /*dataclass=*/true);
    py::define_dict_record(m, {"FarProduct", kFarProductDoc, kFarProductFields});
}
