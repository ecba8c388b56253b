// velmora.trade.fardesk: the foreign futures order client, a table over the
// shared order-client engine.
#include "engine/order_book_terms.hpp"
#include "engine/order_client.hpp"
#include "modules/velmora/trade/far_contract.hpp"
#include "modules/velmora/trade/farrecs/records.hpp"
#include "py/text.hpp"

namespace velmora::fardesk {

namespace engine = velmora::engine;

namespace {

using engine::RequestField;
using engine::RequestSource;

py::ModuleGlobals g_names;
engine::DeskShortcuts g_shortcuts;

// The desk's C++ side is the lifecycle's; its state lives in the instance __dict__.
struct FarDesk : engine::StreamClientState {};

// A request takes the contract from the caller's record (a new order) or
// from the order it changes.
template <RequestSource Source>
constexpr auto kContractFrom =
    py::rows_of(trade::FarContractOnWire::texts, [](const char* name) { return RequestField{name, Source}; });

// A third entry gives the source's name where it differs from the request's: investoracno is read
// from actno and subact from subactno of FOrderObject. For exectype it is the value itself, so
// every new order carries "0".
constexpr std::array<RequestField, 5> kNewOrderAccount = {{
    {"exectype", RequestSource::text, "0"},
    {"productkind", RequestSource::product_kind},
    {"brokerid", RequestSource::account, "company"},
    {"investoracno", RequestSource::input, "actno"},
    {"subact", RequestSource::input, "subactno"},
}};
// The homedesk and note of FOrderObject have no row in this request, so the table does not send
// them. loginid comes from the settings entry userid, not from the caller.
constexpr std::array<RequestField, 9> kNewOrderTerms = {{
    {"bs", RequestSource::input},
    {"ordertype", RequestSource::input},
    {"price", RequestSource::input},
    {"stopprice", RequestSource::input},
    {"orderqty", RequestSource::input},
    {"ordercondition", RequestSource::input},
    {"opencloseflag", RequestSource::open_close},
    {"pricebase", RequestSource::integer},
    {"loginid", RequestSource::settings, "userid"},
}};
constexpr auto kNewOrder = py::concat(kNewOrderAccount, kContractFrom<RequestSource::input>, kNewOrderTerms);

// The caller's replacetype goes out as exectype, so "4" asks for a deletion. FReplaceObject has no
// sub-account, broker or product kind, which is why those three come from the stored order.
constexpr std::array<RequestField, 6> kChangeAccount = {{
    {"orderno", RequestSource::input},
    {"exectype", RequestSource::input, "replacetype"},
    {"productkind", RequestSource::stored},
    {"brokerid", RequestSource::stored},
    {"investoracno", RequestSource::input, "actno"},
    {"subact", RequestSource::stored},
}};
// FReplaceObject has no bs either, so the side is the stored one. opencloseflag, which a new order
// sends, has no row here.
constexpr std::array<RequestField, 8> kChangeTerms = {{
    {"bs", RequestSource::stored},
    {"ordertype", RequestSource::change_terms},
    {"price", RequestSource::change_terms},
    {"orderqty", RequestSource::change_terms},
    {"ordercondition", RequestSource::change_terms},
    {"pricebase", RequestSource::integer},
    {"stopprice", RequestSource::input},
    {"loginid", RequestSource::settings, "userid"},
}};
// The contract must be read from the stored order, because FReplaceObject has none of its eleven
// columns.
constexpr auto kChange = py::concat(kChangeAccount, kContractFrom<RequestSource::stored>, kChangeTerms);

// The history rows give every field of the records but these.
constexpr const char* kNotInReplyRows[] = {"op"};
// Both are columns of kMatchReply, so a history row supplies 23 of its 25.
constexpr const char* kNotInMatchRows[] = {"productkind", "mdate"};

// "1"/"2" futures or options of one leg, "3"/"4" of two legs, by the leg
// that decides: the second when there is one.
nb::object product_kind(const engine::DeskTable&, const std::function<nb::handle(const char*)>& field) {
    // The test is equality with the empty text, so a missing second leg must arrive as "": None
    // would compare unequal and count as a second leg.
    bool two_legs = !field("symbol2").equal(py::static_name(""));
    // Only "F" means a future; any other value, the empty text included, counts as an option. With
    // symbol2 filled, putorcall "C" and putorcall2 "F", the result is "3".
    bool futures = field(two_legs ? "putorcall2" : "putorcall").equal(py::static_name("F"));
    return nb::str(two_legs ? (futures ? "3" : "4") : (futures ? "1" : "2"));
}

// These are the names product_kind looks up: symbol2 on each call, then one of the other two. A
// new lookup there needs its name here.
constexpr const char* kProductFields[] = {"symbol2", "putorcall", "putorcall2"};

// The reply's `orderstatus` and `note`: the server's words for people. A
// refusal is known by the request it refuses, not by its status text.
constexpr std::size_t kReplyFreeText[] = {31, 38};

// wire, request, reply and match repeat texts of FarWire's description, so a rename must be made
// in both places. The positions in reply_free_text count Response310's columns from zero: 9 head
// columns and 11 of the contract put bs at 20, orderstatus at 31 and note at 38. A column inserted
// before them shifts both numbers.
const engine::DeskTable kDesk = {
    .settings_prefix = "fardesk",
    .wire = "FarWire",
    .request = "Send210",
    .reply = "Response310",
    .match = "Response311",
    .reply_function = "310",
    .match_function = "311",
    .reply_free_text = kReplyFreeText,
    .response = "FOrderResponse",
    .checks_product = true,
    .sign_id = "New",
    .product_kind = &product_kind,
    .product_fields = kProductFields,
    .new_order = kNewOrder,
    .change = kChange,
    .order_texts = {"order", "order ", "orderSend", true, "FOrderObject"},
    .replace_texts = {"replace_order", "replace_order - ", "replace_order", false, "FReplaceObject"},
    .replies = {"query_reply",
                "/FOrderReply?investorNo=",
                {"&maxcount=", "&networkid_st=", "&networkid_ed=", "&begin_order_time=", "&end_order_time="},
                {"begin_order_time", "end_order_time"},
                "FOrderReply",
                trade::farrecs::kOrderReply,
                kNotInReplyRows,
                "FQueryReplyResponse",
                "query_reply - ",
                "query_reply - Exception ",
                false,
                "查詢委託回報",
                "委託時間",
                "回報集合"},
    .matches = {"query_match",
                "/FMatchReply?investorNo=",
                {"&maxcount=", "&networkid_st=", "&networkid_ed=", "&beginMatchTime=", "&endMatchTime="},
                {"begin_match_time", "end_match_time"},
                "FMatchReply",
                trade::farrecs::kMatchReply,
                kNotInMatchRows,
                "FQueryMatchResponse",
                "query_match - Exception ",
                "query_match - Exception ",
                false,
                "查詢成交回報",
                "成交時間",
                "成回集合"},
    .order_doc =
        "## 下單\n\n| 參數 | 說明 |\n|---|---|\n| obj | FOrderObject 委託內容 |\n\n"
        "回傳 FOrderResponse: issend 是否送出, errorcode/errormsg 錯誤, note 備註, seq 序號。",
    .replace_doc =
        "## 改單\n\n| 參數 | 說明 |\n|---|---|\n| obj | FReplaceObject: replacetype 4 刪單, 5 減量, "
        "m 改價 |\n\n回傳 FOrderResponse。",
    .names = &g_names,
    .shortcuts = &g_shortcuts,
};

// The annotations are plain texts that the compiler does not check, so FOrderReply and FMatchReply
// must be spelled as in farrecs' kLayouts.
constexpr engine::CallbackAnnotation kCallbacks[] = {
    {"on_error", "Optional[Callable[[Any, Any], None]]"},
    {"on_connected", "Optional[Callable[[Any, Any], None]]"},
    {"on_disonnected", "Optional[Callable[[Any, Any], None]]"},
    {"on_reply", "Optional[Callable[[Any, FOrderReply], None]]"},
    {"on_match", "Optional[Callable[[Any, FMatchReply], None]]"},
};

constexpr const char* kStarImports[] = {
    "velmora.core.streamlink", "velmora.core.weblink",  "velmora.core.logger",
    "velmora.core.common",     "velmora.core.limiter",  "velmora.core.error",
    "velmora.trade.farwire",   "velmora.trade.farrecs", "velmora.core.sign"};
constexpr const char* kTypingNames[] = {"List"};
constexpr const char* kModules[] = {"os", "json", "time", "struct"};

const engine::DeskModule kModule = {
    .class_name = "FarDesk",
    .imports = {.typing = kTypingNames, .star = kStarImports, .modules = kModules},
    .callbacks = kCallbacks,
    // The class repeats FarWire's constants.
    .constants = {engine::kOrderBookConstants, engine::kOrderBookConstantCount},
};

}  // namespace

}  // namespace velmora::fardesk

using namespace velmora::fardesk;
namespace engine = velmora::engine;

NB_MODULE(fardesk, m) {
    m.doc() = "\n外期交易\n    負責下單,改單,回報接收,回報查詢\n";
    // kDesk is a template argument bound by reference, so it must keep static storage; kModule is
    // passed as an ordinary argument.
    engine::def_order_desk<FarDesk, kDesk>(m, kModule);
}
