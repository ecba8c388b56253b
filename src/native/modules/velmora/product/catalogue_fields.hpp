// Field tables of the web API's product and contract objects, shared by the
// catalogue records (dataclasses) and the server-record shapes (plain classes).
#pragma once

#include "py/dict_record.hpp"

namespace velmora::product {

using py::Field;

inline constexpr const char* kHomeProductDoc = "內期商品";
inline constexpr Field kHomeProductFields[] = {
    {"kind_id", "str"},         {"name", "str"},
    {"stock_id", "str"},        {"subtype", "str"},
    {"contract_size", "float"}, {"strike_price_decimal_locator", "int"},
};

inline constexpr const char* kFarProductDoc = "外期商品";
inline constexpr Field kFarProductFields[] = {
    {"exchange", "str"},  {"symbol", "str"},  {"type", "str"},     {"name", "str"},
    {"shortname", "str"}, {"country", "str"}, {"currency", "str"},
};

// `stikeprice` is the web API's own spelling.
inline constexpr const char* kHomeContractDoc = "內期商品合約檔";
inline constexpr Field kHomeContractFields[] = {
    {"prod_id", "str"},    {"month", "str"},      {"cp", "str"},        {"stikeprice", "float"},
    {"maxprice", "float"}, {"minprice", "float"}, {"premium", "float"}, {"divdate", "str"},
};

inline constexpr const char* kFarContractDoc = "外期商品合約檔";
inline constexpr Field kFarContractFields[] = {
    {"exchange", "str"},      {"symbol", "str"},         {"type", "str"},
    {"monthyear", "str"},     {"strikeprice", "str"},    {"cp", "str"},
    {"lasttradedate", "str"}, {"firsttradedate", "str"}, {"deliverydate", "str"},
};

// The catalogue modules take `dataclass` from `dataclasses`, as their Python
// counterparts would; the server-record modules import nothing.
inline void import_dataclass(nb::module_ m) {
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
}

}  // namespace velmora::product
