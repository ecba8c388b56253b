// Catalogue load at login, the catalogue getters and the contract queries.
#include "modules/velmora/velmora/facade.hpp"
#include "py/arguments.hpp"
#include "py/errors.hpp"
#include "py/web_reply.hpp"

namespace velmora::facade {

namespace {

// The process-wide tables live as class attributes named like their holder
// class (HomeProducts.HomeProducts); the holder is looked up at call time.
void replace_table(const char* holder, nb::handle table) { nb::setattr(lookup(holder), holder, table); }
// Hands out the dict itself and not a copy, so a caller that changes what a getter returned
// changes the table the whole process shares.
nb::object table(const char* holder) { return nb::getattr(lookup(holder), holder); }

// Picks the first value in the mapping's own iteration order. An empty mapping ends in
// StopIteration, so callers run this inside a guard, which turns it into an ordinary failure.
nb::object first_account(nb::handle settings) {
    nb::object accounts = settings.attr("accounts").attr("values")();
    nb::object iterator = py::owned(PyObject_GetIter(accounts.ptr()));
    PyObject* account = py::checked_result(PyIter_Next(iterator.ptr()), nullptr);
    // PyIter_Next returns a new reference, so it is stolen here; borrowing it would leak one count
    // per call.
    if (account) return nb::steal(account);
    py::raise_message(PyExc_StopIteration, nb::none());  // no account: an empty text
}

// "&actno=..." style query pairs after a route head, every value percent-encoded.
nb::str route(const char* head, std::initializer_list<std::pair<const char*, nb::handle>> query) {
    // The head carries its own "?", so only the pairs after the first need a leading "&". With
    // company "A" and actno "1234567", "/tickerinfo?" becomes
    // "/tickerinfo?brokerid=A&actno=1234567".
    nb::list parts;
    parts.append(nb::str(head));
    bool first = true;
    for (auto [key, value] : query) {
        if (!first) parts.append(nb::str("&"));
        parts.append(nb::str(key));
        parts.append(nb::str("="));
        parts.append(query_value(value));
        first = false;
    }
    return nb::steal<nb::str>(PyUnicode_Join(nb::str("").ptr(), parts.ptr()));
}

// All parameters travel in the path and the body is empty. The weblink attribute is None until one
// is set, and posting then raises, so callers need a guard around this.
nb::object post(const Facade& f, nb::handle path) { return f.get("weblink").attr("post")(path, ""); }

using KeyOf = nb::object (*)(nb::handle record);
nb::object key_by_kind_id(nb::handle r) { return r.attr("kind_id"); }
nb::object key_by_exchange(nb::handle r) { return r.attr("exchange"); }
// Joins both parts, as in "CBT|10Y", so the same symbol on two exchanges keeps two entries instead
// of one overwriting the other.
nb::object key_by_exchange_symbol(nb::handle r) {
    return r.attr("exchange") + nb::str("|") + r.attr("symbol");
}

struct CatalogueLoad {
    const char* prefix;  // report prefix
    // Serves twice in replace_table: as the name looked up in the module namespace and as the
    // attribute set on what is found, so both must be spelled alike.
    const char* holder;  // table holder class = table attribute
    const char* record;  // record class built from each element
    KeyOf key_of;
};

constexpr CatalogueLoad kHomeProducts{"_ini_products q41 -Exception ", "HomeProducts", "HomeProduct",
                                      key_by_kind_id};
constexpr CatalogueLoad kFarProducts{"_ini_products tickerinfo -Exception ", "FarProducts", "FarProduct",
                                     key_by_exchange_symbol};
constexpr CatalogueLoad kExchanges{"_ini_products exchange -Exception ", "EXCHANGES", "EXCHANGE",
                                   key_by_exchange};

// The session a catalogue load is for. Once a logout has ended it (or when
// there was none), the load stops where it is, as every call of an ended
// session does: the tables keep what they hold, and nothing is reported.
class LoadSession {
public:
    // Remembers the settings object present at the start. If that is None, live() is false from
    // the beginning and each step returns without posting.
    explicit LoadSession(const Facade& f) : f_(f), settings_(f.get("_usersettings")) {}
    // Compares by identity, not by value: another settings object put in place by a later login
    // ends this session too, even if it describes the same user.
    bool live() const { return !settings_.is_none() && f_.get("_usersettings").is(settings_); }

private:
    // Held by reference, so the Facade must outlive the session; ini_products declares it first
    // for that reason.
    const Facade& f_;
    nb::object settings_;
};

// One guarded catalogue step. The table is replaced only by a reply that
// decodes and builds completely, so a bad reload keeps the last good catalogue.
template <typename RouteOf>
void load(const Facade& f, const LoadSession& session, const CatalogueLoad& step, RouteOf&& route_of) {
    // Checked before route_of runs, because the route of the foreign products reads the accounts
    // from the settings, which a logout has set to None.
    if (!session.live()) return;
    // The route is built inside the guard as well, so a failure to find an account is handled like
    // a failed post.
    auto failure = py::guard([&] {
        nb::object reply = post(f, route_of());
        // A refused reply ends the step quietly: the table stays as it was and nothing is logged
        // or sent to on_error.
        if (!truthy(reply.attr("ok"))) return;
        nb::object make = lookup(step.record);
        // Built aside instead of clearing the current table, so a caller still holding the dict
        // from an earlier getter call keeps its full contents.
        nb::dict fresh;
        py::read_reply([&] {
            for (nb::handle element : reply_json(reply)) {
                nb::object record = make(element);
                // When two elements give the same key, the later one wins.
                fresh[step.key_of(record)] = record;
            }
        });
        replace_table(step.holder, fresh);
    });
    // Asks live() again, since a logout during the post can itself make the step fail, and that
    // failure is not worth telling the user.
    if (failure && session.live()) f.report(join({text(step.prefix), nb::str(failure->text.c_str())}));
}

// Runs the three loads one after another on the same session. A failure caught in one step does
// not stop the next, unless reporting it raises; a logout in between makes the remaining steps
// return at once.
void ini_products(nb::handle self) {
    Facade f(self);
    LoadSession session(f);
    load(f, session, kHomeProducts, [] { return text("/Q41"); });
    load(f, session, kFarProducts, [&] {
        // Reads the settings only when the step runs. With no account the step fails with an empty
        // text, so the report is the bare "_ini_products tickerinfo -Exception " prefix.
        nb::object account = first_account(f.get("_usersettings"));
        return route("/tickerinfo?",
                     {{"brokerid", account.attr("company")}, {"actno", account.attr("actno")}});
    });
    load(f, session, kExchanges, [] { return text("/exchange"); });
}

// Either foreign permission is enough. The login check has to come first, because the settings are
// None after a logout and reading a permission from them would raise.
bool foreign_allowed(const Facade& f) {
    if (!f.logged_in()) return false;
    nb::object settings = f.get("_usersettings");
    return truthy(settings.attr("auth_fardesk")) || truthy(settings.attr("auth_farfeed"));
}

// Answers None when logged out instead of raising. The tables outlive a logout, so this check is
// what hides them from a facade that is not logged in.
nb::object get_domestic_products(nb::handle self) {
    return Facade(self).logged_in() ? table("HomeProducts") : nb::none();
}
// Needs a foreign permission on top of the login; a user with domestic access only gets None, the
// same answer as when logged out.
nb::object get_foreign_products(nb::handle self) {
    return foreign_allowed(Facade(self)) ? table("FarProducts") : nb::none();
}
nb::object get_exchanges(nb::handle self) {
    return foreign_allowed(Facade(self)) ? table("EXCHANGES") : nb::none();
}

// The shared tail of both contract queries: one post, the records of the
// reply's array, or the failure inside the response record.
struct ContractQuery {
    const char* tag;                          // "get_domestic_contracts"
    const char* count_label;                  // " -HomeContractResponse "
    const char* record;                       // "HomeContract"
    // A pointer to the member, not the record type itself: the query constants exist before module
    // init fills the state, so the type is fetched through state() at each use.
    py::RecordType FacadeModule::* response;  // the result record type in the module state
};

// The values must follow the field order the response types are defined with: ok, error, data. On
// failure data is None, not an empty list.
nb::object failed(const ContractQuery& q, nb::handle error) {
    return (state().*q.response).make({nb::bool_(false), nb::borrow(error), nb::none()});
}

// Turns an exception from the body into a failed response and reports it to the log and on_error.
// Failures the body returns itself, such as a wrong type code, pass through unreported.
template <typename Body>
nb::object guarded_query(const Facade& f, const ContractQuery& q, Body&& body) {
    nb::object result;
    auto failure = py::guard([&] { result = body(); });
    if (!failure) return result;
    nb::str error(failure->text.c_str());
    // Stands outside the guard, so an exception raised while reporting reaches the caller of the
    // query.
    f.report(join({text(q.tag), text(" -Exception "), error}));
    return failed(q, error);
}

nb::object fetch_contracts(const Facade& f, const ContractQuery& q, nb::handle path) {
    nb::object reply = post(f, path);
    // A refusal by the server is logged but not sent to on_error; its message becomes the error
    // text of the response.
    if (!truthy(reply.attr("ok"))) {
        nb::object message = reply.attr("errormessage");
        f.log(join({text(q.tag), text(" -Exception "), message}));
        return failed(q, message);
    }
    nb::object make = lookup(q.record);
    // An element that cannot be built raises out of this function, and the partly filled list is
    // dropped: the caller gets a failed response, not some of the contracts.
    nb::list contracts;
    py::read_reply([&] {
        for (nb::handle element : reply_json(reply)) contracts.append(make(element));
    });
    // For three contracts the domestic query logs "get_domestic_contracts -HomeContractResponse
    // 3".
    f.log(join({text(q.tag), text(q.count_label), nb::int_(nb::len(contracts))}));
    return (state().*q.response).make({nb::bool_(true), text(""), contracts});
}

const ContractQuery kDomestic{"get_domestic_contracts", " -HomeContractResponse ", "HomeContract",
                              &FacadeModule::home_contract_response};
const ContractQuery kForeign{"get_foreign_contracts", " -TickerDealResponse ", "FarContract",
                             &FacadeModule::far_contract_response};

nb::object get_domestic_contracts(nb::handle self, nb::handle given_symbol, nb::handle given_type) {
    Facade f(self);
    // Done before the guard, so anything raised here goes to the caller as an exception and not
    // into a response.
    nb::object symbol = py::text_as_given(given_symbol), type = py::text_as_given(given_type);
    return guarded_query(f, kDomestic, [&]() -> nb::object {
        // The login is checked before the arguments, so a logged-out caller sees this message even
        // when the arguments are wrong too.
        if (!f.logged_in()) return failed(kDomestic, text("尚未登入"));
        const py::TextArgument texts[] = {{"symbol", symbol}, {"type", type}};
        if (auto wrong = py::wrong_text(texts)) return failed(kDomestic, text(wrong->c_str()));
        f.log(join({text("get_domestic_contracts -symbol "), symbol}));
        // At least three characters are required: "TX" is refused here without a post, "TXF" goes
        // on.
        if (nb::len(symbol) <= 2) return failed(kDomestic, text("請輸入正確商品代碼"));
        // The match is exact: "F" picks the futures route and "O" the options route, while "f" or
        // an empty text leaves head null and is refused below.
        const char* head = type.equal(text("F")) ? "/Q40MF?" : type.equal(text("O")) ? "/Q40M?" : nullptr;
        if (!head) return failed(kDomestic, text("請輸入正確類別"));
        // For "TXF" and "F" the path is "/Q40MF?kind_id=TXF".
        return fetch_contracts(f, kDomestic, route(head, {{"kind_id", symbol}}));
    });
}

// Unlike the domestic query, this one checks neither the symbol's length nor the type code; both
// go to the server as given.
nb::object get_foreign_contracts(nb::handle self, nb::handle given_exchange, nb::handle given_symbol,
                                 nb::handle given_type) {
    Facade f(self);
    nb::object exchange = py::text_as_given(given_exchange), symbol = py::text_as_given(given_symbol),
               type = py::text_as_given(given_type);
    return guarded_query(f, kForeign, [&]() -> nb::object {
        // Also protects the account lookup further down, which needs settings that are not None.
        if (!foreign_allowed(f)) return failed(kForeign, text("尚未登入或未有外期權限"));
        const py::TextArgument texts[] = {{"exchange", exchange}, {"symbol", symbol}, {"type", type}};
        if (auto wrong = py::wrong_text(texts)) return failed(kForeign, text(wrong->c_str()));
        f.log(join({text("get_foreign_contracts -exchange "), exchange, text(" symbol "), symbol,
                    text(" type "), type}));
        // With no account this raises inside the guard, so the caller gets a failed response with
        // an empty error text.
        nb::object account = first_account(f.get("_usersettings"));
        // For "CME", "NQ" and "F" the path ends in "&exchange=CME&symbol=NQ&type=F", after the
        // broker and account pairs.
        nb::str path = route("/tickerdeal?", {{"brokerid", account.attr("company")},
                                              {"actno", account.attr("actno")},
                                              {"exchange", exchange},
                                              {"symbol", symbol},
                                              {"type", type}});
        return fetch_contracts(f, kForeign, path);
    });
}

constexpr const char* kDomesticProductsDoc = R"(取得內期商品檔

##### 回傳值
| 型別 | 說明 |
|---|---|
| dict | 內期商品代碼對應 HomeProduct 的字典 |
| key: str | 商品代碼 |
| value: HomeProduct | 商品資料 |

##### 範例
```python
products = velmora.get_domestic_products()
# {'TXF': HomeProduct(kind_id='TXF', name='臺指', stock_id='', subtype='I', contract_size=200, strike_price_decimal_locator=0)}
```
)";

// The key format shown to users here is the one key_by_exchange_symbol builds; change both
// together.
constexpr const char* kForeignProductsDoc = R"(取得外期商品檔

##### 回傳值
| 型別 | 說明 |
|---|---|
| dict | 外期商品代碼對應 FarProduct 的字典 |
| key: str | 交易所|商品代碼 |
| value: FarProduct | 商品資料 |

##### 範例
```python
products = velmora.get_foreign_products()
# {'CBT|10Y': FarProduct(exchange='CBT', symbol='10Y', type='F', name='十年美債', shortname='10Y', country='USA', currency='USD')}
```
)";

