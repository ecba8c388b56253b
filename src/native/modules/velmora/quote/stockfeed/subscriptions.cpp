// Subscriptions of StockFeed and their registration again on every connect.
//
// The registry `subscribes` keeps bare codes, as users read it, while the
// server must hear each code again with the request codes of the kinds it
// was subscribed with. So the client also keeps, per code, the kinds it
// holds: a code withdrawn for one kind is still registered for the others.
#include <string>
#include <vector>

#include "engine/feed_tables.hpp"
#include "engine/service_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/stockfeed/feed.hpp"
#include "py/errors.hpp"
#include "py/guard.hpp"

namespace velmora::stockfeed {

namespace {

// What a subscription asks the server for: its request codes, in order.
enum SubscriptionKind : int { kStock, kOtc, kIndex, kOtcIndex };

constexpr std::array<const char*, 3> kTransCodes[] = {
    {"Data01", "Data06", "Data12"},
    {"OTC_Data01", "OTC_Data06", "OTC_Data11"},
    {"Data10"},
    {"OTC_Data12"},
};

constexpr engine::RegistryLimit kNoLimit{nullptr, nullptr};

// Indices a user may register (the operations send any code unchanged).
#define LISTED_INDICES                                                                                      \
    "\n\n| 指數代碼 | 名稱 |\n|---|---|\n| IX0001 | 臺股指數 |\n| TW50 | 臺灣50指數 |\n| TWMC | |\n"        \
    "| TWIT | |\n| TWEI | |\n| TWDP | |\n| EMP99 | |\n| CG100 | |\n| FRMSA | |\n| HC100 | |\n| EDRL2 | |\n" \
    "| EDRIN | |\n| TTDRL2 | |\n| TTDRIN | |\n| SC300 | |\n| FDRL2 | |\n| FDRIN | |\n| DVA150 | |\n"        \
    "| DVA100 | |\n| BC30 | |\n| INE30 | |\n| ITE30 | |\n| LV30 | |\n| LB100 | |\n| BC30-1 | |\n"           \
    "| SMC50 | |\n| SAM50 | |\n| F4GTTE | |\n| IR0091 | |\n| IR0095 | |\n| IR0112 | |\n| IR0113 | |\n"      \
    "| IR0114 | |\n| IR0115 | |\n| IR0116 | |\n| IR0117 | |\n| IX0103 | 臺灣生技指數 |\n| IX0104 | |\n"     \
    "| IX0106 | |\n| IX0107 | |\n| IX0108 | 臺灣中小型公司治理指數 |\n| IX0109 | 臺灣IPO指數 |\n"           \
    "| IX0110 | |\n| IX0114 | 中小型300指數 |"
#define OTC_INDICES                                                                                     \
    "\n\n| 名稱 | 指數代碼 |\n|---|---|\n| 櫃買指數 | IX0043 |\n| 富櫃五十指數 | GTSM50 |\n"            \
    "| 指標公債指數 | TWTBI |\n| 線上遊戲業指數 | GAME |\n| 高殖利率指數 | GTHD |\n| 勞工就業88指數 | " \
    "EMP88 "                                                                                            \
    "|\n"                                                                                               \
    "| 櫃買薪酬指數 | GTCI |\n| 櫃買公司治理指數 | TPCGI |\n| 富櫃200報酬指數 | IR0118 |\n"             \
    "| 臺灣生技指數 | IX0103 |\n| 臺灣中小型公司治理指數 | IX0108 |\n| 臺灣IPO指數 | IX0109 |\n"        \
    "| 富櫃200指數 | IX0118 |"

// The log and report texts: the begin and finished lines share their tag.
#define SUBSCRIPTION(tag, prefix, failure, add) \
    {tag, " finished", prefix " -Exception ", failure, kNoLimit, {"subscribes"}, add}

// Help text: title, what the item is, the code of the example, the index table.
#define SUBSCRIPTION_DOC(name, title, item, example, indices)                                              \
    "## " title "\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n| item | str | " item                          \
    " |\n\n| 回傳 | 型別 | 說明 |\n|---|---|---|\n| [0] | bool | 是否成功 |\n| [1] | str | 錯誤訊息 |\n\n" \
    "```python\nok, error = stockfeed." name "(\"" example "\")\n```" indices

// What a row registers is its kind's request codes.
const engine::FeedSubscription kSubscriptions[] = {
    {"sub_stock", kStock, SUBSCRIPTION("sub_stock item", "sub_stock", "註冊發生失敗 ", true),
     SUBSCRIPTION_DOC("sub_stock", "註冊股票行情", "股票代碼", "2330", "")},
    {"unsub_stock", kStock, SUBSCRIPTION("unsub_stock  item", "unsub_stock", "反註冊發生失敗 ", false),
     SUBSCRIPTION_DOC("unsub_stock", "反註冊", "股票代碼", "2330", "")},
    {"sub_otc", kOtc, SUBSCRIPTION("sub_otc item", "sub_otc", "註冊發生失敗 ", true),
     SUBSCRIPTION_DOC("sub_otc", "註冊otc行情", "股票代碼", "5483", "")},
    {"unsub_otc", kOtc, SUBSCRIPTION("unsub_otc  item", "unsub_otc", "反註冊發生失敗 ", false),
     SUBSCRIPTION_DOC("unsub_otc", "反註冊", "股票代碼", "5483", "")},
    {"sub_index", kIndex, SUBSCRIPTION("subscribe item", "subscribe", "註冊商品發生失敗 ", true),
     SUBSCRIPTION_DOC("sub_index", "註冊指數資訊", "指數代碼", "IX0001", LISTED_INDICES)},
    {"unsub_index", kIndex, SUBSCRIPTION("unsub_index item", "unsub_index", "反註冊指數發生失敗 ", false),
     SUBSCRIPTION_DOC("unsub_index", "反註冊指數資訊", "指數代碼", "IX0001", LISTED_INDICES)},
    {"sub_otc_index", kOtcIndex, SUBSCRIPTION("subscribe item", "subscribe", "註冊商品發生失敗 ", true),
     SUBSCRIPTION_DOC("sub_otc_index", "註冊櫃買指數資訊", "指數代碼", "IX0043", OTC_INDICES)},
    {"unsub_otc_index", kOtcIndex,
     SUBSCRIPTION("unsub_otc_index item", "unsub_otc_index", "反註冊櫃買發生失敗 ", false),
     SUBSCRIPTION_DOC("unsub_otc_index", "反註冊櫃買指數資訊", "指數代碼", "IX0043", OTC_INDICES)},
};

#undef SUBSCRIPTION_DOC
#undef SUBSCRIPTION
#undef OTC_INDICES
#undef LISTED_INDICES

constexpr const char* kGetSubscribeDoc =
    "## 查詢已註冊商品\n\n| 回傳 | 型別 | 說明 |\n|---|---|---|\n| list | list[str] | 註冊商品清單 |";

// The request frames of one subscription of `kind`.
std::vector<nb::object> frames_of(nb::handle self, const char* head, SubscriptionKind kind, nb::handle item) {
    std::vector<nb::object> frames;
    for (const char* transcode : kTransCodes[kind])
        if (transcode) frames.push_back(request_frame(self, head, transcode, item));
    return frames;
}

// Notes that `item` now holds (or no longer holds) `kind`.
void note_kind(nb::dict& kinds, nb::handle item, SubscriptionKind kind, bool add) {
    nb::object held = kinds.contains(item) ? nb::object(kinds[item]) : nb::object(nb::list());
    nb::int_ k(static_cast<int>(kind));
    int present = py::status(PySequence_Contains(held.ptr(), k.ptr()));
    if (add && !present) held.attr("append")(k);
    if (!add && present) held.attr("remove")(k);
    if (nb::len(held) > 0)
        kinds[item] = held;
    else if (kinds.contains(item))
        nb::del(kinds[item]);
}

nb::tuple subscribe(nb::handle self, const engine::FeedSubscription& s, nb::handle item) {
    StockFeed& feed = feed_of(self);
    auto send = [&](engine::RegistrationFrames& frames) {
        // Each frame is built as the one before it has gone out.
        for (const char* transcode : kTransCodes[s.what])
            if (transcode)
                frames.send(request_frame(self, s.op.add ? "REG_ITEM" : "UNREG_ITEM", transcode, item));
        note_kind(feed.kinds, item, SubscriptionKind(s.what), s.op.add);
    };
    const py::TextArgument texts[] = {{"item", item}};
    return engine::run_subscription(self, module(), s.op, item, py::safe_str(item), feed, send, texts);
}

}  // namespace

std::vector<std::string> register_again(nb::handle, nb::handle self, engine::RegistrationFrames& frames) {
    StockFeed& feed = feed_of(self);
    std::vector<std::string> bad_entries;
    // Copies: sending lets other threads run.
    nb::object codes = py::owned(PyDict_Keys(feed.kinds.ptr()));
    for (nb::handle code : codes) {
        nb::object held = py::owned(PySequence_List(feed.kinds[code].ptr()));
        for (nb::handle kind : held) {
            std::vector<nb::object> built;
            // One bad entry is reported and the others still go out.
            auto bad = py::guard(
                [&] { built = frames_of(self, "REG_ITEM", SubscriptionKind(nb::cast<int>(kind)), code); });
            if (bad) bad_entries.push_back(bad->text);
            for (const nb::object& frame : built) frames.send(frame);
        }
    }
    return bad_entries;
}

void forget_subscriptions(nb::handle self) { feed_of(self).kinds.clear(); }

void def_get_subscribe(engine::ClientClass<StockFeed>& cls) {
    cls.def("get_subscribe", &engine::get_subscribe, kGetSubscribeDoc);
}

void def_subscriptions(engine::ClientClass<StockFeed>& cls) {
    for (const engine::FeedSubscription& s : kSubscriptions)
        cls.def(
            s.name,
            [&s](nb::handle self, nb::handle item) { return subscribe(self, s, py::text_as_given(item)); },
            nb::arg("item").none(), s.doc);
}

}  // namespace velmora::stockfeed
