// Foreign contract record, built per contract query.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(farcontract, m) {
    import_dataclass(m);
    py::define_dict_record(m, {"FarContract", kFarContractDoc, kFarContractFields});
}
