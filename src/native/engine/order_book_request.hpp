// An order request on the wire: the request record's fields in wire order,
// each with the value it starts with, rendered into the body (every field's
// text form, each followed by 0x01) and into the text that is signed; and the
// sequence numbers requests go out under.
#pragma once

#include <array>
#include <string>

#include "py/common.hpp"

namespace velmora::engine {

class OrderBook;
struct OrderBookVariant;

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

// Appends the text form of `value` as UTF-8: a text as it is, an absent value
// as "" or "None", a number as the interpreter writes it.
void append_text_form(std::string& out, nb::handle value, bool none_as_empty);

// The wire body of `request`; with `refuse_separator`, a field whose text
// holds 0x01 raises ValueError.
std::string render_body(const OrderBookVariant& variant, nb::handle request, bool refuse_separator);

// The signed text: the text form of every field but the signature's own two,
// each followed by one blank.
nb::str render_signed_text(const OrderBookVariant& variant, nb::handle request);

// The next sequence number of `book`: its prefix and a counter that wraps
// (the book's owner hears of a wrap); after a wrap, a number the book still
// holds is passed over.
nb::object draw_seq(OrderBook& book);

}  // namespace velmora::engine
