// Subscriptions of HomeFeed and their registration again on every connect.
#include <string>
#include <vector>

#include "engine/feed_tables.hpp"
#include "engine/service_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::homefeed {

namespace {

// The kinds a subscribe registers, in the order of its frames (kKindCount: unused).
using KindList = std::array<DataKind, 4>;
// Values of FeedSubscription::what in this file, used as indexes into kKindSets, so both must keep
// the same order. The query table stores a DataKind in its own field of that name; the two
// numberings are not interchangeable.
enum KindSet : size_t { kTradeBidOffer, kHighLowKinds, kOpenKinds, kIndexKinds, kSettleKinds };
// kKindCount ends a row early, and readers stop at the first one because it is no valid index into
// kKinds. The first kind of a row also decides which registry the limit is checked against.
constexpr KindList kKindSets[] = {
    {k020, k080, k022, k082},
    {k021, kKindCount, kKindCount, kKindCount},
    {k023, kKindCount, kKindCount, kKindCount},
    {k060, kKindCount, kKindCount, kKindCount},
    {k072, kKindCount, kKindCount, kKindCount},
};

// The index subscriptions take (kind, index): the caller gives the product kind.
constexpr bool takes_index(const engine::FeedSubscription& s) { return s.what == kIndexKinds; }

// A row's registries and limit follow from its kinds (operation()).
const engine::FeedSubscription kSubscriptions[] = {
    {"subscribe_trade_bid_offer",
     kTradeBidOffer,
     {"subscribe_tradebidoffer productid",
      " finished",
      "subscribe_tradebidoffer -Exception ",
      "註冊發生失敗 ",
      {},
      {},
      true},
     "## 註冊成交價量及委託簿\n\n註冊成交、五檔委託簿、試撮成交及試撮委託簿。\n\n"
     "| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_trade_bid_offer",
     kTradeBidOffer,
     {"unsubscribe_tradebidoffer productid",
      " finished",
      "unsubscribe_tradebidoffer -Exception ",
      "反註冊發生錯誤 ",
      {},
      {},
      false},
     "## 反註冊成交價量及委託簿\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_high_low",
     kHighLowKinds,
     {"subscribe_highlow productid",
      " finished",
      "subscribe_highlow -Exception ",
      "註冊發生失敗 ",
      {},
      {},
      true},
     "## 註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_high_low",
     kHighLowKinds,
     {"unsubscribe_highlow productid",
      " finished",
      "unsubscribe_highlow -Exception ",
      "反註冊發生失敗 ",
      {},
      {},
      false},
     "## 反註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_open",
     kOpenKinds,
     {"subscribe_open productid", " finished", "subscribe_open -Exception ", "註冊發生失敗 ", {}, {}, true},
     "## 註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_open",
     kOpenKinds,
     {"unsubscribe_open productid",
      " finished",
      "unsubscribe_open -Exception ",
      "反註冊發生失敗 ",
      {},
      {},
      false},
     "## 反註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"subscribe_index_data",
     kIndexKinds,
     {"subscribe_indexdata kind",
      " fineshed",
      "subscribe_indexdata -Exception ",
      "註冊發生失敗 ",
      {},
      {},
      true},
     "## 註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_index_data",
     kIndexKinds,
     {"unsubscribe_indexdata kind",
      " fineshed",
      "unsubscribe__indexdata -Exception ",
      "反註冊發生失敗 ",
      {},
      {},
      false},
     "## 反註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"subscribe_settle",
     kSettleKinds,
     {"subscribe_settle productid",
      " finished",
      "subscribe_settle -Exception ",
      "註冊發生失敗 ",
      {},
      {},
      true},
     "## 註冊收盤行情 (含結算價及未平倉合約數)\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_settle",
     kSettleKinds,
     {"unsubscribe_settle productid",
      " finished",
      "unsubscribe_settle -Exception ",
      "反註冊發生失敗 ",
      {},
      {},
      false},
     "## 反註冊收盤行情\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
};

// Each subscribe fills its first registry up to this number of the settings.
constexpr const char* kLimitSetting = "dqoute_max_reg_counts";

// Completes a copy of the row's operation and leaves the table untouched. For
// subscribe_trade_bid_offer, registries 0 to 3 become those of k020, k080, k022 and k082, and the
// limit names the registry of k020.
engine::Subscription operation(const engine::FeedSubscription& s) {
    engine::Subscription op = s.op;
    const KindList& kinds = kKindSets[s.what];
    // An unsubscribe keeps its default limit, since it adds nothing that could exceed one.
    if (op.add) op.limit = {kKinds[kinds[0]].registry, kLimitSetting};
    for (size_t i = 0; i < kinds.size() && kinds[i] != kKindCount; ++i)
        op.registries[i] = kKinds[kinds[i]].registry;
    return op;
}

// The frame of one kind for one product, as its subscribe sends it and the
// registration on connect sends it again; none for an X product the kind skips.
nb::object registration_frame(nb::handle self, nb::handle head, DataKind k, nb::handle productkind,
                              nb::handle id) {
    const KindRow& kind = kKinds[k];
    bool x = is_x_product(id);
    // The invalid object means "nothing to send" and is not an error; callers test is_valid()
    // before sending.
    if (x && kind.x_skipped) return nb::object();
    // An X product of a kind that has no X code still gets a frame, with the plain code and the
    // flag off.
    bool use_x = x && kind.x_code();
    return request_frame(self, head, use_x ? kind.x_code() : kind.code, productkind, id, use_x);
}

// Looked up on the module at call time, so a Python error from the lookup or the call surfaces
// here as an exception.
nb::object product_kind(nb::handle productid) {
    return module().attr("Common").attr("get_productkind")(productid);
}

// Shared body of the subscribe and unsubscribe methods. The engine receives the completed
// operation, the id to register and send_frames as a callback; product rows pass None as
// given_kind.
nb::tuple subscribe(nb::handle self, const engine::FeedSubscription& s, nb::handle given_kind,
                    nb::handle given_id) {
    HomeFeed& feed = feed_of(self);
    nb::object kind = py::text_as_given(given_kind), id = py::text_as_given(given_id);
    // Kind A with index B is shown as "A indexB", without a space before the index.
    std::string shown = takes_index(s) ? py::safe_str(kind) + " index" + py::safe_str(id) : py::safe_str(id);
    auto send_frames = [&](engine::RegistrationFrames& frames) {
        nb::object head = module().attr("QuoteSpec").attr(s.op.add ? "REG_ITEM" : "UNREG_ITEM");
        // An index frame carries the kind exactly as the caller gave it; for the other rows the
        // kind is derived from the product code.
        nb::object productkind = takes_index(s) ? nb::borrow(kind) : product_kind(id);
        for (DataKind k : kKindSets[s.what]) {
            if (k == kKindCount) break;
            nb::object frame = registration_frame(self, head, k, productkind, id);
            // A skipped kind does not stop the rest: the remaining kinds of the set still go out.
            if (frame.is_valid()) frames.send(frame);
        }
        // From here on only index rows matter. The dictionary changes after the frames were sent,
        // so a send that throws leaves it as it was. The contains() test before the deletion
        // matters because PyDict_DelItem sets a KeyError for a missing key, as when an index is
        // unsubscribed that was never subscribed.
        if (!takes_index(s)) return;
        // The kind the server was given, for the registration on the next connect.
        if (s.op.add)
            feed.index_kinds[id] = kind;
        else if (feed.index_kinds.contains(id))
            PyDict_DelItem(feed.index_kinds.ptr(), id.ptr());
    };
    const py::TextArgument product[] = {{"productid", id}};
    const py::TextArgument index[] = {{"kind", kind}, {"index", id}};
    // The two arrays differ in length and therefore in type; the explicit spans give both branches
    // of the conditional one type. The arrays are locals that outlive the call.
    return engine::run_subscription(self, module(), operation(s), id, shown, feed, send_frames,
                                    takes_index(s) ? std::span<const py::TextArgument>(index)
                                                   : std::span<const py::TextArgument>(product));
}

}  // namespace

// Walks the registries kind by kind in DataKind order, not code by code, and returns the error
// texts of the entries for which no frame could be built.
std::vector<std::string> register_again(nb::handle module, nb::handle self,
                                        engine::RegistrationFrames& frames) {
    HomeFeed& feed = feed_of(self);
    nb::object head = module.attr("QuoteSpec").attr("REG_ITEM");
    std::vector<std::string> bad_entries;
    for (size_t k = 0; k < kKindCount; ++k) {
        // PySequence_List makes a new list, so a registry that changes during the walk cannot
        // disturb the iteration.
        nb::list entries = nb::steal<nb::list>(PySequence_List(self.attr(kKinds[k].registry).ptr()));
        for (nb::handle id : entries) {
            nb::object frame;
            // One bad entry is reported and the others still go out.
            auto bad = py::guard([&] {
                // Only k060 needs the remembered kind. An index entry without one, for instance
                // after forget_subscriptions, falls back to the kind derived from its code.
                nb::object productkind =
                    k == k060 && feed.index_kinds.contains(id) ? feed.index_kinds[id] : product_kind(id);
                frame = registration_frame(self, head, DataKind(k), productkind, id);
            });
            // The error is tested first because a failed build and a skipped X product both leave
            // the frame invalid. Sending lies outside the guard, so an exception from send()
            // leaves the function instead of being listed as a bad entry.
            if (bad)
                bad_entries.push_back(bad->text);
            else if (frame.is_valid())
                frames.send(frame);
        }
    }
    return bad_entries;
}

// Clears only the remembered index kinds; the registries on the Python object are not touched
// here.
void forget_subscriptions(nb::handle self) { feed_of(self).index_kinds.clear(); }

void def_subscriptions(engine::ClientClass<HomeFeed>& cls) {
    const py::Annotated outcome{{"return", "Tuple[bool, str]"}};
    // The lambdas hold references to rows of kSubscriptions, which stay valid because the table is
    // static.
    for (const engine::FeedSubscription& s : kSubscriptions) {
        if (takes_index(s))
            cls.def(
                s.name,
                [&s](nb::handle self, nb::handle kind, nb::handle index) {
                    return subscribe(self, s, kind, index);
                },
                nb::arg("kind").none(), nb::arg("index").none(), s.doc, outcome);
        else
            cls.def(
                s.name,
                [&s](nb::handle self, nb::handle productid) {
                    // None fills the kind parameter, which subscribe() uses only for index rows.
                    return subscribe(self, s, nb::none(), productid);
                },
                nb::arg("productid").none(), s.doc, outcome);
    }
}

}  // namespace velmora::homefeed
