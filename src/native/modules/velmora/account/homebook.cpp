// velmora.account.homebook: the domestic account book. Its margin, position
// and open-position queries and its combination and net requests are rows
// of one table over the shared account query engine.
#include "engine/account_query.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;

namespace {

using py::argument;
using py::fixed;
using py::kCompany;
using py::kEmpty;
using py::strike;

struct HomeBook {};

constexpr py::AccountBook kBook{"homebook.txt",         "auth_homebook", "homebook_limit_counts",
                                "homebook_server_list", "查無主機",      /*log_before_notify=*/false};

// -- get_margin -------------------------------------------------------------------

constexpr py::QueryParam kMarginParams[] = {{"actno"}, {"currency"}};
constexpr py::LabelPiece kMarginBegin[] = {{"get_margin actno", 0}, {" currency", 1}, {" begin"}};
constexpr py::BodyMember kMarginBody[] = {argument(0), kCompany, kEmpty, kEmpty, argument(1), kEmpty, kEmpty};

// -- get_position -----------------------------------------------------------------

constexpr py::QueryParam kPositionParams[] = {{"actno"}, {"groupid", ""}, {"trader", ""}};
constexpr py::LabelPiece kPositionBegin[] = {
    {"get_position actno", 0}, {" groupid", 1}, {" trader", 2}, {" begin"}};
// The group and the trader reach the log only.
constexpr py::BodyMember kPositionBody[] = {argument(0), kCompany, kEmpty, kEmpty, kEmpty, kEmpty};

// -- get_unliquidation ------------------------------------------------------------

constexpr py::QueryParam kUnliquidationParams[] = {
    {"actno"}, {"currency", ""}, {"action", "3"}, {"sort", ""}};
constexpr py::LabelPiece kUnliquidationBegin[] = {
    {"get_unliquidation actno", 0}, {" currency", 1}, {" action", 2}, {" sort", 3}, {" begin"}};
constexpr py::BodyMember kUnliquidationBody[] = {argument(0), kCompany, kEmpty, kEmpty,     argument(1),
                                                 argument(2), kEmpty,   kEmpty, argument(3)};

// -- get_combine ------------------------------------------------------------------

constexpr py::QueryParam kCombineParams[] = {
    {"type"}, {"actno"},  {"comno1"}, {"comym1"},       {"strikeprice1"}, {"callput1"}, {"bs1"},
    {"qty1"}, {"comno2"}, {"comym2"}, {"strikeprice2"}, {"callput2"},     {"bs2"},      {"qty2"},
};
constexpr py::LabelPiece kCombineBegin[] = {
    {"get_combine actno", 1},
    {" comno1", 2},
    {" , comym1 ", 3},
    {", strikeprice1", 4},
    {" ,callput1", 5},
    {",bs1", 6},
    {",qty1", 7},
    {",comno2", 8},
    {",comym2", 9},
    {",strikeprice2", 10},
    {",callput2", 11},
    {",bs2", 12},
    {",qty2", 13},
    {" begin"},
};
// The company comes first here, the account number second.
constexpr py::BodyMember kCombineBody[] = {
    kCompany,     argument(1),  argument(0),  fixed("0001"), fixed("0001"), argument(2), argument(3),
    strike(4),    argument(5),  argument(6),  argument(7),   argument(8),   argument(9), strike(10),
    argument(11), argument(12), argument(13), kEmpty,        kEmpty,        kEmpty,
};

// -- get_net ----------------------------------------------------------------------

constexpr py::QueryParam kNetParams[] = {{"actno"}};
constexpr py::LabelPiece kNetBegin[] = {{"get_net actno", 0}, {"  begin"}};
constexpr py::BodyMember kNetBody[] = {kCompany,      argument(0), fixed("2"), fixed("0001"),
                                       fixed("0001"), kEmpty,      kEmpty,     kEmpty,
                                       kEmpty,        kEmpty,      kEmpty,     kEmpty};

constexpr const char* kMarginDoc =
    "## 查詢保證金\n\n"
    "| 參數 | 說明 |\n|---|---|\n| actno | 帳號 |\n| currency | 幣別 (如 TWD) |\n\n"
    "回傳 DMarginResponse：\n\n"
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n"
    "| data | 保證金物件 (DMargin) |\n\n"
    "範例: `velmora.homebook.get_margin(\"1234567\", \"TWD\")`";

constexpr const char* kPositionDoc =
    "## 查詢即時部位\n\n"
    "| 參數 | 說明 |\n|---|---|\n| actno | 帳號 |\n| groupid | 群組代碼 (僅記錄) |\n"
    "| trader | 交易員代碼 (僅記錄) |\n\n"
    "回傳 DPositionResponse：\n\n"
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n"
    "| data | 即時部位集合物件 (list of DPosition) |\n\n"
    "範例: `velmora.homebook.get_position(\"1234567\")`";

constexpr const char* kUnliquidationDoc =
    "## 查詢未平倉彙總\n\n"
    "| 參數 | 說明 |\n|---|---|\n| actno | 帳號 |\n| currency | 幣別 |\n| action | 查詢類別 (預設 \"3\") |\n"
    "| sort | 排序 |\n\n"
    "回傳 DUnliquidationResponse：\n\n"
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n"
    "| data | 未平倉彙總集合物件 (list of DUnliquidation) |\n\n"
    "範例: `velmora.homebook.get_unliquidation(\"1234567\")`";

constexpr const char* kCombineDoc =
    "## 申請組拆功能\n\n"
    "| 參數 | 說明 |\n|---|---|\n"
    "| type | \"1\" 拆解組合, \"2\" 全部拆解, \"3\" 組合 |\n| actno | 帳號 |\n"
    "| comno1 | 第一腳商品代碼 |\n| comym1 | 第一腳商品年月 YYYYMM (週選擇權 YYMMDD) |\n"
    "| strikeprice1 | 第一腳履約價 |\n| callput1 | 第一腳 \"C\" 買權 / \"P\" 賣權 |\n"
    "| bs1 | 第一腳 \"B\" 買 / \"S\" 賣 |\n| qty1 | 第一腳口數 |\n"
    "| comno2 | 第二腳商品代碼 |\n| comym2 | 第二腳商品年月 |\n| strikeprice2 | 第二腳履約價 |\n"
    "| callput2 | 第二腳 \"C\" / \"P\" |\n| bs2 | 第二腳 \"B\" / \"S\" |\n| qty2 | 第二腳口數 |\n\n"
    "回傳 Response：\n\n"
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n\n"
    "範例: `velmora.homebook.get_combine(\"3\", \"1234567\", \"TXO\", \"202507\", \"21000\", \"C\", \"S\", "
    "1, "
    "\"TXO\", \"202507\", \"21000\", \"P\", \"S\", 1)`";

constexpr const char* kNetDoc =
    "## 申請買賣並存沖銷\n\n"
    "| 參數 | 說明 |\n|---|---|\n| actno | 帳號 |\n\n"
    "回傳 Response：\n\n"
    "| 欄位 | 說明 |\n|---|---|\n| ok | True 成功 /False 失敗 |\n| error | 錯誤訊息 |\n\n"
    "範例: `velmora.homebook.get_net(\"1234567\")`";

constexpr py::AccountQuery kMargin{"get_margin",
                                   "margin",
                                   "107",
                                   kMarginParams,
                                   0,
                                   kMarginBegin,
                                   kMarginBody,
                                   py::Outcome::first_record,
                                   "DMargin",
                                   "DMarginResponse",
                                   kMarginDoc};
constexpr py::AccountQuery kPosition{
    "get_position", "position",           "103",       kPositionParams,     0,           kPositionBegin,
    kPositionBody,  py::Outcome::records, "DPosition", "DPositionResponse", kPositionDoc};
constexpr py::AccountQuery kUnliquidation{"get_unliquidation",
                                          "unliquidation",
                                          "102",
                                          kUnliquidationParams,
                                          0,
                                          kUnliquidationBegin,
                                          kUnliquidationBody,
                                          py::Outcome::records,
                                          "DUnliquidation",
                                          "DUnliquidationResponse",
                                          kUnliquidationDoc};
constexpr py::AccountQuery kCombine{
    "get_combine",        "combine", "119",      kCombineParams, 1, kCombineBegin, kCombineBody,
    py::Outcome::verdict, nullptr,   "Response", kCombineDoc};
constexpr py::AccountQuery kNet{"get_net", "net",      "120",    kNetParams,
                                0,         kNetBegin,  kNetBody, py::Outcome::verdict,
                                nullptr,   "Response", kNetDoc};

constexpr const char* kServerDocs[] = {
    "## 目前連結主機\n\n回傳目前使用的帳務主機位址；未啟用時回傳 (False, 訊息)。\n\n"
    "範例: `velmora.homebook.get_current_server()`",
    "## 透過可連結主機\n\n回傳可連結帳務主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。\n\n"
    "範例: `velmora.homebook.get_server_list()`",
    "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
    "回傳切換後連線測試的 HttpResponse；查無主機時回傳 False；未啟用時回傳 None。\n\n"
    "範例: `velmora.homebook.set_sever_by_name(\"book1\")`",
};

constexpr const char* kCloseDoc = "## 關閉物件\n\n停用查詢並關閉記錄檔。\n\n範例: `velmora.homebook.close()`";

}  // namespace

