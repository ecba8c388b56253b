/*
 * Provides the namespace, module state, truth test and reporting that the other facade sources
 * build on, plus the two tables that order the clients. The logger and on_error are read from the
 * object at each use, so replacing either attribute takes effect at once. The tables are tied
 * together by attribute name: one fixes construction and start order, the other closing order, and
 * client_index maps a name back to its construction place.
 */
#include "modules/velmora/velmora/facade.hpp"

#include <stdexcept>

#include "py/guard.hpp"
#include "py/module_state.hpp"
#include "py/text.hpp"

namespace velmora::facade {

py::ModuleGlobals globals;

bool truthy(nb::handle value) {
    // PyObject_IsTrue gives -1 when the object's own truth test raises, so the result goes through
    // status before it is compared.
    int result = py::status(PyObject_IsTrue(value.ptr()));
    return result == 1;
}

nb::str query_value(nb::handle value) { return py::url_quote(value); }

FacadeModule& state() { return py::module_state<FacadeModule>(); }

nb::object reply_json(nb::handle response) { return state().json_loads(response.attr("data").attr("text")); }

void Facade::log(nb::handle line) const {
    nb::object logger = get("logger");
    if (truthy(logger)) logger.attr("log")(line);
}

void Facade::report(nb::handle line) const {
    // Logged first, so the line is already written if on_error raises.
    log(line);
    nb::object on_error = get("on_error");
    if (!on_error.is_none()) py::tell(on_error, line);
}

namespace {
constexpr ClientSlot kClientTable[] = {
    {"homedesk", "velmora.trade.homedesk", "HomeDesk", "homedesk_on_error"},
    {"fardesk", "velmora.trade.fardesk", "FarDesk", "fardesk_on_error"},
    {"homefeed", "velmora.quote.homefeed", "HomeFeed", "homefeed_on_error"},
    {"farfeed", "velmora.quote.farfeed", "FarFeed", "farfeed_on_error"},
    {"stockfeed", "velmora.quote.stockfeed", "StockFeed", "stockfeed_on_error"},
    {"homebook", "velmora.account.homebook", "HomeBook", "homebook_on_error"},
    {"farbook", "velmora.account.farbook", "FarBook", "farbook_on_error"},
};
// Each name must also be in kClientTable, or client_index throws during a close. With three starts
// attempted, homedesk, fardesk and homefeed are closed; homebook, at index 5, is skipped.
constexpr const char* kCloseTable[] = {"homedesk", "fardesk", "homebook", "farbook",
                                       "homefeed", "farfeed", "stockfeed"};
}  // namespace

const std::span<const ClientSlot> kClients{kClientTable};
const std::span<const char* const> kCloseOrder{kCloseTable};

size_t client_index(std::string_view attribute) {
    for (size_t i = 0; i < kClients.size(); ++i)
        if (attribute == kClients[i].attribute) return i;
    throw std::logic_error("no client " + std::string(attribute));
}

}  // namespace velmora::facade
