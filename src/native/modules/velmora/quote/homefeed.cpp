// velmora.quote.homefeed: the domestic futures and options quote client.
// State a user or the facade may read or replace lives in the instance
// __dict__; the stream is cut, decoded and dispatched in C++ by the shared
// quote engine installed as the link's frame sink.
#include <optional>
#include <string>
#include <vector>

#include "engine/service_client.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "modules/velmora/quote/homerecs/kinds.hpp"
#include "py/guard.hpp"
#include "py/star_import.hpp"

namespace velmora::homefeed {

namespace {

using engine::attr_or_none;
using engine::equals_false;
using engine::text;

nb::handle g_module;
const py::RowRecords* g_records = nullptr;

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

// The order in which the message handler tests the kinds' format codes
// (the code sets are disjoint; the order is that of the tests).
constexpr Kind kDispatchOrder[] = {k020, k021, k022, k023, k080, k082, k060, k072};

std::vector<engine::QuoteKind> dispatch_kinds() {
    std::vector<engine::QuoteKind> kinds;
    for (Kind k : kDispatchOrder) {
        const KindNames& n = kKinds[k];
        kinds.push_back(
            {{n.reply_codes[0], n.reply_codes[1], n.x_code}, n.record, n.pending, n.queue, n.callback});
    }
    return kinds;
}

// Built once at module init; the dispatch engine keeps a view of it.
std::vector<engine::QuoteKind>& g_dispatch_kinds = *new std::vector<engine::QuoteKind>;

struct Getter {
    const char* name;
    const char* registry;
    const char* log_name;
    const char* doc;
};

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

HomeFeed& feed_of(nb::handle self) { return *nb::inst_ptr<HomeFeed>(self); }

// The wall clock, through the module's `time` (tests may replace it).
nb::object now() { return g_module.attr("time").attr("time")(); }

// `a - b > c` with the operands' own arithmetic.
bool elapsed_beyond(nb::handle a, nb::handle b, nb::handle c) {
    nb::object diff = nb::steal(PyNumber_Subtract(a.ptr(), b.ptr()));
    if (!diff.is_valid()) throw nb::python_error();
    int beyond = PyObject_RichCompareBool(diff.ptr(), c.ptr(), Py_GT);
    if (beyond < 0) throw nb::python_error();
    return beyond == 1;
}

void init_state(nb::handle self) {
    nb::object queue_class = py::import("queue").attr("Queue");
    nb::setattr(self, "_usersettings", nb::none());
    nb::setattr(self, "_streamlink", nb::none());
    nb::setattr(self, "logger", nb::none());
    nb::setattr(self, "_enabled", nb::bool_(false));
    nb::setattr(self, "on_error", nb::none());
    for (const KindNames& k : kKinds) nb::setattr(self, k.queue, queue_class());
    for (const KindNames& k : kKinds) nb::setattr(self, k.pending, nb::none());
    for (const KindNames& k : kKinds) nb::setattr(self, k.registry, nb::list());
    nb::setattr(self, "timeoutinterval", nb::int_(30));
    nb::setattr(self, "last_disconnect_seconds", nb::int_(0));
    nb::setattr(self, "last_disconnect_status", nb::bool_(false));
}

// A new frame sink for this client's link; the former one delivers no more.
void replace_sink(nb::handle self) {
    HomeFeed& feed = feed_of(self);
    if (feed.sink) feed.sink->detach();
    feed.sink = std::make_shared<engine::QuoteDispatch>(g_dispatch_kinds, *g_records, self);
}

// Stops the link; its frame sink delivers nothing more.
void close_link(nb::handle self) {
    feed_of(self).sink->detach();
    nb::object link = attr_or_none(self, "_streamlink");
    if (!link.is_none()) link.attr("close")();
}

void start(nb::handle self) {
    close_link(self);
    nb::object previous_log = attr_or_none(self, "logger");
    if (!previous_log.is_none()) previous_log.attr("close")();

    nb::handle m = g_module;
    nb::object settings = self.attr("_usersettings");
    nb::object folder = m.attr("os").attr("getcwd")() + nb::str("/logs");
    nb::setattr(self, "logger",
                m.attr("BackgroundLogger")(folder, nb::arg("log_file_name") = "homefeed.txt"));
    nb::object quote_spec = m.attr("QuoteSpec");
    nb::object alive = quote_spec.attr("alive")("API");
    nb::set heads;
    heads.add(quote_spec.attr("HEAD_REAL"));
    heads.add(quote_spec.attr("HEAD_QUERY"));
    nb::object on_message = self.attr("_streamlink_on_message");
    nb::object link = m.attr("StreamLink")(
        settings.attr("homefeed_default_serverip"), settings.attr("homefeed_default_serverport"), alive,
        heads, nb::arg("on_connected") = self.attr("_streamlink_on_connected"),
        nb::arg("on_disonnected") = self.attr("_streamlink_on_disconnected"),
        nb::arg("on_alive") = self.attr("_streamlink_on_alive"), nb::arg("on_message") = on_message,
        nb::arg("on_error") = self.attr("_streamlink_on_error"));
    nb::setattr(self, "_streamlink", link);
    replace_sink(self);
    if (nb::hasattr(link, "_set_frame_sink"))
        link.attr("_set_frame_sink")(engine::QuoteDispatch::capsule(feed_of(self).sink), on_message);

    nb::setattr(self, "_enabled", settings.attr("auth_homefeed"));
    if (equals_false(self.attr("_enabled"))) return;
    if (link.attr("host").is_none()) {
        nb::str refused = text("不允許連線");
        engine::notify(self, refused);
        engine::log(self, refused);
        return;
    }
    nb::setattr(self, "technicalanalysisclient",
                m.attr("WebLink")(settings.attr("technical_analysis_ip"), "/Bar"));
    self.attr("_connect")();
}

void connect(nb::handle self) {
    if (equals_false(self.attr("_enabled"))) return;
    nb::object link = self.attr("_streamlink");
    engine::log(self, "connecting to server " + py::safe_str(link.attr("host")) + " " +
                          py::safe_str(link.attr("port")));
    link.attr("connect")();
}

// The first step of the server operations: a disabled client answers MSG011.
std::optional<nb::tuple> refuse_disabled(nb::handle self) {
    if (!equals_false(self.attr("_enabled"))) return std::nullopt;
    nb::object msg = g_module.attr("Error").attr("MSG011");
    engine::notify(self, msg);
    return engine::outcome(false, msg);
}

nb::object get_current_server(nb::handle self) {
    if (auto refused = refuse_disabled(self)) return *refused;
    nb::object link = self.attr("_streamlink");
    return nb::make_tuple(link.attr("host"), link.attr("port"));
}

nb::object get_server_list(nb::handle self) {
    if (auto refused = refuse_disabled(self)) return *refused;
    return self.attr("_usersettings").attr("homefeed_server_list");
}

nb::tuple set_sever_by_name(nb::handle self, nb::handle servername) {
    if (auto refused = refuse_disabled(self)) return *refused;
    engine::log(self, "set_severbyname " + py::safe_str(servername) + " begin");
    nb::object server = self.attr("_usersettings").attr("homefeed_server_list").attr("get")(servername);
    if (server.is_none()) {
        nb::str missing = text("查無主機");
        engine::notify(self, missing);
        return engine::outcome(false, missing);
    }
    nb::object link = self.attr("_streamlink");
    nb::setattr(link, "host", server.attr("ip"));
    nb::setattr(link, "port", server.attr("port"));
    self.attr("_connect")();
    engine::log(self, "set_severbyname OK");
    return engine::outcome(true, text(""));
}

nb::object get_registry(nb::handle self, const Getter& g) {
    if (equals_false(self.attr("_enabled"))) return nb::list();
    nb::object registry = self.attr(g.registry);
    engine::log(self, g.log_name);
    engine::log(self, std::string(g.log_name) + " " + std::to_string(nb::len(registry)));
    return registry;
}

void on_message(nb::handle self, nb::handle message) {
    auto failure = py::guard([&] {
        char* data;
        Py_ssize_t size;
        if (PyBytes_AsStringAndSize(message.ptr(), &data, &size) != 0) throw nb::python_error();
        std::string_view frame(data, (size_t)size);
        feed_of(self).sink->dispatch({&frame, 1});
    });
    if (failure) engine::report(self, std::string(engine::QuoteDispatch::kFailurePrefix) + failure->text);
}

void on_disconnected(nb::handle self, nb::handle notice) {
    engine::log(self, notice);
    if (self.attr("last_disconnect_seconds").equal(nb::int_(0)))
        nb::setattr(self, "last_disconnect_seconds", now());
    nb::object settings = self.attr("_usersettings");
    // After close there is no threshold to compare with: no notice then.
    if (!settings.is_none() &&
        elapsed_beyond(now(), self.attr("last_disconnect_seconds"), settings.attr("intervalSeconds")) &&
        equals_false(self.attr("last_disconnect_status"))) {
        engine::notify(self, text("disconnected"));
        nb::setattr(self, "last_disconnect_seconds", now());
        nb::setattr(self, "last_disconnect_status", nb::bool_(true));
    }
    engine::fire(self, self.attr("on_disonnected"), nb::tuple());
}

void on_link_error(nb::handle self, nb::handle error) {
    nb::object settings = self.attr("_usersettings");
    if (!settings.is_none() &&
        elapsed_beyond(now(), self.attr("last_disconnect_seconds"), settings.attr("intervalSeconds")) &&
        equals_false(self.attr("last_disconnect_status")) && !attr_or_none(self, "on_error").is_none())
        engine::notify(self, text("streamlink_on_connected -Exception " + py::safe_str(error)));
    engine::log(self, error);
}

void close_client(nb::handle self) {
    nb::setattr(self, "_enabled", nb::bool_(false));
    // The link stops first, so no handler of it runs on a half-cleared client.
    close_link(self);
    for (const KindNames& k : kKinds) nb::setattr(self, k.pending, nb::none());
    for (const KindNames& k : kKinds) nb::setattr(self, k.registry, nb::list());
    forget_subscriptions(self);
    nb::setattr(self, "_usersettings", nb::none());
    // Answers nobody waits for any more would answer the next login's queries.
    for (const KindNames& k : kKinds) engine::clear_queue(self.attr(k.queue));
    nb::object logger = attr_or_none(self, "logger");
    if (!logger.is_none()) logger.attr("close")();
}

void def_format(nb::module_ m) {
    nb::object format = py::new_class(m, "Format");
    for (const KindNames& k : kKinds) {  // reply code sets first, in kind order
        nb::set codes;
        for (const char* c : k.reply_codes)
            if (c) codes.add(nb::str(c));
        nb::setattr(format, ("I0" + std::string(k.code) + "_HEAD").c_str(), codes);
    }
    const py::Constant constants[] = {
        {"I020", 0, "20"},   {"I021", 0, "21"},   {"I022", 0, "22"},   {"I023", 0, "23"},
        {"I060", 0, "60"},   {"I080", 0, "80"},   {"I082", 0, "82"},   {"X010", 0, "X010"},
        {"X020", 0, "X020"}, {"X021", 0, "X021"}, {"X060", 0, "X060"}, {"X080", 0, "X080"},
        {"I072", 0, "72"},
    };
    py::set_constants(format, constants);
}

}  // namespace

const KindNames kKinds[kKindCount] = {
    {"20",
     "X020",
     {"21", "51"},
     homerecs::kTrade,
     "i020_subscribes",
     "i020_queue",
     "i020_temp",
     "on_tick_data_trade"},
    {"21",
     "X021",
     {"25", "55"},
     homerecs::kHighLow,
     "i021_subscribes",
     "i021_queue",
     "i021_temp",
     "on_tick_data_high_low"},
    {"22",
     nullptr,
     {"27", "57"},
     homerecs::kBeforeTrade,
     "i022_subscribes",
     "i022_queue",
     "i022_temp",
     "on_tick_data_before_trade"},
    {"23",
     nullptr,
     {"26", "56"},
     homerecs::kOpen,
     "i023_subscribes",
     "i023_queue",
     "i023_temp",
     "on_tick_data_open"},
    {"60", "X060", {"15"}, homerecs::kIndex, "i060_subscribes", "i060_queue", "i060_temp", "on_index_data"},
    {"80",
     "X080",
     {"22", "52"},
     homerecs::kBidOffer,
     "i080_subscribes",
     "i080_queue",
     "i080_temp",
     "on_tick_data_bid_offer"},
    {"82",
     nullptr,
     {"28", "58"},
     homerecs::kBeforeBidOffer,
     "i082_subscribes",
     "i082_queue",
     "i082_temp",
     "on_tick_data_before_bid_offer"},
    {"72",
     nullptr,
     {"33", "63"},
     homerecs::kSettle,
     "i072_subscribes",
     "i072_queue",
     "i072_temp",
     "on_tick_data_settle"},
};

nb::handle module() { return g_module; }

bool is_x_product(nb::handle productid) {
    if (nb::len(productid) < 6) return false;
    return productid[4].attr("upper")().equal(nb::str("X"));
}

nb::object request_frame(nb::handle self, nb::handle head, const char* code, nb::handle kind,
                         nb::handle productid, bool x) {
    nb::object userid = self.attr("_usersettings").attr("userid");
    for (nb::handle field : {userid.ptr(), kind.ptr(), productid.ptr()}) engine::refuse_separator(field);
    nb::object quote_spec = g_module.attr("QuoteSpec");
    return quote_spec.attr(x ? "xdata" : "data")(userid, head, code, kind, productid);
}

}  // namespace velmora::homefeed