NB_MODULE(homebook, m) {
    m.doc() = "內期帳務\n   提供保證金.未平倉.即時部位查詢\n";
    for (const char* source : {"velmora.core.weblink", "velmora.core.logger", "velmora.core.common",
                               "velmora.core.limiter", "velmora.core.error", "velmora.account.homerecs"})
        py::star_import(m, source);
    // Lives as long as the class whose methods read it.
    auto* book = new py::BookModule{kBook, {}};
    book->globals.bind(m);

    nb::class_<HomeBook> cls(m, "HomeBook", nb::dynamic_attr(), nb::is_weak_referenceable());
    cls.doc() = "內期帳務客戶端";
    nb::dict annotations;
    for (const char* name : {"on_error", "on_connected", "on_disconnected"})
        annotations[name] = "Optional[Callable[[Any, Any], None]]";
    nb::setattr(cls, "__annotations__", annotations);

    py::def_book_lifecycle(cls, book, kServerDocs);
    py::def_query<2, 0>(cls, book, kMargin);
    py::def_query<3, 2>(cls, book, kPosition);
    py::def_query<4, 3>(cls, book, kUnliquidation);
    py::def_query<14, 0>(cls, book, kCombine);
    py::def_query<1, 0>(cls, book, kNet);
    py::def_book_close(cls, kCloseDoc);
}
