// Every frame the clients send, each built into `out` (cleared first) with
// the time digits `time`. Order-service frames come out plain: the caller
// applies the transform where the header's encode byte says "1".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/frame.hpp"

namespace velmora::frame {

// Order service: login (the user id is the body), keep-alive, message.
void service_connecting(std::string& out, const ClockText& time, std::string_view userid);
void service_alive(std::string& out, const ClockText& time);
void service_msg(std::string& out, const ClockText& time, std::string_view function, std::string_view seq,
                 std::string_view body);

// Futures quote: a login or keep-alive frame (no body), and a message frame
// in the order-service layout.
void quote_empty(std::string& out, unsigned char head, const ClockText& time, std::string_view userid);
void quote_msg(std::string& out, const ClockText& time, std::string_view systemcode,
               std::string_view function, std::string_view body);

// Futures-quote item request with the fixed-width body: type (2 characters),
// product kind (1) and product id (20), blank-padded, never cut.
void quote_data(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                std::string_view type, std::string_view productkind, std::string_view productid);

// Futures-quote request whose body is `fields` joined by 0x01: the X-product
// item request (function, type, kind, id) and the foreign contract request
// (function, exchange, symbol, month, call/put, strike).
void quote_fields(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                  std::span<const std::string_view> fields);

// Stock quote: a login or keep-alive frame, and an item request whose body is
// the request code, two blanks and the product id padded to 20 characters.
void stock_empty(std::string& out, unsigned char head, const ClockText& time, std::string_view userid);
void stock_data(std::string& out, const ClockText& time, unsigned char head, std::string_view userid,
                std::string_view transcode, std::string_view product_id);

}  // namespace velmora::frame
