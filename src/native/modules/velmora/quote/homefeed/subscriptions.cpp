// Subscriptions of HomeFeed and their registration again on every connect.
#include <string>
#include <vector>

#include "engine/service_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::homefeed {

namespace {

// The kinds a subscribe registers, in the order of its frames (kKindCount: unused).
using KindList = std::array<DataKind, 4>;
constexpr KindList kinds(DataKind a, DataKind b = kKindCount, DataKind c = kKindCount,
                         DataKind d = kKindCount) {
    return {a, b, c, d};
}

struct SubscribeRow {
    const char* name;
    const char* tag;             // log lines: tag + entry + " begin" / end word
    const char* end_word;        // " finished" (or the operation's own spelling)
    const char* failure_prefix;  // report of a caught error
    const char* failure_text;    // outcome text of a caught error
    KindList kinds;              // a subscribe fills the first one's registry up to the limit
    bool add;
    bool index;  // takes (kind, index): the caller gives the product kind
    const char* doc;
};

const SubscribeRow kSubscriptions[] = {
    {"subscribe_trade_bid_offer", "subscribe_tradebidoffer productid", " finished",
     "subscribe_tradebidoffer -Exception ", "註冊發生失敗 ", kinds(k020, k080, k022, k082), true, false,
     "## 註冊成交價量及委託簿\n\n註冊成交、五檔委託簿、試撮成交及試撮委託簿。\n\n"
     "| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_trade_bid_offer", "unsubscribe_tradebidoffer productid", " finished",
     "unsubscribe_tradebidoffer -Exception ", "反註冊發生錯誤 ", kinds(k020, k080, k022, k082), false, false,
     "## 反註冊成交價量及委託簿\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_high_low", "subscribe_highlow productid", " finished", "subscribe_highlow -Exception ",
     "註冊發生失敗 ", kinds(k021), true, false,
     "## 註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_high_low", "unsubscribe_highlow productid", " finished", "unsubscribe_highlow -Exception ",
     "反註冊發生失敗 ", kinds(k021), false, false,
     "## 反註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_open", "subscribe_open productid", " finished", "subscribe_open -Exception ", "註冊發生失敗 ",
     kinds(k023), true, false,
     "## 註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_open", "unsubscribe_open productid", " finished", "unsubscribe_open -Exception ",
     "反註冊發生失敗 ", kinds(k023), false, false,
     "## 反註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"subscribe_index_data", "subscribe_indexdata kind", " fineshed", "subscribe_indexdata -Exception ",
     "註冊發生失敗 ", kinds(k060), true, true,
     "## 註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_index_data", "unsubscribe_indexdata kind", " fineshed",
     "unsubscribe__indexdata -Exception ", "反註冊發生失敗 ", kinds(k060), false, true,
     "## 反註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"subscribe_settle", "subscribe_settle productid", " finished", "subscribe_settle -Exception ",
     "註冊發生失敗 ", kinds(k072), true, false,
     "## 註冊收盤行情 (含結算價及未平倉合約數)\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_settle", "unsubscribe_settle productid", " finished", "unsubscribe_settle -Exception ",
     "反註冊發生失敗 ", kinds(k072), false, false,
     "## 反註冊收盤行情\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
};

// Each subscribe fills its first registry up to this number of the settings.
constexpr const char* kLimitSetting = "dqoute_max_reg_counts";

engine::Subscription operation(const SubscribeRow& s) {
    engine::Subscription op{s.tag, s.end_word, s.failure_prefix, s.failure_text, {}, {}, s.add};
    if (s.add) op.limit = {kKinds[s.kinds[0]].registry, kLimitSetting};
    for (size_t i = 0; i < s.kinds.size() && s.kinds[i] != kKindCount; ++i)
        op.registries[i] = kKinds[s.kinds[i]].registry;
    return op;
}

// The frame of one kind for one product, as its subscribe sends it and the
// registration on connect sends it again; none for an X product the kind skips.
nb::object registration_frame(nb::handle self, nb::handle head, DataKind k, nb::handle productkind,
                              nb::handle id) {
    const KindRow& kind = kKinds[k];
    bool x = is_x_product(id);
    if (x && kind.x_skipped) return nb::object();
    bool use_x = x && kind.x_code();
    return request_frame(self, head, use_x ? kind.x_code() : kind.code, productkind, id, use_x);
}

nb::object product_kind(nb::handle productid) {
    return module().attr("Common").attr("get_productkind")(productid);
}

nb::tuple subscribe(nb::handle self, const SubscribeRow& s, nb::handle kind, nb::handle id) {
    HomeFeed& feed = feed_of(self);
    std::string shown = s.index ? py::safe_str(kind) + " index" + py::safe_str(id) : py::safe_str(id);
    auto send_frames = [&] {
        nb::object head = module().attr("QuoteSpec").attr(s.add ? "REG_ITEM" : "UNREG_ITEM");
        nb::object productkind = s.index ? nb::borrow(kind) : product_kind(id);
        for (DataKind k : s.kinds) {
            if (k == kKindCount) break;
            nb::object frame = registration_frame(self, head, k, productkind, id);
            if (frame.is_valid()) engine::send_frame(self, frame);
        }
        if (!s.index) return;
        // The kind the server was given, for the registration on the next connect.
        if (s.add)
            feed.index_kinds[id] = kind;
        else if (feed.index_kinds.contains(id))
            PyDict_DelItem(feed.index_kinds.ptr(), id.ptr());
    };
    const engine::TextArgument texts[] = {{s.index ? "index" : "productid", id}};
    return engine::run_subscription(self, module(), operation(s), id, shown, feed.registration, send_frames,
                                    texts);
}

}  // namespace

std::vector<std::string> register_again(nb::handle module, nb::handle self) {
    HomeFeed& feed = feed_of(self);
    nb::object head = module.attr("QuoteSpec").attr("REG_ITEM");
    std::vector<std::string> bad_entries;
    for (size_t k = 0; k < kKindCount; ++k) {
        nb::list entries = nb::steal<nb::list>(PySequence_List(self.attr(kKinds[k].registry).ptr()));
        for (nb::handle id : entries) {
            nb::object frame;
            // One bad entry is reported and the others still go out.
            auto bad = py::guard([&] {
                nb::object productkind =
                    k == k060 && feed.index_kinds.contains(id) ? feed.index_kinds[id] : product_kind(id);
                frame = registration_frame(self, head, DataKind(k), productkind, id);
            });
            if (bad)
                bad_entries.push_back(bad->text);
            else if (frame.is_valid())
                engine::send_frame(self, frame);
        }
    }
    return bad_entries;
}

void forget_subscriptions(nb::handle self) { feed_of(self).index_kinds.clear(); }

void def_subscriptions(engine::ClientClass<HomeFeed>& cls) {
    const py::Annotated outcome{{"return", "Tuple[bool, str]"}};
    for (const SubscribeRow& s : kSubscriptions) {
        if (s.index)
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
                    return subscribe(self, s, nb::none(), productid);
                },
                nb::arg("productid").none(), s.doc, outcome);
    }
}

}  // namespace velmora::homefeed
