// velmora.quote.homefeed: the domestic futures and options quote client.
// State a user or the facade may read or replace lives in the instance
// __dict__; the stream is cut, decoded and dispatched in C++ by the shared
// quote engine installed as the link's frame sink.
#include <optional>
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "core/frame_codes.hpp"
#include "core/quote_body.hpp"
#include "engine/client_module.hpp"
#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "engine/snapshot_query.hpp"
#include "engine/stream_client.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "modules/velmora/quote/homerecs/kinds.hpp"
#include "py/guard.hpp"
#include "py/module_state.hpp"

namespace velmora::homefeed {

namespace {

using engine::attr_or_none;
using engine::text;

// A type of its own to select this module's state. module() and make_sink() read its `module` and
// `records`, so state.bind must run before either is used.
struct HomeFeedModule : engine::QuoteModuleState {};
HomeFeedModule& state = py::module_state<HomeFeedModule>();

// Attribute name and annotation of each callback. The first three concern the link; the others
// must match the callback names in kKinds, spelling included, since the dispatch finds them by
// those names.
constexpr const char* kCallbacks[][2] = {
    {"on_error", "Optional[Callable[[Any, Any], None]]"},
    {"on_connected", "Optional[Callable[[Any, Any], None]]"},
    {"on_disonnected", "Optional[Callable[[Any, Any], None]]"},
    {"on_tick_data_trade", "Optional[Callable[[Any, DTickDataTrade], None]]"},
    {"on_tick_data_high_low", "Optional[Callable[[Any, DTickDataHighLow], None]]"},
    {"on_index_data", "Optional[Callable[[Any, DIndexData], None]]"},
    {"on_tick_data_bid_offer", "Optional[Callable[[Any, DTickDataBidOffer], None]]"},
    {"on_tick_data_before_trade", "Optional[Callable[[Any, DTickDataBeforeTrade], None]]"},
    {"on_tick_data_before_bid_offer", "Optional[Callable[[Any, DTickDataBeforeBidOffer], None]]"},
    {"on_tick_data_open", "Optional[Callable[[Any, DTickDataOpen], None]]"},
    {"on_tick_data_settle", "Optional[Callable[[Any, DTickDataSettle], None]]"},
};

struct Getter {
    const char* name;
    // Instance attribute holding the list; it must be one of the kKinds registries, which
    // init_state creates.
    const char* registry;
    // Written to the log in place of `name`; the two differ for the trade and bid/offer getter.
    const char* log_name;
    const char* doc;
};

// Four of the eight registries have a getter here. The bound lambdas refer to these rows, so the
// array has to be static.
const Getter kGetters[] = {
    {"get_subscribe_trade_bid_offer", "i020_subscribes", "get_subscribe_tradebidoffer",
     "## 已註冊成交價量及委託簿的商品\n\n回傳已註冊的商品代碼清單 (list of str)。"},
    {"get_subscribe_highlow", "i021_subscribes", "get_subscribe_highlow",
     "## 已註冊最高最低價的商品\n\n回傳已註冊的商品代碼清單 (list of str)。"},
    {"get_subscribe_index_data", "i060_subscribes", "get_subscribe_indexdata",
     "## 已註冊現貨指數\n\n回傳已註冊的指數代碼清單 (list of str)。"},
    {"get_subscribe_open", "i023_subscribes", "get_subscribe_open",
     "## 已註冊開盤價的商品\n\n回傳已註冊的商品代碼清單 (list of str)。"},
};

// Gives each kind its own queue, an empty pending slot and an empty registry, so later code can
// read these attributes without testing that they exist.
void init_state(nb::handle, nb::handle self) {
    nb::object queue_class = py::import("queue").attr("Queue");
    for (const KindRow& k : kKinds) nb::setattr(self, k.quote.queue, queue_class());
    for (const KindRow& k : kKinds) nb::setattr(self, k.quote.pending, nb::none());
    for (const KindRow& k : kKinds) nb::setattr(self, k.registry, nb::list());
    nb::setattr(self, "timeoutinterval", nb::int_(30));
}

// Registries are replaced by new lists, not emptied, so a list already handed out by get_registry
// keeps its contents. The queues are kept as objects and only drained.
void clear_state(nb::handle self) {
    for (const KindRow& k : kKinds) nb::setattr(self, k.quote.pending, nb::none());
    for (const KindRow& k : kKinds) nb::setattr(self, k.registry, nb::list());
    // The index kinds live in the C++ HomeFeed object, so resetting the __dict__ attributes above
    // does not reach them.
    forget_subscriptions(self);
    // Answers nobody waits for any more would answer the next login's queries.
    for (const KindRow& k : kKinds) engine::clear_queue(self.attr(k.quote.queue));
}

nb::object alive_frame(nb::handle module) { return module.attr("QuoteSpec").attr("alive")("API"); }

// The user id is read when the frame is built, so a new login uses the settings then in force.
nb::object login_frame(nb::handle module, nb::handle self) {
    return module.attr("QuoteSpec").attr("connecting")(self.attr("_usersettings").attr("userid"));
}

// The chart service of the history bars.
void open_chart_link(nb::handle module, nb::handle self, nb::handle settings) {
    // The attribute name must equal `web_link` in kProfile, through which the shared client finds
    // this link.
    nb::setattr(self, "technicalanalysisclient",
                module.attr("WebLink")(settings.attr("technical_analysis_ip"), "/Bar"));
}

// Replies and pushes: '|' packages after a lead piece, '@' fields, UTF-8.
constexpr QuoteProtocol kProtocol = {
    .reply_head = codes::kHeadQuery,
    .push_head = codes::kHeadReal,
    .header_length = frame::kHeaderLength,
    .header_format = "c9s9s9s20s2s",
    .end_length = frame::kEndLength,
    .codec = "utf-8",
    .decode = nullptr,
    .syntax = {.package = '|', .field = '@'},
    .grammar = domestic_quote_grammar,
    .failure_prefix = engine::texts::kMessageFailure,
};

// Replies go to a kind's queue only while a query of the kind awaits one.
std::shared_ptr<engine::ClientSink> make_sink(nb::handle self) {
    // The sink's predicate keeps this reference, so the HomeFeed object must outlive its use by
    // the sink.
    HomeFeed& feed = feed_of(self);
    // The kind number k indexes both kQuoteKinds and feed.lanes, so the two must keep DataKind
    // order. The connection count is loaded at each test, so the lane is asked about the current
    // connection and not the one at the sink's creation.
    return std::make_shared<engine::QuoteDispatch>(
        kProtocol, kQuoteKinds, *state.records, self,
        [&feed](size_t k) { return feed.lanes[k].awaited(feed.connections.load()); });
}

// Hooks that turn the shared stream client into this feed. register_again runs after the login
// frame, so registrations survive a reconnect, and open_chart_link runs before connecting, so the
// chart client follows the settings of the chosen server.
const engine::StreamClientProfile kProfile = {
    .settings_prefix = "homefeed",
    .accepted_heads = {{{"QuoteSpec", "HEAD_REAL"}, {"QuoteSpec", "HEAD_QUERY"}}},
    .alive_frame = alive_frame,
    .login_frame = login_frame,
    .init_state = init_state,
    .clear_state = clear_state,
    .before_connect = open_chart_link,
    .after_login = register_again,
    .make_sink = make_sink,
    .web_link = "technicalanalysisclient",
    .link_error_prefix = engine::texts::kConnectFailure,
    .link_error_logged_first = false,
    .switch_answers = engine::SwitchAnswers::pairs,
    .switch_refusal = {.error_constant = "MSG011"},
    .unknown_server = engine::texts::kUnknownServer,
    .docs =
        {
            .start = "## 啟動\n\n開啟記錄檔並連線至預設的內期行情主機。",
            .get_current_server = "## 目前連結主機\n\n回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。",
            .get_server_list =
                "## 透過可連結主機\n\n回傳可連結主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。",
            .set_sever_by_name =
                "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
                "回傳 (成功與否, 訊息)。範例: `feed.set_sever_by_name(\"備援\")`",
            .close = "## 關閉\n\n停止連線、清除註冊並關閉記錄檔。",
        },
};

// Without admission the caller gets a fresh empty list and nothing is logged. Otherwise it gets
// the registry list itself, not a copy, so changes made to it change what register_again sends.
// With three entries the log shows "get_subscribe_open" and then "get_subscribe_open 3".
nb::object get_registry(nb::handle self, const Getter& g) {
    if (!engine::Admission::of(self)) return nb::list();
    nb::object registry = self.attr(g.registry);
    engine::log(self, g.log_name);
    engine::log(self, std::string(g.log_name) + " " + std::to_string(nb::len(registry)));
    return registry;
}

void def_format(nb::module_ m) {
    nb::object format = py::new_class(m, "Format");
    for (const KindRow& k : kKinds) {  // reply code sets first, in kind order
        nb::set codes;
        for (const char* c : {k.quote.codes[0], k.quote.codes[1]})
            if (c) codes.add(nb::str(c));
        // Code "20" becomes I020_HEAD with the set {"21", "51"}; I060_HEAD holds only "15" because
        // its second code is null. The X codes are left out of these sets.
        nb::setattr(format, ("I0" + std::string(k.code) + "_HEAD").c_str(), codes);
    }
    // The two-digit values repeat the request codes in kKinds and must be changed together with
    // them.
    const py::Constant constants[] = {
        {"I020", 0, "20"},   {"I021", 0, "21"},   {"I022", 0, "22"},   {"I023", 0, "23"},
        {"I060", 0, "60"},   {"I080", 0, "80"},   {"I082", 0, "82"},   {"X010", 0, "X010"},
        {"X020", 0, "X020"}, {"X021", 0, "X021"}, {"X060", 0, "X060"}, {"X080", 0, "X080"},
        {"I072", 0, "72"},
    };
    py::set_constants(format, constants);
}

}  // namespace

nb::handle module() { return state.module; }

bool is_x_product(nb::handle productid) {
    // This test also guarantees that index 4 below exists. "ABCDX1" and "abcdx1" are X products,
    // while the five-character "ABCDX" is not.
    if (nb::len(productid) < 6) return false;
    return productid[4].attr("upper")().equal(nb::str("X"));
}

// `x` only selects the QuoteSpec builder; the caller must pass the `code` that fits it, the X code
// for xdata and the plain code for data.
nb::object request_frame(nb::handle self, nb::handle head, const char* code, nb::handle kind,
                         nb::handle productid, bool x) {
    nb::object userid = self.attr("_usersettings").attr("userid");
    // Checked before the frame is built, since a separator inside one of these values would shift
    // the fields after it. `head` and `code` are not checked.
    for (nb::handle field : {userid.ptr(), kind.ptr(), productid.ptr()}) engine::refuse_separator(field);
    nb::object quote_spec = state.module.attr("QuoteSpec");
    return quote_spec.attr(x ? "xdata" : "data")(userid, head, code, kind, productid);
}

}  // namespace velmora::homefeed

