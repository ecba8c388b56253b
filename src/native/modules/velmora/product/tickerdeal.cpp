// Shape of the "/tickerdeal" objects: a plain class.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(tickerdeal, m) {
    py::define_dict_record(m, {"TICKERDEAL", kFarContractDoc, kFarContractFields, /*dataclass=*/false});
}
