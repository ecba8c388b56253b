// Subscriptions of HomeFeed and their registration again on every connect.
#include <string>
#include <vector>

#include "engine/service_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/homefeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::homefeed {

namespace {

struct SubscribeSpec {
    const char* name;
    engine::Subscription op;
    std::array<const char*, 4> codes;    // frames of any other product, in order
    std::array<const char*, 2> x_codes;  // frames of an X product (none: the same plain frames)
    bool index;                          // takes (kind, index): the caller gives the product kind
    const char* doc;
};

// Each subscribe fills its first registry up to this number of the settings.
constexpr engine::RegistryLimit limited(const char* registry) { return {registry, "dqoute_max_reg_counts"}; }
constexpr engine::RegistryLimit kNoLimit{nullptr, nullptr};

constexpr const char* kTradeKinds[] = {"i020_subscribes", "i080_subscribes", "i022_subscribes",
                                       "i082_subscribes"};

const SubscribeSpec kSubscriptions[] = {
    {"subscribe_trade_bid_offer",
     {"subscribe_tradebidoffer productid",
      " finished",
      "subscribe_tradebidoffer -Exception ",
      "註冊發生失敗 ",
      limited("i020_subscribes"),
      {kTradeKinds[0], kTradeKinds[1], kTradeKinds[2], kTradeKinds[3]},
      true},
     {"20", "80", "22", "82"},
     {"X020", "X080"},
     false,
     "## 註冊成交價量及委託簿\n\n註冊成交、五檔委託簿、試撮成交及試撮委託簿。\n\n"
     "| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_trade_bid_offer",
     {"unsubscribe_tradebidoffer productid",
      " finished",
      "unsubscribe_tradebidoffer -Exception ",
      "反註冊發生錯誤 ",
      kNoLimit,
      {kTradeKinds[0], kTradeKinds[1], kTradeKinds[2], kTradeKinds[3]},
      false},
     {"20", "80", "22", "82"},
     {"X020", "X080"},
     false,
     "## 反註冊成交價量及委託簿\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_high_low",
     {"subscribe_highlow productid",
      " finished",
      "subscribe_highlow -Exception ",
      "註冊發生失敗 ",
      limited("i021_subscribes"),
      {"i021_subscribes"},
      true},
     {"21"},
     {"X021"},
     false,
     "## 註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_high_low",
     {"unsubscribe_highlow productid",
      " finished",
      "unsubscribe_highlow -Exception ",
      "反註冊發生失敗 ",
      kNoLimit,
      {"i021_subscribes"},
      false},
     {"21"},
     {"X021"},
     false,
     "## 反註冊最高最低價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, "
     "訊息)。"},
    {"subscribe_open",
     {"subscribe_open productid",
      " finished",
      "subscribe_open -Exception ",
      "註冊發生失敗 ",
      limited("i023_subscribes"),
      {"i023_subscribes"},
      true},
     {"23"},
     {},
     false,
     "## 註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"unsubscribe_open",
     {"unsubscribe_open productid",
      " finished",
      "unsubscribe_open -Exception ",
      "反註冊發生失敗 ",
      kNoLimit,
      {"i023_subscribes"},
      false},
     {"23"},
     {},
     false,
     "## 反註冊開盤價\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
    {"subscribe_index_data",
     {"subscribe_indexdata kind",
      " fineshed",
      "subscribe_indexdata -Exception ",
      "註冊發生失敗 ",
      limited("i060_subscribes"),
      {"i060_subscribes"},
      true},
     {"60"},
     {"X060"},
     true,
     "## 註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_index_data",
     {"unsubscribe_indexdata kind",
      " fineshed",
      "unsubscribe__indexdata -Exception ",
      "反註冊發生失敗 ",
      kNoLimit,
      {"i060_subscribes"},
      false},
     {"60"},
     {"X060"},
     true,
     "## 反註冊現貨指數\n\n| 參數 | 說明 |\n|---|---|\n| kind | 商品類別 |\n| index | 指數代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"subscribe_settle",
     {"subscribe_settle productid",
      " finished",
      "subscribe_settle -Exception ",
      "註冊發生失敗 ",
      limited("i072_subscribes"),
      {"i072_subscribes"},
      true},
     {"72"},
     {},
     false,
     "## 註冊收盤行情 (含結算價及未平倉合約數)\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n"
     "回傳 (成功與否, 訊息)。"},
    {"unsubscribe_settle",
     {"unsubscribe_settle productid",
      " finished",
      "unsubscribe_settle -Exception ",
      "反註冊發生失敗 ",
      kNoLimit,
      {"i072_subscribes"},
      false},
     {"72"},
     {},
     false,
     "## 反註冊收盤行情\n\n| 參數 | 說明 |\n|---|---|\n| productid | 商品代碼 |\n\n回傳 (成功與否, 訊息)。"},
};

nb::object product_kind(nb::handle productid) {
    return module().attr("Common").attr("get_productkind")(productid);
}

nb::tuple subscribe(nb::handle self, const SubscribeSpec& s, nb::handle kind, nb::handle id) {
    HomeFeed& feed = feed_of(self);
    std::string shown = s.index ? py::safe_str(kind) + " index" + py::safe_str(id) : py::safe_str(id);
    auto send_frames = [&] {
        nb::object quote_spec = module().attr("QuoteSpec");
        nb::object head = quote_spec.attr(s.op.add ? "REG_ITEM" : "UNREG_ITEM");
        nb::object productkind = s.index ? nb::borrow(kind) : product_kind(id);
        bool x = s.x_codes[0] && is_x_product(id);
        for (const char* code :
             x ? std::span<const char* const>(s.x_codes) : std::span<const char* const>(s.codes))
            if (code) engine::send_frame(self, request_frame(self, head, code, productkind, id, x));
        if (!s.index) return;
        // The kind the server was given, for the registration on the next connect.
        if (s.op.add)
            feed.index_kinds[id] = kind;
        else if (feed.index_kinds.contains(id))
            PyDict_DelItem(feed.index_kinds.ptr(), id.ptr());
    };
    return engine::run_subscription(self, module(), s.op, id, shown, feed.registration, send_frames);
}

// What the registration on connect sends for each registry, mirroring what
// the subscribe calls sent: X products with their X codes where the kind
// has one, not at all where their subscribe sent no frame of the kind.
struct Reregistration {
    Kind kind;
    bool skip_x;  // the kind's subscribe sends no frame for X products
};

constexpr Reregistration kReregistrations[] = {
    {k020, false}, {k021, false}, {k022, true}, {k023, false},
    {k060, false}, {k080, false}, {k082, true}, {k072, false},
};

}  // namespace

std::vector<std::string> register_again(nb::handle module, nb::handle self) {
    HomeFeed& feed = feed_of(self);
    nb::object head = module.attr("QuoteSpec").attr("REG_ITEM");
    std::vector<std::string> bad_entries;
    for (const Reregistration& r : kReregistrations) {
        const KindNames& names = kKinds[r.kind];
        nb::list entries = nb::steal<nb::list>(PySequence_List(self.attr(names.registry).ptr()));
        for (nb::handle id : entries) {
            nb::object frame;
            // One bad entry is reported and the others still go out.
            auto bad = py::guard([&] {
                nb::object kind =
                    r.kind == k060 && feed.index_kinds.contains(id) ? feed.index_kinds[id] : product_kind(id);
                bool x = is_x_product(id);
                if (x && r.skip_x) return;
                bool use_x = x && names.x_code;
                frame = request_frame(self, head, use_x ? names.x_code : names.code, kind, id, use_x);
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
    for (const SubscribeSpec& s : kSubscriptions) {
        if (s.index)
            cls.def(
                s.name,
                [&s](nb::handle self, nb::handle kind, nb::handle index) {
                    return subscribe(self, s, kind, index);
                },
                nb::arg("kind"), nb::arg("index"), s.doc);
        else
            cls.def(
                s.name,
                [&s](nb::handle self, nb::handle productid) {
                    return subscribe(self, s, nb::none(), productid);
                },
                nb::arg("productid"), s.doc);
    }
}

}  // namespace velmora::homefeed
