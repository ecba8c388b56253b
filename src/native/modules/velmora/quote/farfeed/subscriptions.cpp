// Contract subscriptions of FarFeed and their registration again on every connect.
#include <string>
#include <vector>

#include "engine/feed_tables.hpp"
#include "engine/service_client.hpp"
#include "engine/subscription.hpp"
#include "modules/velmora/quote/farfeed/feed.hpp"
#include "py/guard.hpp"

namespace velmora::farfeed {

namespace {

// The help text after each operation's title.
#define FAR_SUBSCRIPTION_DOC                                                                             \
    "\n\n##### 參數\n\n| 參數 | 型別 | 說明 |\n|---|---|---|\n| exchange | str | 交易所 |\n"             \
    "| symbol | str | 商品代號 |\n| ym | str | 年月 |\n| cp | str | CP |\n| strike | str | 履約價 |\n\n" \
    "##### 回傳值 Tuple[bool, str]\n\n| 型別 | 說明 |\n|---|---|\n| bool | 是否成功 |\n| str | 錯誤訊息 |\n"

// Both register contracts, in the registry `subscribes`.
constexpr size_t kContracts = 0;

// One row per operation; subscribe() serves both and tells them apart by the single flag, true for
// adding and false for removing. def_subscription keeps a reference to its row, so the table must
// stay in static storage.
const engine::FeedSubscription kSubscriptions[] = {
    {"subscribe",
     kContracts,
     {"subscribe exchange",
      " finished",
      "subscribe_tradebidoffer -Exception ",
      "註冊商品發生失敗 ",
      {"subscribes", "fqoute_max_reg_counts"},
      {"subscribes"},
      true,
      "begin"},
     " 註冊" FAR_SUBSCRIPTION_DOC},
    {"unsubscribe",
     kContracts,
     {"unsubscribe_ exchange",
      " finished",
      "unsubscribe_tradebidoffer -Exception ",
      "反註冊發生失敗 ",
      {nullptr, nullptr},
      {"subscribes"},
      false,
      "begin"},
     " 反註冊" FAR_SUBSCRIPTION_DOC},
};

#undef FAR_SUBSCRIPTION_DOC

// Shared body of both operations. It prepares the registry entry, the log text, the frame sender
// and an optional product check, then leaves their order and the (bool, str) answer to
// run_subscription.
nb::tuple subscribe(nb::handle self, const engine::FeedSubscription& s, const ContractArgs& c) {
    // The text begins with the bare exchange value because each operation's title already ends in
    // the word "exchange".
    std::string shown = py::safe_str(c.exchange) + " symbol" + py::safe_str(c.symbol) + " ym" +
                        py::safe_str(c.ym) + " cp" + py::safe_str(c.cp) + " strike" + py::safe_str(c.strike);
    // Strike before cp, as the contract declares them; both display values 0.
    nb::object entry = module().attr("FContract")(c.exchange, c.symbol, c.ym, c.strike, c.cp, 0, 0);
    // QuoteSpec's head of its frame.
    const char* head = s.op.add ? "FREG_ITEM" : "FUNREG_ITEM";
    // The frame is built when run_subscription calls this, not here, so an error from QuoteSpec
    // arises inside that call. Captures are by reference, so the sender must not be kept after
    // subscribe() returns.
    auto send = [&](engine::RegistrationFrames& frames) { frames.send(contract_frame(self, head, c)); };
    engine::SubscriptionCheck known_product;
    if (s.op.add)
        known_product = [&]() -> std::optional<nb::object> {
            // Set for adding only; removal passes an empty check, so an entry can be taken out
            // without asking check_symbol. Returned text is the refusal, and nullopt lets the
            // registration go on.
            nb::object known = module().attr("Common").attr("check_symbol")(c.exchange, c.symbol);
            if (engine::equals_false(known)) return engine::text("商品不存在");
            return std::nullopt;
        };
    FarFeed& feed = *nb::inst_ptr<FarFeed>(self);
    return engine::run_subscription(self, module(), s.op, entry, shown, feed, send, contract_texts(c),
                                    known_product);
}

// Binds one table row as a Python method. The lambda holds the row by reference, so a temporary or
// local row would dangle.
void def_subscription(engine::ClientClass<FarFeed>& cls, const engine::FeedSubscription& s) {
    cls.def(
        s.name,
        [&s](nb::handle self, nb::handle exchange, nb::handle symbol, nb::handle ym, nb::handle cp,
             nb::handle strike) {
            // The OwnContract temporary lives until the end of this full expression, which covers
            // the whole subscribe() call.
            return subscribe(self, s, OwnContract({exchange, symbol, ym, cp, strike}));
        },
        nb::arg("exchange").none(), nb::arg("symbol").none(), nb::arg("ym").none(), nb::arg("cp").none(),
        nb::arg("strike").none(), s.doc,
        py::Annotated{{"exchange", "str"},
                      {"symbol", "str"},
                      {"ym", "str"},
                      {"cp", "str"},
                      {"strike", "str"},
                      {"return", "Tuple[bool, str]"}});
}

}  // namespace

// Both subscribe() and register_again() build frames here, so a reconnect repeats the same layout.
// Here cp goes before strike, the reverse of the FContract constructor. The user id is read from
// the settings at each call.
nb::object contract_frame(nb::handle self, const char* head, const ContractArgs& c) {
    nb::object quote_spec = module().attr("QuoteSpec");
    nb::object userid = self.attr("_usersettings").attr("userid");
    return quote_spec.attr("farrecs")(userid, quote_spec.attr(head), "PT", c.exchange, c.symbol, c.ym, c.cp,
                                      c.strike);
}

std::vector<std::string> register_again(nb::handle, nb::handle self, engine::RegistrationFrames& frames) {
    // Iterates over a copy, so a change to `subscribes` during the loop cannot shift or skip
    // entries.
    nb::list entries = nb::steal<nb::list>(PySequence_List(self.attr("subscribes").ptr()));
    std::vector<std::string> bad_entries;
    for (nb::handle c : entries) {
        nb::object frame;
        // One bad entry is reported and the others still go out.
        auto bad = py::guard([&] {
            // The attribute is spelled `exchage` because that is the name FContract declares. An
            // entry lacking one of these attributes raises inside the guard and is only reported.
            nb::object exchange = c.attr("exchage"), symbol = c.attr("symbol"), ym = c.attr("ym"),
                       cp = c.attr("cp"), strike = c.attr("strike");
            frame = contract_frame(self, "FREG_ITEM", {exchange, symbol, ym, cp, strike});
        });
        // On failure `frame` is still null and must not be sent. Sending happens outside the
        // guard, so an exception from send() ends the loop instead of becoming a report.
        if (bad)
            bad_entries.push_back(bad->text);
        else
            frames.send(frame);
    }
    return bad_entries;
}

void def_subscriptions(engine::ClientClass<FarFeed>& cls) {
    cls.def("get_subscribe", &engine::get_subscribe,
            " 查詢已註冊商品 \n\n##### 回傳值 List[FContract]\n\n| 型別 | 說明 |\n|---|---|\n"
            "| List[FContract] | 已註冊的商品 |\n\n##### "
            "範例\n\n```python\nvelmora.farfeed.get_subscribe()\n```\n");
    // The loop variable must be a reference into kSubscriptions; a copy would be gone by the time
    // Python calls the method.
    for (const engine::FeedSubscription& s : kSubscriptions) def_subscription(cls, s);
}

}  // namespace velmora::farfeed
