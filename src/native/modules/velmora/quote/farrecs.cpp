// velmora.quote.farrecs: the records of the foreign futures and options quote
// stream. A tick record is built from a contract and the values of one item;
// both become one row (the contract's seven values, then the item's), so the
// shared row-record machinery fills it: the Python constructor reads the
// contract's attributes and the list through the module's `Common`, and the
// client builds the same records straight from frame bytes through the
// row-records table while `Common` is the one the module imported.
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "modules/velmora/quote/farrecs/kinds.hpp"
#include "py/bar_records.hpp"
#include "py/row_record.hpp"
#include "py/row_records.hpp"
#include "py/star_import.hpp"
#include "py/text.hpp"

namespace py = velmora::py;
using py::Column;
using namespace velmora::farrecs;

namespace {

using enum py::Kind;

// The contract's fields in the order `FContract` declares them, at their
// positions in a row.
constexpr Column kContract[kContractValues] = {
    {"exchage", text, 0},          {"symbol", text, 1}, {"ym", text, 2},
    {"strike", text, 3},           {"cp", text, 4},     {"display_denominator", real, 5},
    {"display_multiply", real, 6},
};

// The head of every tick record: the contract's fields, cp before strike.
constexpr Column kHead[] = {kContract[0], kContract[1], kContract[2], kContract[4],
                            kContract[3], kContract[5], kContract[6]};

// Row position of the item's value `i` (value 0 is the kind code).
constexpr int item(int i) { return int(kItemAt) + i; }

constexpr Column kTrade[] = {
    {"total", integer, item(1)},
    {"lastprice", real, item(2)},
    {"lastvolume", integer, item(3)},
    {"time", text, item(4)},
};
constexpr Column kImplied[] = {
    {"ImpliedBidPrice", real, item(1)},
    {"ImpliedBidVolume", integer, item(2)},
    {"ImpliedOfferPrice", real, item(3)},
    {"ImpliedOfferVolume", integer, item(4)},
};
constexpr Column kHighLow[] = {{"High", real, item(1)}, {"Low", real, item(2)}};
constexpr Column kOpenClose[] = {{"Opening", real, item(1)}, {"Closing", real, item(2)}};
constexpr Column kSettle[] = {{"CurrStl", real, item(1)}, {"NewStl", real, item(2)}};

struct TickRow {
    const char* name;
    const char* doc;
    std::span<const Column> values;  // empty: ten book levels of `side`
    const char* side;
    const char* response;
    const char* response_doc;
};

// In module order, which is also the numbering of `Kind`.
const TickRow kTicks[kKindCount] = {
    {"FTickDataTrade", "即時成交價量", kTrade, nullptr, "FTickDataTradeResponse",
     "\n    成交價量查詢回覆物件\n    "},
    {"FTickDataBid",
     "即時最佳買進報價",
     {},
     "Bid",
     "FTickDataBidResponse",
     "\n    最佳買價量查詢回覆物件\n    "},
    {"FTickDataOffer",
     "即時最佳賣出報價",
     {},
     "Offer",
     "FTickDataOfferResponse",
     "\n    最佳賣價量查詢回覆物件\n    "},
    {"FTickDataImplied", "即時隱含買賣價量", kImplied, nullptr, "FTickDataImpliedResponse",
     "\n    隱含價量查詢回覆物件\n    "},
    {"FTickDataHighLow", "即時最高最低價", kHighLow, nullptr, "FTickDataHighLowResponse",
     "\n    最高最低價查詢回覆物件\n    "},
    {"FTickDataOpenclose", "即時開收盤價", kOpenClose, nullptr, "FTickDataOpencloseResponse",
     "\n    開收盤價查詢回覆物件\n    "},
    {"FTickDataSettle", "即時結算價", kSettle, nullptr, "FTickDataSettleResponse",
     "\n    結算價查詢回覆物件\n    "},
};

// Field names of the book levels, kept for the life of the process.
std::deque<std::string>& level_names = *new std::deque<std::string>;

// The head, then the kind's values: ten (price, volume) levels for a book,
// level k reading values 2k-1 and 2k.
std::vector<Column> columns_of(const TickRow& tick) {
    std::vector<Column> columns(std::begin(kHead), std::end(kHead));
    if (!tick.side) {
        columns.insert(columns.end(), tick.values.begin(), tick.values.end());
        return columns;
    }
    for (int level = 1; level <= 10; ++level) {
        std::string stem = std::string(tick.side) + "DOM" + std::to_string(level);
        const char* price = level_names.emplace_back(stem + "Price").c_str();
        const char* volume = level_names.emplace_back(stem + "Volume").c_str();
        columns.push_back({price, real, item(2 * level - 1)});
        columns.push_back({volume, integer, item(2 * level)});
    }
    return columns;
}

// A tick record's row as its constructor sees it: the contract's values read
// by attribute name, then the list `data`, converted through `m.Common`.
class ContractRow final : public py::RowReader {
public:
    ContractRow(nb::handle module, nb::handle contract, nb::handle data)
        : module_(module), contract_(contract), data_(module, data) {}
    size_t size() const override { return kContractValues + data_.size(); }
    nb::object text(size_t i) const override {
        return i < kContractValues ? contract_.attr(kContract[i].name) : data_.text(i - kItemAt);
    }
    nb::object real(size_t i) const override {
        return i < kContractValues ? convert("parse_float", i) : data_.real(i - kItemAt);
    }
    nb::object integer(size_t i) const override {
        return i < kContractValues ? convert("parse_number", i) : data_.integer(i - kItemAt);
    }

private:
    nb::object convert(const char* how, size_t i) const {
        nb::object value = text(i);
        return module_.attr("Common").attr(how)(value);
    }
    nb::handle module_, contract_;
    py::ListRow data_;
};

// The records of this module, built in C++ from a contract's seven values
// (the key the package's rows share) and an item's values, as one row.
class FarRecords final : public py::RowRecordModule {
public:
    py::RecordType contract;

protected:
    nb::object build_in_python(const py::RowRecordType& type, const velmora::FieldSpan& fields,
                               const velmora::FieldSpan& key) const override {
        check_contract(key);
        nb::list values, data;
        velmora::FieldCursor contract_values(key);
        for (size_t i = 0; i < kContractValues; ++i) values.append(py::text(contract_values.next()));
        for (velmora::FieldCursor cursor(fields); cursor.more();) data.append(py::text(cursor.next()));
        return type.record().type()(contract.type()(*values), data);
    }

