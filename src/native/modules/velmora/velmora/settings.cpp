// The login settings record and its account record, built from the decoded
// "/login" reply: every value stored as the reply gives it.
#include "modules/velmora/velmora/facade.hpp"
#include "py/dict_record.hpp"

namespace velmora::facade {

namespace {

// Both members point to string literals and own nothing. Neither name is derived from the other,
// so each row spells out both even where they match.
struct Row {
    const char* key;        // reply key
    const char* attribute;  // attribute of UserSettings
};

// The values keep the types the reply gave them, and the login depends on that: it compares
// checkmode with the texts "1" and "2", and four of the auth_ values with False.
constexpr Row kLeadingRows[] = {
    {"userid", "userid"},
    {"checkmode", "checkmode"},
    {"signid", "signid"},
    {"auth_homebook", "auth_homebook"},
    {"auth_farbook", "auth_farbook"},
    {"auth_homefeed", "auth_homefeed"},
    {"auth_farfeed", "auth_farfeed"},
    {"auth_stockfeed", "auth_stockfeed"},
    {"auth_homedesk", "auth_homedesk"},
    {"auth_fardesk", "auth_fardesk"},
    {"homedesk_limit_counts", "homedesk_limit_counts"},
    {"fardesk_limit_counts", "fardesk_limit_counts"},
    {"homebook_limit_counts", "homebook_limit_counts"},
    {"farbook_limit_counts", "farbook_limit_counts"},
    {"dqoute_max_reg_counts", "dqoute_max_reg_counts"},
    {"fqoute_max_reg_counts", "fqoute_max_reg_counts"},
};

// Server lists become name -> Server maps; the quote lists' keys are spelled
// differently from their attributes.
constexpr Row kServerLists[] = {
    {"homebook_server_list", "homebook_server_list"}, {"farbook_server_list", "farbook_server_list"},
    {"homedesk_server_list", "homedesk_server_list"}, {"fardesk_server_list", "fardesk_server_list"},
    {"dqoute_server_list", "homefeed_server_list"},   {"fqoute_server_list", "farfeed_server_list"},
};

// Two rows rename their value: api_intervalseconds becomes intervalSeconds, and api_currenversion
// becomes api_currenvesion. The login reads the latter spelling for its version notice, so the
// attribute cannot be respelled here alone.
constexpr Row kTrailingRows[] = {
    {"homebook_default_serverip", "homebook_default_serverip"},
    {"homebook_default_serverport", "homebook_default_serverport"},
    {"farbook_default_serverip", "farbook_default_serverip"},
    {"farbook_default_serverport", "farbook_default_serverport"},
    {"homefeed_default_serverip", "homefeed_default_serverip"},
    {"homefeed_default_serverport", "homefeed_default_serverport"},
    {"farfeed_default_serverip", "farfeed_default_serverip"},
    {"farfeed_default_serverport", "farfeed_default_serverport"},
    {"stockfeed_default_serverip", "stockfeed_default_serverip"},
    {"stockfeed_default_serverport", "stockfeed_default_serverport"},
    {"homedesk_default_serverip", "homedesk_default_serverip"},
    {"homedesk_default_serverport", "homedesk_default_serverport"},
    {"fardesk_default_serverip", "fardesk_default_serverip"},
    {"fardesk_default_serverport", "fardesk_default_serverport"},
    {"api_intervalseconds", "intervalSeconds"},
    {"api_currenversion", "api_currenvesion"},
    {"test_mode", "test_mode"},
    {"technical_analysis_ip", "technical_analysis_ip"},
    {"technical_analysis_token", "technical_analysis_token"},
};

// The actno field has to stay, because build_settings keys the accounts map by that attribute.
constexpr py::Field kAccountFields[] = {
    {"company", "str"}, {"actno", "str"}, {"signid", "str"}, {"alloworder", "bool"}, {"groupno", "str"},
};

// There is no default: for a key the dict lacks, PyObject_GetItem gives null with a KeyError set.
// The temporary key string lives until the call has returned.
nb::object item(nb::handle data, const char* key) {
    return py::owned(PyObject_GetItem(data.ptr(), nb::str(key).ptr()));
}

void copy_rows(nb::handle self, nb::handle data, std::span<const Row> rows) {
    for (const Row& row : rows) nb::setattr(self, row.attribute, item(data, row.key));
}

// A map filled in reply order: a repeated key keeps its first place and takes
// the later record.
nb::dict keyed(nb::handle elements, const char* record_class, const char* key_attribute) {
    // Looked up once, before the loop, so all records of one map share a class and an empty list
    // still needs that class to exist.
    nb::object make = lookup(record_class);
    nb::dict map;
    for (nb::handle element : elements) {
        nb::object record = make(element);
        // Elements keyed A, B, A leave the keys A, B, with the third element's record under A.
        map[record.attr(key_attribute)] = record;
    }
    return map;
}

// Runs as the __init__ of UserSettings. The attributes are set one after another, so an error at a
// missing key stops the work with the later ones unset.
void build_settings(nb::handle self, nb::handle data) {
    py::require_dict_argument(data);
    // Placeholders, so that the attributes exist from the start; the login overwrites all three
    // once it has stored the record as the session's settings.
    for (const char* login_field : {"url", "ca_path", "ca_password"})
        nb::setattr(self, login_field, nb::str(""));
    copy_rows(self, data, kLeadingRows);
    nb::setattr(self, "accounts", keyed(item(data, "accounts"), "account", "actno"));
    for (const Row& row : kServerLists)
        nb::setattr(self, row.attribute, keyed(item(data, row.key), "Server", "name"));
    nb::setattr(self, "stockfeed_server_list", nb::dict());  // the stock feed has no alternatives
    copy_rows(self, data, kTrailingRows);
}

}  // namespace

void define_settings(nb::module_ m) {
    // The class name must match the one build_settings passes to keyed, which finds the class by
    // name.
    py::define_dict_record(m, {"account", nullptr, kAccountFields, /*dataclass=*/false});
    nb::object settings = py::new_class(m, "UserSettings");
    // None is let through by the binding so that require_dict_argument is what judges it.
    py::def_init(settings, build_settings, nb::arg("data").none(), py::Annotated{{"data", "dict"}});
}

}  // namespace velmora::facade
