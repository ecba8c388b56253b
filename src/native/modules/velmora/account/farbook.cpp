// velmora.account.farbook: the foreign account book. Its margin, position
// and open-position queries are rows of one table over the shared account
// query engine.
#include "engine/account_query.hpp"
#include "engine/client_texts.hpp"

namespace engine = velmora::engine;

// The class's C++ type. nanobind registers types by their C++ name across
// modules, so it is named in this module's namespace, never an anonymous one.
namespace velmora::farbook {
// Describes three account queries as constant tables and offers them to Python through one class.
// Each query ties together its parameters, the pieces of its log line, the request body, and the
// names of the record and response classes for the reply. On import the book description is bound
// first, and the pointer that gives is then handed to the class, the queries and the close step,
// so binding has to stay ahead of them. FarBook holds no data; it serves as the C++ type behind
// the Python class.
struct FarBook {};
}  // namespace velmora::farbook

namespace {

using engine::argument;
using engine::kCompany;
using engine::kEmpty;
using engine::kGroup;

constexpr engine::AccountBook kBook{"farbook", "velmora.account.farrecs", engine::texts::kRefusedConnection,
                                    /*log_before_notify=*/true};

// The three queries send the same body; the group and the trader of
// get_position reach the log only.
constexpr engine::BodyMember kBody[] = {argument(0), kCompany, kGroup, kEmpty};

constexpr engine::QueryParam kActno[] = {{"actno"}};
// Only actno has to be given: groupid and trader default to "", so get_position("1234567") is a
// complete call. Labels and bodies point at parameters by position (actno 0, groupid 1, trader 2),
// so inserting one ahead of another means renumbering both.
constexpr engine::QueryParam kPositionParams[] = {{"actno"}, {"groupid", ""}, {"trader", ""}};
constexpr engine::LabelPiece kMarginBegin[] = {{"get_margin actno", 0}, {" begin"}};
constexpr engine::LabelPiece kPositionBegin[] = {
    {"get_position actno", 0}, {" groupid", 1}, {" trader", 2}, {" begin"}};
constexpr engine::LabelPiece kUnliquidationBegin[] = {{"get_unliquidation actno", 0}, {"  begin"}};

// The text is joined by literal concatenation, so every macro argument has to be a string literal,
// not a const char* constant. The title "查詢保證金" gives a text that starts with "## 查詢保證金".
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

// The record and response names are plain strings that have to match the classes farrecs defines;
// the compiler does not tie the two together.
constexpr engine::AccountQuery kMargin{
    .name = "get_margin",
    .tag = "margin",
    .function = "009",
    .params = kActno,
    .actno = 0,
    .begin = kMarginBegin,
    .body = kBody,
    .outcome = engine::Outcome::records,
    .record = "FMargin",
    .response = "FMarginResponse",
    .doc = kMarginDoc,
};

constexpr engine::AccountQuery kPosition{
    .name = "get_position",
    .tag = "position",
    .function = "002",
    .params = kPositionParams,
    .actno = 0,
    .begin = kPositionBegin,
    .body = kBody,
    .outcome = engine::Outcome::records,
    .record = "FPosition",
    .response = "FPositionResponse",
    .doc = kPositionDoc,
};

constexpr engine::AccountQuery kUnliquidation{
    .name = "get_unliquidation",
    .tag = "unliquidation",
    .function = "021",
    .params = kActno,
    .actno = 0,
    .begin = kUnliquidationBegin,
    .body = kBody,
    .outcome = engine::Outcome::records,
    .record = "FUnliquidation",
    .response = "FUnliquidationResponse",
    .doc = kUnliquidationDoc,
};

}  // namespace

NB_MODULE(farbook, m) {
    m.doc() = "外期帳務\n   提供保證金.未平倉.即時部位查詢\n";
    const engine::BookModule* book = engine::BookModule::bind(m, kBook);
    nb::module_ typing = velmora::py::import("typing");
    for (const char* name : {"Any", "Callable", "Optional"}) m.attr(name) = typing.attr(name);
    engine::ClientClass<velmora::farbook::FarBook> cls =
        engine::def_book_class<velmora::farbook::FarBook>(m, book, "FarBook", nullptr);
    // The queries are template arguments, so a new one needs its own namespace-scope constant as
    // well as a place in this list.
    engine::def_queries<kMargin, kPosition, kUnliquidation>(cls, book);
    engine::def_book_close(cls, book);
}