    void fill(const py::RowRecordType& type, nb::handle self, const velmora::FieldSpan& fields,
              const velmora::FieldSpan& key, std::vector<std::string_view>& found) const override {
        fill_row(type, self, fields, key, kContractValues, found);
    }

private:
    static void check_contract(const velmora::FieldSpan& key) {
        if (!velmora::holds_fields(key, kContractValues)) {
            py::raise_message(PyExc_IndexError, "list index out of range");
        }
    }
};

// Lives as long as the process: the client holds views into it.
FarRecords& records = *new FarRecords;

void define_tick(Kind kind) {
    const TickRow& tick = kTicks[kind];
    static std::array<std::vector<Column>, kKindCount> columns;
    columns[kind] = columns_of(tick);
    const py::RowRecordType& type = records.define(kind, {tick.name, tick.doc, columns[kind]});
    // Built from a contract and the list of one item's values.
    auto init = [kind](nb::handle self, nb::handle contract, nb::handle data) {
        if (!PyList_CheckExact(data.ptr())) {
            py::raise_format(PyExc_TypeError, "%s.__init__() argument 'data' must be list, not %s",
                             kTicks[kind].name, Py_TYPE(data.ptr())->tp_name);
        }
        records.type(kind).fill(self, ContractRow(records.module(), contract, data));
    };
    py::def_init(type.record().type(), init, nb::arg("contract").none(), nb::arg("data").none(),
                 py::Annotated{{"contract", "FContract"}, {"data", "list"}});
}

void define_response(Kind kind) {
    const TickRow& tick = kTicks[kind];
    py::define_response(records.module(), {tick.response, tick.response_doc, tick.name});
}

}  // namespace

NB_MODULE(farrecs, m) {
    m.doc() = "外期行情物件";
    py::star_import(m, "velmora.core.common");
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
    m.attr("List") = py::import("typing").attr("List");
    records.bind(m);

    records.contract = py::define_record(m, {"FContract", nullptr, kContract});
    for (size_t k = 0; k < kKindCount; ++k) define_tick(Kind(k));
    for (size_t k = 0; k < kKindCount; ++k) define_response(Kind(k));
    py::define_bar_records(m);

    py::export_row_records(m, &records);
}
