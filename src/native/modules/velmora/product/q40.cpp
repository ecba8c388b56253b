// Shape of the "/Q40M" and "/Q40MF" objects: a plain class.
#include "modules/velmora/product/catalogue_fields.hpp"

namespace py = velmora::py;
using namespace velmora::product;

NB_MODULE(q40, m) {
    py::define_dict_record(m, {"Q40", kHomeContractDoc, kHomeContractFields, /*dataclass=*/false});
}
