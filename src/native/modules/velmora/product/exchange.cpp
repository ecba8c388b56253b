// Exchange record of the web API's "/exchange" list, and the process-wide
// exchange table (exchange code -> EXCHANGE) that the facade fills at login.
#include "py/dict_record.hpp"

namespace py = velmora::py;

namespace {

constexpr py::Field kExchangeFields[] = {
    {"exchange", "str"}, {"name", "str"}, {"country", "str"}, {"currency", "str"}, {"shortname", "str"},
};

}  // namespace

NB_MODULE(exchange, m) {
    py::define_dict_record(m, {"EXCHANGE", "交易所", kExchangeFields});
    py::define_table_holder(m, "EXCHANGES", /*dataclass=*/true);
}
