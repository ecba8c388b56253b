// Domestic contract record, built per contract query.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(homecontract, m) {
    import_dataclass(m);
    py::define_dict_record(m, {"HomeContract", kHomeContractDoc, kHomeContractFields});
}