constexpr const char* kExchangesDoc = R"(取得外期交易所

##### 回傳值
| 型別 | 說明 |
|---|---|
| dict | 外期交易所代碼對應 EXCHANGE 的字典 |
| key: str | 交易所代碼 |
| value: EXCHANGE | 交易所資料 |

##### 範例
```python
exchanges = velmora.get_exchanges()
# {'CME': EXCHANGE(exchange='CME', name='芝加哥商品交易所', country='USA', currency='USD', shortname='CME')}
```
)";

// The two type codes listed here are the ones get_domestic_contracts accepts; a new code needs a
// route there as well.
constexpr const char* kDomesticContractsDoc = R"(取得內期合約檔

##### 參數
| 參數 | 型別 | 說明 |
|---|---|---|
| symbol | str | 商品代碼 |
| type | str | 類別 F:期貨 O:選擇權 |

##### 回傳值 HomeContractResponse
| 欄位 | 型別 | 說明 |
|---|---|---|
| ok | bool | True 成功, False 失敗 |
| error | str | 錯誤訊息 |
| data | List[HomeContract] | 合約資料 |

##### 範例
```python
response = velmora.get_domestic_contracts("TXF", "F")
```
)";

constexpr const char* kForeignContractsDoc = R"(取得外期商品檔

