// velmora.quote.stockfeed: the stock quote client of listed and
// over-the-counter stocks and indices. The lifecycle is the shared stream
// client engine's; the stream (Big5 bodies of U+0001 columns) is cut,
// decoded and dispatched in C++ by the shared quote dispatch, installed as
// the link's frame sink.
#include <string>
#include <vector>

#include "core/big5.hpp"
#include "core/frame.hpp"
#include "core/frame_codes.hpp"
#include "core/stock_body.hpp"
#include "engine/client_module.hpp"
#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "modules/velmora/quote/stockfeed/feed.hpp"
#include "modules/velmora/quote/stockrecs/kinds.hpp"
#include "py/module_state.hpp"

namespace velmora::stockfeed {

namespace {

// State shared by the whole module: the module object, at which Python names are looked up when
// needed, and the record table lent by stockrecs. NB_MODULE binds it at import, then registers the
// client class with kProfile, whose hooks create the attributes, build the frames, make the sink
// and register again after login. Incoming packages are matched by format code in kKinds and end
// in a reply queue or a push callback. The binding must come before the first client, because
// make_sink dereferences the records.
struct StockFeedModule : engine::QuoteModuleState {};
StockFeedModule& state = py::module_state<StockFeedModule>();

// Replies (0xA7) and pushes (0xA8): Big5 bodies of '|' packages, U+0001
// columns, the first one the format code; the end byte 0xAA.
constexpr QuoteProtocol kProtocol = {
    .reply_head = codes::kStockHeadReply,
    .push_head = codes::kStockHeadReal,
    .header_length = frame::kHeaderLength,
    .header_format = "c9s9s9s18s1s1s2s",
    .end_length = frame::kEndLength,
    .codec = "big5",
    .decode = big5_to_utf8,
    .syntax = {.package = '|', .field = '\x01'},
    .grammar = stock_quote_grammar,
    .failure_prefix = engine::texts::kMessageFailure,
};

// Every format code that yields a record: its record, the queue its replies
// go to (straight, a reply is one package) and the callback of its pushes.
constexpr engine::QuoteKind kKinds[] = {
    {{"1"}, stockrecs::kBase, "base_data_queue", nullptr, "on_base_data"},
    {{"22"}, stockrecs::kOtcBase, "otc_base_data_queue", nullptr, "on_otc_base_data"},
    {{"6"}, stockrecs::kTick, "tick_data_queue", nullptr, "on_tick_data"},
    {{"27"}, stockrecs::kTick, "tick_data_queue", nullptr, "on_otc_tick_data"},
    {{"10"}, stockrecs::kIndex, "index_data_queue", nullptr, "on_index_data"},
    {{"33"}, stockrecs::kIndex, "index_data_queue", nullptr, "on_otc_index_data"},
    {{"12"}, stockrecs::kTickOpenClose, "tick_data_open_close_queue", nullptr, "on_tick_data_open_close"},
    {{"32"}, stockrecs::kTickOpenClose, "tick_data_open_close_queue", nullptr, "on_otc_tick_data_open_close"},
};

// The queue, and so the query lane, of each kind's replies.
constexpr Queue kKindQueues[std::size(kKinds)] = {kBaseQueue,          kOtcBaseQueue,      kTickQueue,
                                                  kTickQueue,          kIndexQueue,        kIndexQueue,
                                                  kTickOpenCloseQueue, kTickOpenCloseQueue};

// Replies go to a queue only while a query of that queue awaits one.
std::shared_ptr<engine::ClientSink> make_sink(nb::handle self) {
    // The lambda below keeps this reference, so the feed has to outlive any use of the sink's
    // predicate.
    StockFeed& feed = feed_of(self);
    // The predicate receives an index into kKinds and maps it through kKindQueues to a lane: codes
    // 6 and 27 are rows 2 and 3, and both ask the tick lane. The connection number is loaded anew
    // on each call, so the lane is asked about the current connection and not the one at creation.
    return std::make_shared<engine::QuoteDispatch>(
        kProtocol, kKinds, *state.records, self,
        [&feed](size_t k) { return feed.lanes[kKindQueues[k]].awaited(feed.connections.load()); });
}

// Pairs of attribute name and type annotation. The names from on_base_data onward must match the
// callback names in kKinds, and kFirstPushCallback is an index into this table, so a row inserted
// before them shifts it.
constexpr const char* kCallbacks[][2] = {
    {"on_error", "Optional[Callable[[str], None]]"},
    {"on_connected", "Optional[Callable[[], None]]"},
    {"on_disonnected", "Optional[Callable[[], None]]"},
    {"on_base_data", "Optional[Callable[[BaseData], None]]"},
    {"on_tick_data", "Optional[Callable[[TickData], None]]"},
    {"on_tick_data_open_close", "Optional[Callable[[TickDataOpenClose], None]]"},
    {"on_index_data", "Optional[Callable[[IndexData], None]]"},
    {"on_otc_base_data", "Optional[Callable[[OTCBaseData], None]]"},
    {"on_otc_tick_data", "Optional[Callable[[TickData], None]]"},
    {"on_otc_tick_data_open_close", "Optional[Callable[[TickDataOpenClose], None]]"},
    {"on_otc_index_data", "Optional[Callable[[IndexData], None]]"},
};
// The three before the push callbacks are only declared on the class.
constexpr size_t kFirstPushCallback = 3;

void init_state(nb::handle, nb::handle self) {
    // Starts at 1, so on_error is not set here; the other callbacks begin as None.
    for (size_t i = 1; i < std::size(kCallbacks); ++i) nb::setattr(self, kCallbacks[i][0], nb::none());
    nb::object queue_class = py::import("queue").attr("Queue");
    for (const char* queue : kQueueNames) nb::setattr(self, queue, queue_class());
    nb::setattr(self, "subscribes", nb::list());
    // A default stored as an ordinary instance attribute, so a user can replace it on the object.
    nb::setattr(self, "timeoutinterval", nb::int_(30));
}

// Drops both halves of the subscription state, the Python list and the kinds held in C++, so that
// they cannot disagree at the next login. The list is replaced by a new one, while the queues are
// emptied in place and code holding a queue object keeps the live one.
void clear_state(nb::handle self) {
    nb::setattr(self, "subscribes", nb::list());
    forget_subscriptions(self);
    // Answers nobody waits for any more would answer the next login's queries.
    for (const char* queue : kQueueNames) engine::clear_queue(self.attr(queue));
}

nb::object alive_frame(nb::handle module) { return module.attr("StockFeedSpec").attr("alive")("API"); }

// Reads the user id from _usersettings when the frame is built, so the settings must be in place
// before login.
nb::object login_frame(nb::handle module, nb::handle self) {
    return module.attr("StockFeedSpec").attr("connecting")(self.attr("_usersettings").attr("userid"));
}

// The hooks through which the shared engine runs this client. Designated initializers must follow
// the declaration order of StreamClientProfile, so a new entry cannot go just anywhere. With
// register_again as after_login, the subscriptions go out again behind each login frame.
const engine::StreamClientProfile kProfile = {
    .settings_prefix = "stockfeed",
    .accepted_heads = {{{"StockFeedSpec", "HEAD_REAL"}, {"StockFeedSpec", "HEAD_REPLY"}}},
    .alive_frame = alive_frame,
    .login_frame = login_frame,
    .init_state = init_state,
    .clear_state = clear_state,
    .after_login = register_again,
    .make_sink = make_sink,
    .link_error_prefix = engine::texts::kMessageFailure,
    .link_error_logged_first = true,
    .switch_answers = engine::SwitchAnswers::flags,
    .switch_refusal = {.error_constant = "MSG011"},
    .unknown_server = engine::texts::kUnknownServer,
    .docs =
        {
            .start = "## 啟動\n\n開啟記錄檔並連線至預設的現貨行情主機。",
            .get_current_server = "## 目前連結主機\n\n回傳 (主機位址, 埠號)；未啟用時回傳 (False, 訊息)。\n\n"
                                  "```python\nhost, port = stockfeed.get_current_server()\n```",
            .get_server_list = "## 透過可連結主機\n\n| 鍵 | 值 |\n|---|---|\n| 主機名稱 | 主機物件 |\n\n"
                               "```python\nservers = stockfeed.get_server_list()\n```",
            .set_sever_by_name =
                "## 透過主機名稱切換連結主機\n\n| 參數 | 說明 |\n|---|---|\n| servername | 主機名稱 |\n\n"
                "| 回傳 | 說明 |\n|---|---|\n| True | 切換連線成功 |\n| False | 切換連線失敗 |\n\n"
                "```python\nstockfeed.set_sever_by_name(\"備援\")\n```",
            .close = "關閉物件",
            .callback = "引發註冊事件\nArg:\ncallback 引發function\n*args 參數",
        },
};

// Publishes the format codes to Python as strings. Names do not pair up across markets: Data12 is
// "12", an open-close code in kKinds, whereas OTC_Data12 is "33", an index code, and the
// open-close code "32" is OTC_Data11. Codes 3 and 24 have no row in kKinds and so yield no record.
void def_format(nb::module_ m) {
    nb::object format = py::new_class(m, "Format");
    const py::Constant constants[] = {
        {"Data01", 0, "1"},      {"Data03", 0, "3"},      {"Data06", 0, "6"},      {"Data10", 0, "10"},
        {"Data12", 0, "12"},     {"OTC_Data01", 0, "22"}, {"OTC_Data03", 0, "24"}, {"OTC_Data06", 0, "27"},
        {"OTC_Data11", 0, "32"}, {"OTC_Data12", 0, "33"},
    };
    py::set_constants(format, constants);
}

}  // namespace

// Indexed by Queue, so the order must follow the enum: kTickOpenCloseQueue is 3 and names the
// fourth entry. kKinds repeats these names as text and has to agree with kKindQueues. The extern
// declaration in feed.hpp gives this const array external linkage.
const char* const kQueueNames[kQueueCount] = {"base_data_queue", "otc_base_data_queue", "tick_data_queue",
                                              "tick_data_open_close_queue", "index_data_queue"};

// inst_ptr does not check the type, so self must be a StockFeed instance.
StockFeed& feed_of(nb::handle self) { return *nb::inst_ptr<StockFeed>(self); }

nb::handle module() { return state.module; }

// Head and transcode are member names resolved at each call, so a misspelled one raises
// AttributeError when the request is made, not at import.
nb::object request_frame(nb::handle self, const char* head, const char* transcode, nb::handle item) {
    nb::object frames = state.module.attr("StockFeedSpec");
    return frames.attr("data")(self.attr("_usersettings").attr("userid"), frames.attr(head),
                               frames.attr("TransCode").attr(transcode), item);
}

}  // namespace velmora::stockfeed

using namespace velmora::stockfeed;
namespace engine = velmora::engine;

namespace {

constexpr const char* kTypingNames[] = {"Tuple", "Any", "Callable", "Optional"};
constexpr const char* kStarImports[] = {"velmora.core.streamlink", "velmora.core.logger",
                                        "velmora.core.error", "velmora.quote.stockrecs"};
constexpr const char* kModules[] = {"queue", "os", "time", "struct"};

}  // namespace

NB_MODULE(stockfeed, m) {
    m.doc() = "現貨行情\n   註冊接收即時和查詢\n";
    engine::bind_imports(m, {.typing = kTypingNames, .star = kStarImports, .modules = kModules});
    // Has to precede any use of module() or request_frame(), which read the state bound here.
    state.bind(m, "velmora.quote.stockrecs");

    auto feed = engine::client_class<StockFeed>(m, "StockFeed", kCallbacks, kFirstPushCallback);
    // The definition order is the order in which the class declares its methods: the shared client
    // methods, get_subscribe, the queries, then the subscriptions.
    engine::def_stream_client(feed, kProfile, m);
    def_get_subscribe(feed);
    def_queries(feed);
    def_subscriptions(feed);

    def_format(m);
}
