// The contract of a foreign order: the exchange, then per leg its symbol,
// month, call or put and strike, and its side. Requests, replies and fills
// carry it on the wire leg by leg, each leg with its side; the records list
// both legs, then both sides.
#pragma once

#include "engine/order_book_fields.hpp"

namespace velmora::trade {

using FarExchange = engine::FieldNames<"exchange">;
using FarLeg1 = engine::FieldNames<"symbol", "maturitymonthyear", "putorcall", "strikeprice">;
using FarLeg2 = engine::FieldNames<"symbol2", "maturitymonthyear2", "putorcall2", "strikeprice2">;
using FarSide1 = engine::FieldNames<"side1">;
using FarSide2 = engine::FieldNames<"side2">;

using FarContractOnWire = engine::join_names<FarExchange, FarLeg1, FarSide1, FarLeg2, FarSide2>;
using FarContractInRecords = engine::join_names<FarExchange, FarLeg1, FarLeg2, FarSide1, FarSide2>;

}  // namespace velmora::trade
