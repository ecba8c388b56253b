// velmora.account.homebook: the domestic account book. Its margin, position
// and open-position queries and its combination and net requests are rows
// of one table over the shared account query engine.
#include "engine/account_query.hpp"
#include "engine/client_texts.hpp"

namespace engine = velmora::engine;

// The class's C++ type. nanobind registers types by their C++ name across
// modules, so it is named in this module's namespace, never an anonymous one.
namespace velmora::homebook {
// Describes three account queries and two account requests as constant tables and offers them to
// Python through one class. For each call, the parameter list fixes the argument positions, and
// the log label and the request body then pick arguments by those positions. The queries name a
// record class for their rows, while the two requests bring back only a verdict. On import the
// book description is bound first, and the resulting pointer feeds the class, the calls and the
// close step. HomeBook holds no data; it is the C++ type behind the Python class.
struct HomeBook {};
}  // namespace velmora::homebook

namespace {

using engine::argument;
using engine::fixed;
using engine::kCompany;
using engine::kEmpty;
using engine::strike;

// The second text is the module that holds the record classes, so it has to stay equal to the
// import path of homerecs.
constexpr engine::AccountBook kBook{"homebook", "velmora.account.homerecs", engine::texts::kUnknownServer,
                                    /*log_before_notify=*/false};

// -- get_margin -------------------------------------------------------------------

constexpr engine::QueryParam kMarginParams[] = {{"actno"}, {"currency"}};
constexpr engine::LabelPiece kMarginBegin[] = {{"get_margin actno", 0}, {" currency", 1}, {" begin"}};
// Seven members, whose order is the layout of the request. For get_margin("1234567", "TWD") they
// are the account, the company, two empties, "TWD" and two more empties. The empties hold places:
// dropping one would move the currency out of fifth position.
constexpr engine::BodyMember kMarginBody[] = {argument(0), kCompany, kEmpty, kEmpty,
                                              argument(1), kEmpty,   kEmpty};

// -- get_position -----------------------------------------------------------------

constexpr engine::QueryParam kPositionParams[] = {{"actno"}, {"groupid", ""}, {"trader", ""}};
constexpr engine::LabelPiece kPositionBegin[] = {
    {"get_position actno", 0}, {" groupid", 1}, {" trader", 2}, {" begin"}};
// The group and the trader reach the log only.
constexpr engine::BodyMember kPositionBody[] = {argument(0), kCompany, kEmpty, kEmpty, kEmpty, kEmpty};

// -- get_unliquidation ------------------------------------------------------------

constexpr engine::QueryParam kUnliquidationParams[] = {
    {"actno"}, {"currency", ""}, {"action", "3"}, {"sort", ""}};
// The numbers are positions in kUnliquidationParams, so a change to that list has to be carried
// over here and into the body below.
constexpr engine::LabelPiece kUnliquidationBegin[] = {
    {"get_unliquidation actno", 0}, {" currency", 1}, {" action", 2}, {" sort", 3}, {" begin"}};
// With the defaults, get_unliquidation("1234567") sends "3" as the sixth member, from action,
// while the currency in fifth place and the sort in ninth are "". The pair of empties between
// action and sort keeps sort in its place.
constexpr engine::BodyMember kUnliquidationBody[] = {argument(0), kCompany, kEmpty, kEmpty,     argument(1),
                                                     argument(2), kEmpty,   kEmpty, argument(3)};

// -- get_combine ------------------------------------------------------------------

constexpr engine::QueryParam kCombineParams[] = {
    {"type"}, {"actno"},  {"comno1"}, {"comym1"},       {"strikeprice1"}, {"callput1"}, {"bs1"},
    {"qty1"}, {"comno2"}, {"comym2"}, {"strikeprice2"}, {"callput2"},     {"bs2"},      {"qty2"},
};
// The account leads the label although it is argument 1. Argument 0, the type, goes into the body
// but is not part of this line. Spaces and commas belong to the texts themselves, so editing a
// piece changes the logged line exactly as typed.
constexpr engine::LabelPiece kCombineBegin[] = {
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
constexpr engine::BodyMember kCombineBody[] = {
    kCompany,     argument(1),  argument(0),  fixed("0001"), fixed("0001"), argument(2), argument(3),
    strike(4),    argument(5),  argument(6),  argument(7),   argument(8),   argument(9), strike(10),
    argument(11), argument(12), argument(13), kEmpty,        kEmpty,        kEmpty,
};

// -- get_net ----------------------------------------------------------------------

constexpr engine::QueryParam kNetParams[] = {{"actno"}};
constexpr engine::LabelPiece kNetBegin[] = {{"get_net actno", 0}, {"  begin"}};
// Twelve members that open in the same order as kCombineBody: company, account, a code, then
// "0001" twice. Here the code is the constant "2", in the place where the combination request puts
// its type argument. Seven empties fill the rest.
constexpr engine::BodyMember kNetBody[] = {kCompany,      argument(0), fixed("2"), fixed("0001"),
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

// The fourteen rows follow the order of kCombineParams, which is also the order of positional
// arguments in the example call. Keep the three in step when a parameter moves.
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

// The one query here with the `first_record` outcome: its data is a single DMargin, not a list.
// DMarginResponse in homerecs declares Optional[DMargin] to match, so the outcome and that
// declaration have to change together.
constexpr engine::AccountQuery kMargin{
    .name = "get_margin",
    .tag = "margin",
    .function = "107",
    .params = kMarginParams,
    .actno = 0,
    .begin = kMarginBegin,
    .body = kMarginBody,
    .outcome = engine::Outcome::first_record,
    .record = "DMargin",
    .response = "DMarginResponse",
    .doc = kMarginDoc,
    .declares_result = true,
};

constexpr engine::AccountQuery kPosition{
    .name = "get_position",
    .tag = "position",
    .function = "103",
    .params = kPositionParams,
    .actno = 0,
    .begin = kPositionBegin,
    .body = kPositionBody,
    .outcome = engine::Outcome::records,
    .record = "DPosition",
    .response = "DPositionResponse",
    .doc = kPositionDoc,
    .declares_result = true,
};

// Its data is a list, as DUnliquidationResponse declares. The record and response names are plain
// strings, so a misspelling gets past the compiler.
constexpr engine::AccountQuery kUnliquidation{
    .name = "get_unliquidation",
    .tag = "unliquidation",
    .function = "102",
    .params = kUnliquidationParams,
    .actno = 0,
    .begin = kUnliquidationBegin,
    .body = kUnliquidationBody,
    .outcome = engine::Outcome::records,
    .record = "DUnliquidation",
    .response = "DUnliquidationResponse",
    .doc = kUnliquidationDoc,
    .declares_result = true,
};

// Here actno is 1, since type is argument 0. For the call in kCombineDoc the body starts with the
// company, "1234567", "3", "0001", "0001", "TXO" and "202507". The two strike prices, arguments 4
// and 10, pass through strike() where the other values use argument().
constexpr engine::AccountQuery kCombine{
    .name = "get_combine",
    .tag = "combine",
    .function = "119",
    .params = kCombineParams,
    .actno = 1,
    .begin = kCombineBegin,
    .body = kCombineBody,
    .outcome = engine::Outcome::verdict,
    .record = nullptr,
    .response = "Response",
    .doc = kCombineDoc,
    .declares_result = true,
};

// A verdict has no rows to build, so the record is null, and the request shares the plain Response
// class with get_combine.
constexpr engine::AccountQuery kNet{
    .name = "get_net",
    .tag = "net",
    .function = "120",
    .params = kNetParams,
    .actno = 0,
    .begin = kNetBegin,
    .body = kNetBody,
    .outcome = engine::Outcome::verdict,
    .record = nullptr,
    .response = "Response",
    .doc = kNetDoc,
    .declares_result = true,
};

}  // namespace

NB_MODULE(homebook, m) {
    m.doc() = "內期帳務\n   提供保證金.未平倉.即時部位查詢\n";
    const engine::BookModule* book = engine::BookModule::bind(m, kBook);
    engine::ClientClass<velmora::homebook::HomeBook> cls =
        engine::def_book_class<velmora::homebook::HomeBook>(m, book, "HomeBook", "內期帳務客戶端");
    // The calls are template arguments, so each has to be a namespace-scope constant; a table that
    // is defined but not listed here never reaches Python.
    engine::def_queries<kMargin, kPosition, kUnliquidation, kCombine, kNet>(cls, book);
    engine::def_book_close(cls, book);
}