using namespace velmora::homefeed;
namespace py = velmora::py;
namespace engine = velmora::engine;

NB_MODULE(homefeed, m) {
    m.doc() = "內期行情\n   註冊接收即時和查詢\n";
    m.attr("Tuple") = py::import("typing").attr("Tuple");
    py::star_import(m, "velmora.core.streamlink");
    py::star_import(m, "velmora.core.logger");
    py::star_import(m, "velmora.core.common");
    py::star_import(m, "velmora.core.error");
    py::star_import(m, "velmora.quote.homerecs");
    py::star_import(m, "velmora.core.weblink");
    nb::module_ datetime = py::import("datetime");
    m.attr("datetime") = datetime.attr("datetime");
    m.attr("timezone") = datetime.attr("timezone");
    for (const char* name : {"queue", "os", "time", "json", "struct"})
        if (!nb::hasattr(m, name)) m.attr(name) = py::import(name);
    g_module = m.inc_ref();
    g_records = &py::import_row_records(py::import("velmora.quote.homerecs"));
    g_dispatch_kinds = dispatch_kinds();

    nb::class_<HomeFeed> cls(m, "HomeFeed", nb::dynamic_attr(), nb::is_weak_referenceable());
    cls.doc() = "內期行情客戶端";
    nb::dict annotations;
    for (auto [name, annotation] : kCallbacks) {
        nb::setattr(cls, name, nb::none());
        annotations[name] = annotation;
    }
    nb::setattr(cls, "__annotations__", annotations);

    cls.def("__init__", [](HomeFeed* feed) {
        new (feed) HomeFeed();
        nb::handle self = nb::find(feed);
        init_state(self);
        replace_sink(self);
    });
    cls.def("start", &start, "## 啟動\n\n開啟記錄檔並連線至預設的內期行情主機。");
    cls.def("_connect", &connect);
    cls.def("get_current_server", &get_current_server,
            "## 目前連結主機\n\n回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。");
    cls.def("get_server_list", &get_server_list,
            "## 透過可連結主機\n\n回傳可連結主機的對照表 (名稱 -> Server)；未啟用時回傳 (False, 訊息)。");
    cls.def("set_sever_by_name", &set_sever_by_name, nb::arg("servername"),
            "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
            "回傳 (成功與否, 訊息)。範例: `feed.set_sever_by_name(\"備援\")`");
    for (const Getter& g : kGetters)
        cls.def(g.name, [&g](nb::handle self) { return get_registry(self, g); }, g.doc);
    def_queries(cls);
    def_subscriptions(cls);
    def_history_bars(cls);
    cls.def("_streamlink_on_message", &on_message, nb::arg("message"));
    cls.def("_streamlink_on_connected", &on_connected, nb::arg("error"));
    cls.def("_streamlink_on_disconnected", &on_disconnected, nb::arg("error"));
    cls.def(
        "_streamlink_on_alive", [](nb::handle self, nb::handle notice) { engine::log(self, notice); },
        nb::arg("error"));
    cls.def("_streamlink_on_error", &on_link_error, nb::arg("error"));
    cls.def(
        "_callback",
        [](nb::handle self, nb::handle callback, nb::args args) { engine::fire(self, callback, args); },
        nb::arg("callback"), nb::arg("args"));
    cls.def("close", &close_client, "## 關閉\n\n停止連線、清除註冊並關閉記錄檔。");

    def_format(m);
}
