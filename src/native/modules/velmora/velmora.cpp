// The facade module: where a user's script enters the package. `Velmora`
// logs in, loads the catalogues, runs the seven service clients and logs out.
#include <nanobind/stl/string.h>

#include <string>

#include "py/leak_report.hpp"
#include "py/star_import.hpp"
#include "velmora/facade.hpp"

namespace py = velmora::py;
namespace facade = velmora::facade;

namespace {

// What the module takes from others, in order. A client module that is not
// part of this build is skipped (its client stays None); any other failing
// import fails the facade.
struct Import {
    const char* module;
    const char* name;  // nullptr: every public name
    bool client_side = false;
};

constexpr Import kImports[] = {
    {"velmora.core.streamlink", nullptr},
    {"velmora.core.framespec", nullptr},
    {"velmora.core.logger", nullptr},
    {"velmora.core.sign", nullptr},
    {"velmora.account.homebook", nullptr, true},
    {"velmora.account.farbook", nullptr, true},
    {"velmora.quote.homefeed", "HomeFeed", true},
    {"velmora.quote.farfeed", "FarFeed", true},
    {"velmora.quote.stockfeed", "StockFeed", true},
    {"velmora.quote.farrecs", "FTickDataTrade", true},
    {"velmora.quote.homerecs", "DTickDataTrade", true},
    {"velmora.trade.homedesk", nullptr, true},
    {"velmora.trade.fardesk", nullptr, true},
    {"velmora.product.homeproduct", nullptr},
    {"velmora.product.homecontract", nullptr},
    {"velmora.product.farproduct", nullptr},
    {"velmora.product.exchange", nullptr},
    {"velmora.product.farcontract", nullptr},
    {"velmora", "__version__"},
    {"typing", "List"},
    // Reached through the client modules when they are all present; named
    // here so the facade stands without them.
    {"velmora.core.weblink", "WebLink"},
    {"velmora.core.error", "Error"},
    {"dataclasses", "dataclass"},
};

// True when the missing module is `module` itself or a package holding it,
// not something `module` failed to import.
bool is_missing_module(const nb::python_error& e, const char* module) {
    if (!e.matches(PyExc_ModuleNotFoundError)) return false;
    nb::object name = nb::getattr(e.value(), "name", nb::none());
    if (!PyUnicode_Check(name.ptr())) return false;
    std::string missing = nb::cast<std::string>(name), wanted = module;
    return wanted == missing || wanted.starts_with(missing + ".");
}

void import_all(nb::module_ m) {
    for (const Import& row : kImports) {
        try {
            if (!row.name) {
                py::star_import(m, row.module);
            } else {
                m.attr(row.name) = py::import(row.module).attr(row.name);
            }
        } catch (nb::python_error& e) {
            if (!row.client_side || !is_missing_module(e, row.module)) throw;
        }
    }
    for (const char* module : {"base64", "urllib.parse", "os", "json"}) {
        py::import(module);
        nb::str dotted(module);
        nb::str top = nb::str(dotted.attr("partition")(".")[0]);
        m.attr(top) = py::import(top.c_str());
    }
}

constexpr py::Field kLoginResponseFields[] = {{"ok", "bool"}, {"error", "str"}};
constexpr py::Field kHomeContractResponseFields[] = {
    {"ok", "bool"}, {"error", "str"}, {"data", "Optional[List[HomeContract]]"}};
constexpr py::Field kFarContractResponseFields[] = {
    {"ok", "bool"}, {"error", "str"}, {"data", "Optional[List[FarContract]]"}};

void define_velmora(nb::module_ m) {
    nb::object cls = py::new_class(m, "Velmora");
    nb::dict annotations;
    annotations["login_status_flag"] = "bool";
    annotations["test_mode"] = "bool";
    annotations["homedesk"] = "HomeDesk";
    annotations["on_error"] = "Optional[Callable[[str], None]]";
    nb::setattr(cls, "__annotations__", annotations);
    facade::define_login(cls);
    facade::define_lifecycle(cls);
    facade::define_catalogue(cls);
    facade::define_accounts_and_callback(cls);
}

nb::object parse_version(nb::handle version_str) {
    nb::object digits = version_str.attr("replace")(".", "");
    return nb::handle((PyObject*)&PyLong_Type)(digits);
}

}  // namespace

NB_MODULE(velmora, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    m.doc() = "Futures trading API: login, catalogues and the service clients.";
    facade::globals.bind(m);
    facade::state().json_loads = py::import("json").attr("loads");
    facade::state().login_turn = py::import("threading").attr("RLock")();
    import_all(m);
    facade::state().login_response =
        py::RecordType::define(m, {"LoginResponse", "登入回覆物件", kLoginResponseFields});
    facade::state().home_contract_response =
        py::RecordType::define(m, {"HomeContractResponse", nullptr, kHomeContractResponseFields});
    facade::state().far_contract_response =
        py::RecordType::define(m, {"FarContractResponse", nullptr, kFarContractResponseFields});
    define_velmora(m);
    py::def_function(m, "parse_version", parse_version, nb::arg("version_str").none());
    facade::define_settings(m);
}