using namespace velmora::homefeed;
namespace engine = velmora::engine;

namespace {

constexpr const char* kTypingNames[] = {"Tuple", "Any", "Callable", "Optional"};
// The quote records module is listed here and also bound by name in NB_MODULE, so both places must
// name the same module.
constexpr const char* kStarImports[] = {"velmora.core.streamlink", "velmora.core.logger",
                                        "velmora.core.common",     "velmora.core.error",
                                        "velmora.quote.homerecs",  "velmora.core.weblink"};
constexpr const char* kDatetimeNames[] = {"datetime", "timezone"};
constexpr const char* kModules[] = {"queue", "os", "time", "json", "struct"};

}  // namespace

NB_MODULE(homefeed, m) {
    m.doc() = "內期行情\n   註冊接收即時和查詢\n";
    // Imports come first because later steps, and the functions called at run time, look names up
    // on the module object.
    engine::bind_imports(m, {kTypingNames, kStarImports, kDatetimeNames, kModules});
    state.bind(m, "velmora.quote.homerecs");

    auto feed = engine::client_class<HomeFeed>(m, "HomeFeed", kCallbacks, 0);
    feed.cls().doc() = "內期行情客戶端";
    engine::def_stream_client(feed, kProfile, m);
    // Captures the row by reference, which is sound because kGetters is static.
    for (const Getter& g : kGetters)
        feed.def(g.name, [&g](nb::handle self) { return get_registry(self, g); }, g.doc);
    def_queries(feed);
    def_subscriptions(feed);
    def_history_bars(feed);

    def_format(m);
}
