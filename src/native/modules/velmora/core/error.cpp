// Message texts shown to the user. The clients put a constant's text into
// results and error callbacks, and its name (such as "MSG011") into order
// responses, so every constant is one fixed text.
#include "py/common.hpp"

namespace {

using velmora::py::Constant;

constexpr Constant kMessages[] = {
    {"MSG001", 0, "使用者帳號不可空白"}, {"MSG002", 0, "密碼不可空白"},
    {"MSG005", 0, "查無此帳號"},         {"MSG008", 0, "無報價或下單權限"},
    {"MSG011", 0, "未啟用此服務"},       {"MSG012", 0, "已達流量上限，請稍後再試"},
    {"MSG013", 0, "訂閱數量已達上限"},   {"MSG014", 0, "尚未連線"},
};

}  // namespace

NB_MODULE(error, m) {
    nb::object cls = velmora::py::new_class(m, "Error", "訊息文字");
    velmora::py::set_constants(cls, kMessages);
}
