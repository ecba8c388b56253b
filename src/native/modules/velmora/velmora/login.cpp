// Login: address test, log and web link, "/login", settings, permissions,
// certificate verification, catalogues, client start, version notice.
#include <nanobind/stl/string.h>

#include <string>
#include <vector>

#include "modules/velmora/velmora/facade.hpp"
#include "py/arguments.hpp"
#include "py/text.hpp"
#include "py/web_reply.hpp"

namespace velmora::facade {

namespace {

// Appended to the sign id to form the signed login text the server expects.
constexpr const char* kLoginSignSuffix = "LOGIN-SIGNATURE";
static_assert(std::char_traits<char>::length(kLoginSignSuffix) == 15);

constexpr const char* kBadAddress = "無效的URL，必須以http://或https://開頭";
constexpr const char* kAlreadyLoggedIn = "已經登入";
constexpr const char* kCertificateRefused = "登入簽驗檢查:憑證有誤!請檢查憑證! ";
constexpr const char* kUpdateNotice = "請更新使用目前版本";
constexpr const char* kLoggedOutDuringLogin = "登入期間已登出";

nb::object login_result(bool ok, nb::handle error) {
    return state().login_response.make({nb::bool_(ok), nb::borrow(error)});
}

// Secrets of one login call, masked out of every text it reports.
class Secrets {
public:
    Secrets(nb::handle password, nb::handle ca_password) {
        add(password);
        add(ca_password);
    }
    void add(nb::handle secret) {
        // Masking very short values would garble ordinary words of a message.
        if (PyUnicode_Check(secret.ptr()) && PyUnicode_GET_LENGTH(secret.ptr()) >= 4)
            values_.push_back(nb::borrow<nb::str>(secret));
    }
    nb::str mask(nb::str line) const {
        for (const nb::str& secret : values_) line = nb::str(line.attr("replace")(secret, "***"));
        return line;
    }

private:
    std::vector<nb::str> values_;
};

// Version texts as integer tuples: "1.2.10" is newer than "1.2.9". Nothing
// when a text is not dotted decimals.
std::optional<std::vector<long long>> version_numbers(nb::handle version) {
    if (!PyUnicode_Check(version.ptr())) return std::nullopt;
    std::string text = nb::cast<std::string>(version);
    std::vector<long long> numbers;
    size_t start = 0;
    while (true) {
        size_t end = text.find('.', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        numbers.push_back(std::stoll(piece));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return numbers;
}

bool is_older(nb::handle mine, nb::handle current) {
    auto a = version_numbers(mine), b = version_numbers(current);
    if (!a || !b) return false;  // an unreadable version never fails a login
    size_t n = std::max(a->size(), b->size());
    a->resize(n, 0);
    b->resize(n, 0);
    return *a < *b;
}

// Logins run one at a time in the process: a second caller waits (without the
// GIL), then meets the state the first one left, such as "already logged in".
class LoginTurn {
public:
    LoginTurn() { py::call_parking(state().login_turn.attr("acquire")); }
    ~LoginTurn() {
        PyObject* released = PyObject_CallMethod(state().login_turn.ptr(), "release", nullptr);
        if (released)
            Py_DECREF(released);
        else
            PyErr_Clear();
    }
    LoginTurn(const LoginTurn&) = delete;
    LoginTurn& operator=(const LoginTurn&) = delete;
};

class Login {
public:
    Login(Facade f, nb::handle url, nb::handle userid, nb::handle password, nb::handle ca_path,
          nb::handle ca_password)
        : f_(f),
          url_(py::text_as_given(url)),
          userid_(py::text_as_given(userid)),
          password_(py::text_as_given(password)),
          ca_path_(certificate_argument(ca_path)),
          ca_password_(certificate_argument(ca_password)),
          secrets_(password_, ca_password_) {}

    nb::object run() {
        // A logout under way is one step: the login comes after it. A thread
        // that logout may be waiting for cannot wait, and is logged out.
        bool after_logouts = wait_for_logouts(f_.self());
        LoginTurn turn;
        LoginWatch watch(f_.self());
        watch_ = &watch;
        if (!after_logouts) return refuse(text(kLoggedOutDuringLogin));
        nb::object result;
        std::optional<py::Failure> failure;
        try {
            failure = py::guard([&] { result = steps(); });
        } catch (...) {
            close_started_clients();  // an interrupt passes, but not with clients left running
            throw;
        }
        if (!failure) return result;
        // A step that failed because a logout ended the session under it
        // (it read settings the logout had cleared, or a client it closed).
        if (ended_by_logout()) return abandon();
        nb::str message = secrets_.mask(nb::str(failure->text.c_str()));
        log_close_failures(close_started_clients());
        f_.report(join({text("login -Exception "), message}));
        return login_result(false, message);
    }

private:
    // Clients started by a call that did not log in do not outlive it.
    std::vector<py::Failure> close_started_clients() {
        if (started_ == 0 || f_.logged_in()) return {};
        return close_clients(f_, started_);
    }

    // A logout began since this call did (it may have come before the
    // session was even set up), or a login from a callback replaced the
    // settings this call set.
    bool ended_by_logout() const {
        return watch_->logged_out() || (session_.is_valid() && !f_.get("_usersettings").is(session_));
    }

    // The session this call built was ended by a logout (or replaced by a
    // login called from a callback, whose session is left as it is).
    nb::object abandon() {
        if (f_.get("_usersettings").is_none()) log_close_failures(close_clients(f_, started_));
        return refuse(text(kLoggedOutDuringLogin));
    }

    void log_close_failures(const std::vector<py::Failure>& failures) const {
        for (const py::Failure& failure : failures)
            f_.log(secrets_.mask(join({text("login -Exception "), nb::str(failure.text.c_str())})));
    }

    nb::object refuse(nb::handle reason) {
        nb::str error = secrets_.mask(nb::str(reason));
        f_.report(join({text("login -"), error}));
        return login_result(false, error);
    }

    nb::object steps() {
        const py::TextArgument texts[] = {{"url", url_}, {"userid", userid_}, {"password", password_}};
        if (auto refusal = py::wrong_text(texts)) return refuse(nb::str(refusal->c_str()));
        if (!truthy(url_.attr("startswith")("http://")) && !truthy(url_.attr("startswith")("https://")))
            return refuse(text(kBadAddress));
        nb::str url_line = join(
            {text("login -url "), url_, text(" userid "), userid_, text(" version "), lookup("__version__")});
        // A live session keeps its log and link: the refusal goes to them.
        if (f_.logged_in()) {
            f_.log(url_line);
            return refuse(text(kAlreadyLoggedIn));
        }
        open_log();
        f_.log(url_line);
        open_link();

        nb::object error_texts = lookup("Error");
        if (userid_.equal(text(""))) return refuse(error_texts.attr("MSG001"));
        if (password_.equal(text(""))) return refuse(error_texts.attr("MSG002"));

        nb::object reply = post_login();
        if (!truthy(reply.attr("ok"))) return refuse(said_of_failed_login(reply));
        nb::object settings = py::read_reply([&] { return lookup("UserSettings")(reply_json(reply)); });
        // Nothing runs Python code between the check and the settings.
        if (ended_by_logout()) return abandon();
        f_.set("_usersettings", settings);
        session_ = settings;
        nb::setattr(settings, "url", root_);
        nb::setattr(settings, "ca_path", ca_path_);
        nb::setattr(settings, "ca_password", ca_password_);

        if (!has_a_permission(settings)) return refuse(error_texts.attr("MSG008"));
        nb::object checkmode = settings.attr("checkmode");
        if (checkmode.equal(text("1")) || checkmode.equal(text("2"))) {
            if (auto refusal = verify_certificate(settings)) return *refusal;
        }

        f_.get("_ini_products")();
        if (ended_by_logout()) return abandon();  // before any client starts
        hand_books_to(f_, settings.attr("userid"));
        install_and_start_clients(f_, started_);
        // A logout may have run meanwhile (a link callback may call it, and
        // neither side waits for the other): it ended this session, which
        // must not come back to life. No Python code runs between the check
        // and the flag, so no logout can slip in between them.
        if (ended_by_logout()) return abandon();
        f_.set("login_status_flag", nb::bool_(true));
        f_.set("test_mode", settings.attr("test_mode"));
        f_.log(text("login -OK"));
        if (is_older(lookup("__version__"), settings.attr("api_currenvesion"))) {
            f_.log(join({text("login -"), text(kUpdateNotice)}));
            return login_result(true, text(kUpdateNotice));
        }
        return login_result(true, text(""));
    }

    void open_log() {
        nb::object os = py::import("os");
        nb::object previous = f_.get("logger");
        f_.set("logger", lookup("BackgroundLogger")(join({os.attr("getcwd")(), text("/logs")}),
                                                    nb::arg("log_file_name") = "velmora.txt"));
        // The log of an earlier, unsuccessful call would otherwise keep its writer.
        if (truthy(previous)) previous.attr("close")();
    }

    void open_link() {
        root_ = join({url_, text("/QTRX_webapi")});
        f_.set("weblink", lookup("WebLink")(root_, ""));
    }

    nb::object post_login() {
        nb::object base64 = py::import("base64");
        nb::object encoded =
            base64.attr("b64encode")(password_.attr("encode")("utf-8")).attr("decode")("ascii");
        secrets_.add(encoded);
        nb::dict body;
        body["LoginIP"] = url_.attr("split")("//")[1];
        body["Userid"] = userid_;
        body["Password"] = encoded;
        body["Version"] = lookup("__version__");
        body["Platform"] = "Python";
        return f_.get("weblink").attr("post")("/login", body);
    }

    // "Timeout" alone tells neither what timed out nor where: a login whose
    // reply never came says so with the server's address and the wait.
    nb::object said_of_failed_login(nb::handle reply) const {
        nb::object message = reply.attr("errormessage");
        if (!message.equal(text("Timeout")) || !reply.attr("statuscode").equal(text(""))) return message;
        nb::object address =
            py::import("urllib.parse").attr("urlsplit")(url_).attr("netloc").attr("rpartition")("@")[2];
        return nb::str("Timeout: no reply from {} within {} s")
            .format(address, f_.get("weblink").attr("timeout"));
    }

    static bool has_a_permission(nb::handle settings) {
        for (const char* name : {"auth_homefeed", "auth_farfeed", "auth_homedesk", "auth_fardesk"})
            if (!settings.attr(name).equal(nb::bool_(false))) return true;
        return false;
    }

    std::optional<nb::object> verify_certificate(nb::handle settings) {
        nb::object signid = settings.attr("signid");
        nb::object signed_text = signid + text(kLoginSignSuffix);
        nb::object signature = lookup("Sign")().attr("sign")(signid, signed_text, ca_path_, ca_password_);
        if (!signature.attr("isok").equal(nb::bool_(true)))
            return refuse(join({text(kCertificateRefused), signature.attr("errormsg")}));
        nb::dict body;
        body["ori_data"] = py::url_quote(signed_text, "/");
        body["sign_data"] = py::url_quote(signature.attr("sign_data"), "/");
        nb::object reply = f_.get("weblink").attr("post")("/VA", body);
        if (reply.attr("ok").equal(nb::bool_(false)))
            return refuse(join({text(kCertificateRefused), reply.attr("errormessage")}));
        return std::nullopt;
    }

    Facade f_;
    // A certificate's path and password may be None (a login that signs
    // nothing); another kind than a text is refused when it is used.
    static nb::object certificate_argument(nb::handle value) {
        return value.is_none() ? nb::borrow(value) : py::text_as_given(value);
    }

    // Taken once as plain texts: no later comparison runs a caller's code.
    nb::object url_, userid_, password_, ca_path_, ca_password_;
    Secrets secrets_;
    nb::object root_;
    nb::object session_;                 // the settings of the session this call set up, once set
    const LoginWatch* watch_ = nullptr;  // tells whether a logout began meanwhile
    size_t started_ = 0;                 // client starts begun, in construction order
};

constexpr const char* kLoginDoc = R"(登入

##### 參數
| 參數 | 型別 | 說明 |
|---|---|---|
| url | str | 主機 |
| userid | str | 登入帳號 |
| password | str | 登入密碼 |
| ca_path | str | 憑證路徑 |
| ca_password | str | 憑證密碼 |

##### 回傳值 LoginResponse
| 型別 | 說明 |
|---|---|
| bool | True 成功, False 失敗 |
| str | 錯誤訊息 |

##### 範例
```python
velmora = Velmora()
response = velmora.login("https://api.example.com", "登入帳號", "登入密碼", "憑證路徑", "憑證密碼")
# 憑證路徑可以是絕對路徑或相對路徑，必須是.pfx檔案
# 憑證密碼是憑證的密碼
# 登入成功後，會返回 LoginResponse(ok=True, error='')，失敗則返回 LoginResponse(ok=False, error='錯誤訊息')
```
)";

}  // namespace

void define_login(nb::handle cls) {
    auto login = [](nb::handle self, nb::handle url, nb::handle userid, nb::handle password,
                    nb::handle ca_path, nb::handle ca_password) {
        return Login(Facade(self), url, userid, password, ca_path, ca_password).run();
    };
    py::def_method(cls, "login", login, nb::arg("url").none(), nb::arg("userid").none(),
                   nb::arg("password").none(), nb::arg("ca_path").none(), nb::arg("ca_password").none(),
                   kLoginDoc);
}

}  // namespace velmora::facade
