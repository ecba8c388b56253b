// One-byte heads and codes of the three frame families, and the texts that
// order-service headers carry. Binding modules publish these under the
// protocol's names; C++ links and clients compare received heads with them.
#pragma once

namespace velmora::codes {

// Order-service and futures-quote heads.
inline constexpr unsigned char kHeadConnecting = 0x01;
inline constexpr unsigned char kHeadConnected = 0x02;
inline constexpr unsigned char kHeadAlive = 0x13;
inline constexpr unsigned char kHeadMsg = 0x11;
inline constexpr unsigned char kHeadVipMsg = 0x30;  // the digit '0'
inline constexpr unsigned char kEnd = 0x0A;

// Futures-quote request and push heads: domestic, then foreign.
inline constexpr unsigned char kRegItem = 0x20;
inline constexpr unsigned char kUnregItem = 0x21;
inline constexpr unsigned char kHeadReal = 0x23;
inline constexpr unsigned char kHeadQuery = 0x24;
inline constexpr unsigned char kFarRegItem = 0x50;
inline constexpr unsigned char kFarUnregItem = 0x51;
inline constexpr unsigned char kFarHeadReal = 0x52;
inline constexpr unsigned char kFarHeadQuery = 0x53;

// Stock-quote heads run from 0xA1 to 0xA8; 0xA9 is no code.
inline constexpr unsigned char kStockHeadConnecting = 0xA1;
inline constexpr unsigned char kStockHeadConnected = 0xA2;
inline constexpr unsigned char kStockHeadAlive = 0xA3;
inline constexpr unsigned char kStockRegItem = 0xA4;
inline constexpr unsigned char kStockUnregItem = 0xA5;
inline constexpr unsigned char kStockHeadQuery = 0xA6;
inline constexpr unsigned char kStockHeadReply = 0xA7;
inline constexpr unsigned char kStockHeadReal = 0xA8;
inline constexpr unsigned char kStockEnd = 0xAA;

// Stock request codes: the byte is the number of the data kind.
inline constexpr unsigned char kData01 = 0x01;
inline constexpr unsigned char kData03 = 0x03;
inline constexpr unsigned char kData06 = 0x06;
inline constexpr unsigned char kData10 = 0x0A;
inline constexpr unsigned char kData12 = 0x0C;
inline constexpr unsigned char kOtcData01 = 0x16;
inline constexpr unsigned char kOtcData03 = 0x18;
inline constexpr unsigned char kOtcData06 = 0x1B;
inline constexpr unsigned char kOtcData11 = 0x20;
inline constexpr unsigned char kOtcData12 = 0x21;

// Texts of the order-service header.
inline constexpr char kSystemCode[] = "API";
inline constexpr char kReturnCodeOk[] = "0000000";
inline constexpr char kEncodeTransformed = '1';
inline constexpr char kEncodePlain = '0';

}  // namespace velmora::codes
