// The fields of an order request in wire order, as a book's description lists
// them, and the runs of fields every order request shares.
#pragma once

#include <array>

namespace velmora::engine {

// A field of the request record: its initial value is a Python literal, or
// the class constant `constant` read when the record is made.
struct WireField {
    const char* name;
    const char* literal;
    const char* constant = nullptr;
};

// The runs every order request shares: who places it, where it comes from,
// and its signature and origin at the end.
constexpr std::array<WireField, 6> kRequestAccount = {{
    {"exectype", "''"},
    {"orderno", "''"},
    {"productkind", "''"},
    {"brokerid", "''"},
    {"investoracno", "''"},
    {"subact", "''"},
}};
constexpr std::array<WireField, 6> kRequestSource = {{
    {"ae", "''"},
    {"odrsrc", nullptr, "ODRSRC"},
    {"odrmedia", nullptr, "ODRMEDIA"},
    {"order_src", nullptr, "ORDER_SRC"},
    {"infor_src", nullptr, "INFOR_SRC"},
    {"device", "''"},
}};
constexpr std::array<WireField, 9> kRequestSignature = {{
    {"tradedate", "''"},
    {"ip", "''"},
    {"id", "'N'"},
    {"oridata", "''"},
    {"signdata", "''"},
    {"note", "''"},
    {"op", "''"},
    {"aeflag", "'0'"},
    {"loginid", "''"},
}};

}  // namespace velmora::engine
