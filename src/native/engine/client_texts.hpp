// The texts the client engines show a user, by concern. Texts of one client
// only (its tags, its failure words) stay in that client's tables.
#pragma once

namespace velmora::engine::texts {

// Permission and connection.
inline constexpr const char* kRefusedConnection = "不允許連線";      // a permitted client without a server
inline constexpr const char* kUnknownServer = "查無主機";            // the quote clients' switch
inline constexpr const char* kUnknownServerName = "不存在主機名稱";  // the order clients' switch
inline constexpr const char* kDisconnected = "disconnected";         // an outage beyond the threshold
inline constexpr const char* kConnectFailure = "streamlink_on_connected -Exception ";
inline constexpr const char* kMessageFailure = "streamlink_on_message -Exception ";

// Snapshot queries.
inline constexpr const char* kNoData = "查無資料";
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kBadTimeout = "timeoutinterval 須為不小於 0 的秒數";

// Frames.
inline constexpr const char* kSeparatorInField = "欄位不可含有分隔字元 U+0001";

}  // namespace velmora::engine::texts
