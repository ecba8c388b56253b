// velmora.quote.farfeed: the foreign futures and options quote client.
// Its life (start, connect, close, server choice, link handlers) is the
// shared stream-client engine driven by the profile below; its stream is cut,
// decoded and dispatched in C++ by the shared quote engine, told the foreign
// grammar as data. State a user or the facade may read or replace lives in
// the instance __dict__.
#include <string>
#include <vector>

#include "core/frame.hpp"
#include "core/quote_body.hpp"
#include "engine/client_module.hpp"
#include "engine/client_texts.hpp"
#include "engine/service_client.hpp"
#include "engine/snapshot_query.hpp"
#include "modules/velmora/quote/farfeed/feed.hpp"
#include "py/module_state.hpp"

namespace velmora::farfeed {

namespace {

// Adds no member of its own; the separate type is what picks out this module's state in the
// py::module_state call below. NB_MODULE binds that state, and make_sink and module() read it
// afterwards.
struct FarFeedModule : engine::QuoteModuleState {};
FarFeedModule& state = py::module_state<FarFeedModule>();

// Each pair is an attribute name and its annotation text. on_error must stay first, because
// init_state starts at index 1. The spelling here is the name set on the instance and the one
// users assign to, and the on_tick_data names must equal the callback names in kKinds.
constexpr const char* kCallbacks[][2] = {
    {"on_error", "Optional[Callable[[Any, Any], None]]"},
    {"on_connected", "Optional[Callable[[Any, Any], None]]"},
    {"on_disonnected", "Optional[Callable[[Any, Any], None]]"},
    {"on_tick_data_trade", "Optional[Callable[[Any, FTickDataTrade], None]]"},
    {"on_tick_data_bid", "Optional[Callable[[Any, FTickDataBid], None]]"},
    {"on_tick_data_offer", "Optional[Callable[[Any, FTickDataOffer], None]]"},
    {"on_tick_data_implied", "Optional[Callable[[Any, FTickDataImplied], None]]"},
    {"on_tick_data_high_low", "Optional[Callable[[Any, FTickDataHighLow], None]]"},
    {"on_tick_data_open_close", "Optional[Callable[[Any, FTickDataOpenclose], None]]"},
    {"on_tick_data_settle", "Optional[Callable[[Any, FTickDataSettle], None]]"},
};

// The constructor's attributes after on_error: the user callbacks (none on
// the class itself), then per kind its queue and pending slot, the registry
// and the query time-out.
void init_state(nb::handle module, nb::handle self) {
    // Starting at 1 leaves on_error alone, so nine of the ten names are set to None here.
    for (size_t i = 1; i < std::size(kCallbacks); ++i) nb::setattr(self, kCallbacks[i][0], nb::none());
    // Taken through the module's own `queue` name each time a client is built, so replacing that
    // name affects clients built later and not existing ones.
    nb::object queue_class = module.attr("queue").attr("Queue");
    for (const KindNames& k : kKinds) nb::setattr(self, k.quote.queue, queue_class());
    for (const KindNames& k : kKinds) nb::setattr(self, k.quote.pending, nb::none());
    nb::setattr(self, "subscribes", nb::list());
    nb::setattr(self, "timeoutinterval", nb::int_(30));
}

// Ends what belongs to one session: half-received replies, the registry and unread records.
// Callbacks, the time-out and the queue objects themselves stay, so a reference to a queue remains
// good while its contents go.
void clear_state(nb::handle self) {
    for (const KindNames& k : kKinds) nb::setattr(self, k.quote.pending, nb::none());
    // A fresh list instead of an emptied one: whoever took a reference to the old registry keeps
    // its entries and no longer sees the client's.
    nb::setattr(self, "subscribes", nb::list());
    // Records nobody waits for any more would answer the next login's queries.
    for (const KindNames& k : kKinds) engine::clear_queue(self.attr(k.quote.queue));
}

// The attribute name must equal `.web_link` in kProfile, which is how the engine is told where the
// chart link lives. WebLink is looked up on the module at each call, and the address is read from
// the settings passed in, so a later connection picks up changed settings.
void make_chart_link(nb::handle module, nb::handle self, nb::handle settings) {
    nb::setattr(self, "technicalanalysisclient",
                module.attr("WebLink")(settings.attr("technical_analysis_ip"), "/Bar_fmarket"));
}

// QuoteSpec is looked up on the module at each call, as in login_frame, so a replacement put there
// takes effect with the next frame.
nb::object alive_frame(nb::handle module) { return module.attr("QuoteSpec").attr("alive")("API"); }

// Reads the user id from the instance's `_usersettings`, which therefore has to be set before the
// engine asks for this frame; a missing attribute raises here.
nb::object login_frame(nb::handle module, nb::handle self) {
    return module.attr("QuoteSpec").attr("connecting")(self.attr("_usersettings").attr("userid"));
}

// Replies and pushes: '|' packages after a lead piece, a contract and rows of
// U+0001 values in '@' fields, UTF-8.
constexpr QuoteProtocol kProtocol = {
    .reply_head = 'S',
    .push_head = 'R',
    .header_length = frame::kHeaderLength,
    .header_format = "c9s9s9s20s2s",
    .end_length = frame::kEndLength,
    .codec = "utf-8",
    .decode = nullptr,
    .syntax = {.package = '|', .field = '@', .value = '\x01'},
    .grammar = foreign_quote_grammar,
    .failure_prefix = engine::texts::kMessageFailure,
    .failure_forgets_reply = true,
};

// The dispatch's view of the kind table.
const auto kQuoteKinds = [] {
    // kKinds is defined further down in this file, so this initialiser relies on that table being
    // constant-initialised. A member there that needed construction at run time would still be
    // zero when it is copied here.
    std::array<engine::QuoteKind, kKindCount> kinds{};
    // Positions are kept, so the index the dispatch hands to the lambdas in make_sink also selects
    // the matching lane in `feed.lanes`.
    for (size_t k = 0; k < kKindCount; ++k) kinds[k] = kKinds[k].quote;
    return kinds;
}();

// Replies go to a kind's queue only while a query of the kind awaits one, and
// each only to the kinds of the queries it answers.
std::shared_ptr<engine::ClientSink> make_sink(nb::handle self) {
    // Both lambdas below hold this as a plain reference, so the FarFeed instance has to outlive
    // every call the sink makes to them.
    FarFeed& feed = *nb::inst_ptr<FarFeed>(self);
    // Turns one reply into the kinds it may be delivered to. With records at positions 0 and 4 and
    // None elsewhere, `carried` is {0, 4} and the contract comes from the record at 0; ReplyOrder
    // then matches both against the queries asked.
    auto answered_kinds = [&feed](std::span<const nb::object> records) {
        std::vector<size_t> carried;
        // A None slot means the reply brought nothing of that kind.
        for (size_t k = 0; k < records.size(); ++k)
            if (!records[k].is_none()) carried.push_back(k);
        // Stays empty when no slot holds a record, so ReplyOrder is told that the contract is
        // unknown instead of being given an empty key.
        std::optional<std::string> about;
        // One record is enough, since a reply names a single contract for its rows. The key is
        // built like the one query() passes to `ask`, so the two compare equal.
        if (!carried.empty()) about = contract_key(records[carried.front()]);
        return feed.replies.answered(feed.connections.load(), about, carried);
    };
    // The lambdas load `feed.connections` when they are called, not when the sink is made, so a
    // query from before a reconnection is judged against the current value.
    return std::make_shared<engine::QuoteDispatch>(
        kProtocol, kQuoteKinds, *state.records, self,
        [&feed](size_t k) { return feed.lanes[k].awaited(feed.connections.load()); }, answered_kinds);
}

// After the login frame on a new connection: a reply cut off with the former
// line never ends, so what it left pending goes; then every contract again.
std::vector<std::string> log_in_again(nb::handle module, nb::handle self,
                                      engine::RegistrationFrames& frames) {
    // Unlike clear_state this keeps the registry, because register_again builds its frames from
    // the subscribed contracts. The queues are left as they are too.
    for (const KindNames& k : kKinds) nb::setattr(self, k.quote.pending, nb::none());
    return register_again(module, self, frames);
}

// The hooks are plain functions that receive the module or the instance as arguments, so the one
// profile holds no client's state and serves every instance. Heads and the refusal message are
// given by constant name, not by value.
const engine::StreamClientProfile kProfile = {
    .settings_prefix = "farfeed",
    .accepted_heads = {{{"QuoteSpec", "FHEAD_REAL"}, {"QuoteSpec", "FHEAD_QUERY"}}},
    .alive_frame = alive_frame,
    .login_frame = login_frame,
    .init_state = init_state,
    .clear_state = clear_state,
    .before_connect = make_chart_link,
    .after_login = log_in_again,
    .make_sink = make_sink,
    .web_link = "technicalanalysisclient",
    .link_error_prefix = engine::texts::kMessageFailure,
    .link_error_logged_first = true,
    .switch_answers = engine::SwitchAnswers::flags,
    .switch_refusal = {.error_constant = "MSG011"},
    .unknown_server = engine::texts::kUnknownServer,
    .docs = {.start = "",
             .get_current_server = " 目前連結主機\n\n##### 回傳值 Tuple[str, int]\n\n主機位址與埠號。\n\n"
                                   "##### 範例\n\n```python\nvelmora.farfeed.get_current_server()\n```\n",
             .get_server_list =
                 " 透過可連結主機\n\n##### 回傳值 Dict[str, Server]\n\n| 型別 | 說明 |\n|---|---|\n"
                 "| Dict[str, Server] | 主機名稱對應主機 |\n\n##### 範例\n\n```python\n"
                 "velmora.farfeed.get_server_list()\n```\n",
             .set_sever_by_name =
                 " 透過主機名稱切換連結主機\n\n##### 參數\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n"
                 "| servername | str | 主機名稱 |\n\n##### 回傳值 bool\n\n| 型別 | 說明 |\n|---|---|\n"
                 "| bool | 是否成功 |\n\n##### 範例\n\n```python\n"
                 "velmora.farfeed.set_sever_by_name(\"quote1\")\n```\n",
             .close = "關閉物件 ",
             .callback = "引發註冊事件\nArg:\ncallback 引發function\n*args 參數",
             .callback_result = "None"},
};

// Builds a class with two sorts of members: each reply-format head is a set of codes, while each
// record kind is a single string.
void def_format(nb::module_ m) {
    nb::object format = py::new_class(m, "Format");
    // The domestic reply-format sets, repeated here for callers that read them.
    struct Head {
        const char* name;
        std::array<const char*, 2> codes;  // nullptr: none
    };
    // An entry with one code leaves its second slot null, and the loop skips it: I060_HEAD becomes
    // {"15"}, I020_HEAD becomes {"21", "51"}.
    constexpr Head heads[] = {
        {"I020_HEAD", {"21", "51"}}, {"I021_HEAD", {"25", "55"}}, {"I022_HEAD", {"27", "57"}},
        {"I060_HEAD", {"15"}},       {"I080_HEAD", {"22", "52"}}, {"I082_HEAD", {"28", "58"}},
    };
    // A new set for each head, so changing one from Python leaves the others untouched; the sets
    // are class attributes and hence shared by all callers.
    for (const auto& [name, codes] : heads) {
        nb::set set;
        for (const char* code : codes)
            if (code) set.add(nb::str(code));
        nb::setattr(format, name, set);
    }
    // Takes the first code only, so TICKDATATRADE is the text "P1".
    for (const KindNames& k : kKinds) nb::setattr(format, k.format_name, nb::str(k.quote.codes[0]));
}

}  // namespace

// An entry's position must equal its Kind value, since def_queries and query() index this table by
// Kind and the lanes follow the same numbering. Queue and pending names are the attributes
// init_state creates. Each response name must end in "Response", because doc_of cuts those eight
// characters to name the data record.
const KindNames kKinds[kKindCount] = {
    {"TICKDATATRADE",
     {{"P1"}, farrecs::kTrade, "tickdatatrade_queue", "tickdatatrade_temp", "on_tick_data_trade"},
     "query_tick_data_trade",
     "query_tickdatatrade",
     "FTickDataTradeResponse",
     " 查詢最後成交價量",
     "FTickDataTradeResponse(ok=True, error='', data=FTickDataTrade(exchage='CME', symbol='NQ', ym='202509', "
     "cp='F', strike='', display_denominator=1.0, display_multiply=1.0, total=33017, lastprice=21857.75, "
     "lastvolume=1, time='141835084'))"},
    {"TICKDATABID",
     {{"P2"}, farrecs::kBid, "tickdatabid_queue", "tickdatabid_temp", "on_tick_data_bid"},
     "query_tick_data_bid",
     "query_tickdatabid",
     "FTickDataBidResponse",
     " 查詢最佳買進報價",
     "FTickDataBidResponse(ok=True, error='', data=FTickDataBid(exchage='CME', ..., BidDOM1Price=21857.5, "
     "BidDOM1Volume=3, ...))"},
    {"TICKDATAOFFER",
     {{"P3"}, farrecs::kOffer, "tickdataoffer_queue", "tickdataoffer_temp", "on_tick_data_offer"},
     "query_tick_data_offer",
     "query_tickdataoffer",
     "FTickDataOfferResponse",
     " 最佳賣出報價",
     "FTickDataOfferResponse(ok=True, error='', data=FTickDataOffer(exchage='CME', ..., "
     "OfferDOM1Price=21858.0, "
     "OfferDOM1Volume=2, ...))"},
    {"TICKDATAIMPLIED",
     {{"P4"}, farrecs::kImplied, "tickdataimplied_queue", "tickdataimplied_temp", "on_tick_data_implied"},
     "query_tick_data_implied",
     "query_tickdataimplied",
     "FTickDataImpliedResponse",
     " 隱含買賣價量",
     "FTickDataImpliedResponse(ok=True, error='', data=FTickDataImplied(exchage='CME', ..., "
     "ImpliedBidPrice=21857.5, ImpliedBidVolume=1, ImpliedOfferPrice=21858.0, ImpliedOfferVolume=1))"},
    {"TICKDATAHIGHLOW",
     {{"P5"}, farrecs::kHighLow, "tickdatahighlow_queue", "tickdatahighlow_temp", "on_tick_data_high_low"},
     "query_tick_data_high_low",
     "query_tickdatahighlow",
     "FTickDataHighLowResponse",
     " 查詢最高最低價",
     "FTickDataHighLowResponse(ok=True, error='', data=FTickDataHighLow(exchage='CME', ..., High=21956.75, "
     "Low=21790.0))"},
    {"TICKDATAOPENCLOSE",
     {{"P6"},
      farrecs::kOpenClose,
      "tickdataopenclose_queue",
      "tickdataopenclose_temp",
      "on_tick_data_open_close"},
     "query_tick_data_open_close",
     "query_tickdataopenclose",
     "FTickDataOpencloseResponse",
     " 查詢開收盤價",
     "FTickDataOpencloseResponse(ok=True, error='', data=FTickDataOpenclose(exchage='CME', symbol='NQ', "
     "ym='202509', cp='F', strike='', display_denominator=1.0, display_multiply=1.0, Opening=21956.75, "
     "Closing=21842.75))"},
    {"TICKDATASETTLE",
     {{"P7"}, farrecs::kSettle, "tickdatasettle_queue", "tickdatasettle_temp", "on_tick_data_settle"},
     "query_tick_data_settle",
     "query_tickdatasettle",
     "FTickDataSettleResponse",
     " 查詢結算價",
     "FTickDataSettleResponse(ok=True, error='', data=FTickDataSettle(exchage='CME', ..., CurrStl=21842.75, "
     "NewStl=21850.0))"},
};

// A borrowed handle, to be used only after NB_MODULE has run `state.bind`.
nb::handle module() { return state.module; }

}  // namespace velmora::farfeed

