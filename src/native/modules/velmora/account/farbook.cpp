// velmora.account.farbook: the foreign account book. Its margin, position
// and open-position queries are rows of one table over the shared account
// query engine.
#include "engine/account_query.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;

namespace {

using py::argument;
using py::kCompany;
using py::kEmpty;
using py::kGroup;

struct FarBook {};

constexpr py::AccountBook kBook{"farbook.txt",         "auth_farbook", "farbook_limit_counts",
                                "farbook_server_list", "不允許連線",   /*log_before_notify=*/true};

// The three queries send the same body; the group and the trader of
// get_position reach the log only.
constexpr py::BodyMember kBody[] = {argument(0), kCompany, kGroup, kEmpty};

constexpr py::QueryParam kActno[] = {{"actno"}};
constexpr py::QueryParam kPositionParams[] = {{"actno"}, {"groupid", ""}, {"trader", ""}};
constexpr py::LabelPiece kMarginBegin[] = {{"get_margin actno", 0}, {" begin"}};
constexpr py::LabelPiece kPositionBegin[] = {
    {"get_position actno", 0}, {" groupid", 1}, {" trader", 2}, {" begin"}};
constexpr py::LabelPiece kUnliquidationBegin[] = {{"get_unliquidation actno", 0}, {"  begin"}};

#define FAR_QUERY_DOC(title, response, collection, call)                                                     \
    "## " title "\n\n| 參數 | 說明 |\n|---|---|\n| actno | 帳號 |\n\n回傳 " response                         \
    "：\n\n"                                                                                                 \
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n| data | " collection \
    " |\n\n範例: `velmora.farbook." call "`"

constexpr const char* kMarginDoc =
    FAR_QUERY_DOC("查詢保證金", "FMarginResponse", "保證金集合物件", "get_margin(\"1234567\")");
constexpr const char* kPositionDoc = FAR_QUERY_DOC("查詢即時部位", "FPositionResponse", "即時部位集合物件",
                                                   "get_position(\"1234567\", groupid=\"\", trader=\"\")");
constexpr const char* kUnliquidationDoc = FAR_QUERY_DOC(
    "查詢未平倉彙總", "FUnliquidationResponse", "未平倉彙總集合物件", "get_unliquidation(\"1234567\")");
#undef FAR_QUERY_DOC

constexpr py::AccountQuery kMargin{
    "get_margin", "margin",          "009",     kActno, 0, kMarginBegin, kBody, py::Outcome::records,
    "FMargin",    "FMarginResponse", kMarginDoc};
constexpr py::AccountQuery kPosition{
    "get_position", "position",           "002",       kPositionParams,     0,           kPositionBegin,
    kBody,          py::Outcome::records, "FPosition", "FPositionResponse", kPositionDoc};
constexpr py::AccountQuery kUnliquidation{"get_unliquidation",
                                          "unliquidation",
                                          "021",
                                          kActno,
                                          0,
                                          kUnliquidationBegin,
                                          kBody,
                                          py::Outcome::records,
                                          "FUnliquidation",
                                          "FUnliquidationResponse",
                                          kUnliquidationDoc};

constexpr const char* kServerDocs[] = {
    "## 目前連結主機\n\n回傳目前使用的帳務主機位址；未啟用時回傳 (False, 訊息)。\n\n"
    "範例: `velmora.farbook.get_current_server()`",
    "## 透過可連結主機\n\n回傳可連結帳務主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。\n\n"
    "範例: `velmora.farbook.get_server_list()`",
    "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
    "回傳切換後連線測試的 HttpResponse；查無主機時回傳 False；未啟用時回傳 None。\n\n"
    "範例: `velmora.farbook.set_sever_by_name(\"book1\")`",
};

constexpr const char* kCloseDoc = "## 關閉物件\n\n停用查詢並關閉記錄檔。\n\n範例: `velmora.farbook.close()`";

}  // namespace

NB_MODULE(farbook, m) {
    m.doc() = "外期帳務\n   提供保證金.未平倉.即時部位查詢\n";
    for (const char* source : {"velmora.core.weblink", "velmora.core.logger", "velmora.core.common",
                               "velmora.core.limiter", "velmora.core.error", "velmora.account.farrecs"})
        py::star_import(m, source);
    nb::module_ typing = py::import("typing");
    for (const char* name : {"Any", "Callable", "Optional"}) m.attr(name) = typing.attr(name);
    // Lives as long as the class whose methods read it.
    auto* book = new py::BookModule{kBook, {}};
    book->globals.bind(m);

    nb::class_<FarBook> cls(m, "FarBook", nb::dynamic_attr(), nb::is_weak_referenceable());
    nb::dict annotations;
    for (const char* name : {"on_error", "on_connected", "on_disconnected"})
        annotations[name] = "Optional[Callable[[Any, Any], None]]";
    nb::setattr(cls, "__annotations__", annotations);

    py::def_book_lifecycle(cls, book, kServerDocs);
    py::def_query<1, 0>(cls, book, kMargin);
    py::def_query<3, 2>(cls, book, kPosition);
    py::def_query<1, 0>(cls, book, kUnliquidation);
    py::def_book_close(cls, kCloseDoc);
}