##### 參數
| 參數 | 型別 | 說明 |
|---|---|---|
| exchange | str | 交易所 |
| symbol | str | 商品 |
| type | str | 類別 F:期貨 O:選擇權 |

##### 回傳值 FarContractResponse
| 欄位 | 型別 | 說明 |
|---|---|---|
| ok | bool | True 成功, False 失敗 |
| error | str | 錯誤訊息 |
| data | List[FarContract] | 合約資料 |

##### 範例
```python
response = velmora.get_foreign_contracts("CME", "NQ", "F")
```
)";

}  // namespace

void define_catalogue(nb::handle cls) {
    // Passes argument annotations and docstrings through unchanged, so each row below can carry as
    // many extras as its method needs.
    auto def = [&](const char* name, auto fn, const auto&... extra) {
        py::def_method(cls, name, fn, extra...);
    };
    def("_ini_products", ini_products);
    def("get_domestic_products", get_domestic_products, kDomesticProductsDoc);
    def("get_foreign_products", get_foreign_products, kForeignProductsDoc);
    def("get_exchanges", get_exchanges, kExchangesDoc);
    // The none() marks let None through nanobind's argument check, so it reaches the function's
    // own handling instead of failing in the binding.
    def("get_domestic_contracts", get_domestic_contracts, nb::arg("symbol").none(), nb::arg("type").none(),
        kDomesticContractsDoc);
    def("get_foreign_contracts", get_foreign_contracts, nb::arg("exchange").none(), nb::arg("symbol").none(),
        nb::arg("type").none(), kForeignContractsDoc);
}

}  // namespace velmora::facade