using namespace velmora::farfeed;
namespace engine = velmora::engine;

namespace {

// The annotation texts in kCallbacks mention Optional, Callable and Any, so these names must be
// present in the module for the texts to resolve there.
constexpr const char* kTypingNames[] = {"Tuple", "List", "Any", "Callable", "Optional"};
constexpr const char* kStarImports[] = {"velmora.core.streamlink", "velmora.core.logger",
                                        "velmora.core.error", "velmora.quote.farrecs",
                                        "velmora.core.weblink"};
constexpr const char* kDatetimeNames[] = {"datetime", "timezone"};
// init_state depends on `queue` being here: it reaches the Queue class through the module.
constexpr const char* kModules[] = {"queue", "os", "time", "json", "struct"};

}  // namespace

// Runs when Python imports the module. Names and state are bound first, then the class is created,
// and each def_ call adds its methods to that class, so all of them must come after client_class.
NB_MODULE(farfeed, m) {
    m.doc() = "外期行情\n   註冊接收即時和查詢\n";
    engine::bind_imports(m, {kTypingNames, kStarImports, kDatetimeNames, kModules});
    // Precedes the class because its methods go through module() and make_sink, which read the
    // bound state.
    state.bind(m, "velmora.quote.farrecs");

    auto cls = engine::client_class<FarFeed>(m, "FarFeed", kCallbacks);
    // Start, connect, close and the server choice come from the shared engine; the three calls
    // after it add what is particular to this feed.
    engine::def_stream_client(cls, kProfile, m);
    def_subscriptions(cls);
    def_queries(cls);
    def_history_bars(cls);

    def_format(m);
}
