// velmora.trade.homedesk: the domestic futures order client, a table over
// the shared order-client engine.
#include "engine/order_client.hpp"
#include "modules/velmora/trade/homerecs/records.hpp"
#include "py/text.hpp"

namespace velmora::homedesk {

namespace engine = velmora::engine;

namespace {

using engine::RequestField;
using engine::RequestSource;

// Describes the domestic desk as constant tables and hands them to the shared engine, which builds
// the Python class from them when the module loads. The request tables say where an order's or a
// change's fields come from, and the desk table joins them to the wire functions, the history
// queries and the record classes. The one rule written as code is the product kind lookup. These
// two objects are the module's mutable state: the desk table holds their addresses, so they must
// live as long as the module.
py::ModuleGlobals g_names;
engine::DeskShortcuts g_shortcuts;

// The desk's C++ side is the lifecycle's; its state lives in the instance __dict__.
struct HomeDesk : engine::StreamClientState {};

// A row names a request field, its source and, where needed, a third string: the fixed text
// itself, or the name to read when it differs from the field's own. So investoracno is read from
// the order object's actno, while productid is read under its own name.
constexpr RequestField kNewOrder[] = {
    {"exectype", RequestSource::text, "0"},
    {"orderno", RequestSource::text, ""},
    {"productkind", RequestSource::product_kind},
    {"brokerid", RequestSource::account, "company"},
    {"investoracno", RequestSource::input, "actno"},
    {"subact", RequestSource::input, "subactno"},
    {"productid", RequestSource::input},
    {"bs", RequestSource::input},
    {"ordertype", RequestSource::input},
    {"price", RequestSource::input},
    {"orderqty", RequestSource::input},
    {"ordercondition", RequestSource::input},
    {"opencloseflag", RequestSource::open_close},
    {"loginid", RequestSource::settings, "userid"},
};

// DReplaceObject has no product, side, subaccount or broker, so those rows are marked stored
// rather than input. Its replacetype becomes the exectype: 4 cancels, 5 reduces, m changes the
// price. The four terms it can carry share the change_terms source.
constexpr RequestField kChange[] = {
    {"orderno", RequestSource::input},
    {"exectype", RequestSource::input, "replacetype"},
    {"productkind", RequestSource::stored},
    {"brokerid", RequestSource::stored},
    {"investoracno", RequestSource::input, "actno"},
    {"subact", RequestSource::stored},
    {"productid", RequestSource::stored},
    {"bs", RequestSource::stored},
    {"ordertype", RequestSource::change_terms},
    {"price", RequestSource::change_terms},
    {"orderqty", RequestSource::change_terms},
    {"ordercondition", RequestSource::change_terms},
    {"loginid", RequestSource::settings, "userid"},
};

// The history rows give every field of the order records but this one.
constexpr const char* kNotInReplyRows[] = {"op"};

// Asks Python for the kind: Common is looked up in the module's names at the time of the call, and
// its get_productkind gets the product id. An exception raised there passes to the caller.
nb::object product_kind(const engine::DeskTable& desk, const std::function<nb::handle(const char*)>& field) {
    return desk.names->get(py::static_name("Common"))
        .attr(py::static_name("get_productkind"))(field("productid"));
}

// Must name the fields product_kind asks its callback for; a rule that reads another field needs
// it added here too.
constexpr const char* kProductFields[] = {"productid"};

// The reply's `orderstatus` and `note`: the server's words for people. A
// refusal is known by the request it refuses, not by its status text.
constexpr std::size_t kReplyFreeText[] = {20, 30};

// Passed to def_order_desk as a template argument, so it needs static storage and so does what it
// points to. The class and record names are plain text here: they must match those that homewire
// and homerecs define, and no compiler check ties them together.
const engine::DeskTable kDesk = {
    .settings_prefix = "homedesk",
    .wire = "HomeWire",
    .request = "Send200",
    .reply = "Response300",
    .match = "Response301",
    .reply_function = "300",
    .match_function = "301",
    .reply_free_text = kReplyFreeText,
    .response = "DOrderResponse",
    .checks_product = false,
    .sign_id = nullptr,
    .product_kind = &product_kind,
    .product_fields = kProductFields,
    .new_order = kNewOrder,
    .change = kChange,
    .order_texts = {"order", "order - ", "orderSend", false, "DOrderObject"},
    .replace_texts = {"replace_order", "replace_order - ", "replace_order", false, "DReplaceObject"},
    .replies = {"query_reply",
                "/DOrderReply?investorNo=",
                {"&maxcount=", "&networkid_st=", "&networkid_ed=", "&begin_order_time=", "&end_order_time="},
                {"begin_order_time", "end_order_time"},
                "DOrderReply",
                trade::homerecs::kOrderReply,
                kNotInReplyRows,
                "DQueryReplyResponse",
                "query_reply - ",
                "query_reply - Exception ",
                true,
                "查詢委託回報",
                "委託時間",
                "DOrderReply 集合"},
    .matches = {"query_match",
                "/DMatchReply?investorNo=",
                {"&maxcount=", "&networkid_st=", "&networkid_ed=", "&beginMatchTime=", "&endMatchTime="},
                {"begin_match_time", "end_match_time"},
                "DMatchReply",
                trade::homerecs::kMatchReply,
                {},
                "DQueryMatchResponse",
                "query_match - Exception ",
                "query_match - Exception ",
                false,
                "查詢成交回報",
                "成交時間",
                "DMatchReply 集合"},
    .order_doc =
        "## 下單\n\n| 參數 | 說明 |\n|---|---|\n| obj | DOrderObject 委託內容 |\n\n"
        "回傳 DOrderResponse: issend 是否送出, errorcode/errormsg 錯誤, note 備註, seq 序號。",
    .replace_doc =
        "## 改單\n\n| 參數 | 說明 |\n|---|---|\n| obj | DReplaceObject: replacetype 4 刪單, 5 減量, "
        "m 改價 |\n\n回傳 DOrderResponse。",
    .order_object = "DOrderObject",
    .replace_object = "DReplaceObject",
    .names = &g_names,
    .shortcuts = &g_shortcuts,
};

// The annotations are text too; DOrderReply and DMatchReply are the records the order book keeps,
// declared in homerecs.
constexpr engine::CallbackAnnotation kCallbacks[] = {
    {"on_error", "Optional[Callable[[Any, Any], None]]"},
    {"on_connected", "Optional[Callable[[Any, Any], None]]"},
    {"on_disonnected", "Optional[Callable[[Any, Any], None]]"},
    {"on_reply", "Optional[Callable[[Any, DOrderReply], None]]"},
    {"on_match", "Optional[Callable[[Any, DMatchReply], None]]"},
};

// The last two supply what the desk table names by text: homerecs the record classes, homewire the
// HomeWire class.
constexpr const char* kStarImports[] = {
    "velmora.core.streamlink", "velmora.core.weblink",   "velmora.core.logger",
    "velmora.core.common",     "velmora.core.limiter",   "velmora.core.error",
    "velmora.core.sign",       "velmora.trade.homerecs", "velmora.trade.homewire"};
constexpr const char* kModules[] = {"os", "json", "time"};

// Holds views of the arrays above, not lists of its own, so they must stay at namespace scope.
const engine::DeskModule kModule = {
    .class_name = "HomeDesk",
    .imports = {.star = kStarImports, .modules = kModules},
    .callbacks = kCallbacks,
};

}  // namespace

}  // namespace velmora::homedesk

using namespace velmora::homedesk;
namespace engine = velmora::engine;

// The name given here must equal the extension's import name, since Python looks for an init
// function made from it.
NB_MODULE(homedesk, m) {
    m.doc() = "\n內期交易\n    負責下單,改單,回報接收,回報查詢\n";
    engine::def_order_desk<HomeDesk, kDesk>(m, kModule);
}
