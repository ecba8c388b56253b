/*
 * Defines the BarData and BarDataResponse records on a module, and starts each new BarData with
 * blank values written by field position.
 */
#include "py/bar_records.hpp"

#include "py/record.hpp"

namespace velmora::py {

namespace {

// The initialiser below relies on this order: positions 0 to 3 are texts, 4 to 7 prices and 8 the
// volume. Moving or inserting a field means changing its loops too.
constexpr Field kBarFields[] = {
    {"productId", "str"}, {"productkind", "str"}, {"date", "str"},    {"time", "str"},   {"open", "float"},
    {"high", "float"},    {"low", "float"},       {"close", "float"}, {"volume", "int"},
};

constexpr Field kBarResponseFields[] = {{"ok", "bool"}, {"error", "str"}, {"data", "List[BarData]"}};

}  // namespace

void define_bar_records(nb::module_ m) {
    RecordType bar = RecordType::define(m, {"BarData", "K線資料物件", kBarFields});
    // Four empty texts, four prices of 0.0 and a volume of 0.
    bar.init([bar](nb::handle self) {
        nb::object text = nb::str(""), zero = nb::float_(0.0);
        for (size_t i = 0; i < 4; ++i) bar.set(self, i, text);
        for (size_t i = 4; i < 8; ++i) bar.set(self, i, zero);
        bar.set(self, 8, nb::int_(0));
    });
    RecordType::define(m, {"BarDataResponse", "K線資料回覆物件", kBarResponseFields});
}

}  // namespace velmora::py
