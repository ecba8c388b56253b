#include "engine/subscription.hpp"

#include <string>

#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"

namespace velmora::engine {

namespace {

void change_registry(nb::handle registry, nb::handle entry, bool add) {
    int present = py::status(PySequence_Contains(registry.ptr(), entry.ptr()));
    if (add && !present) registry.attr("append")(entry);
    if (!add && present) registry.attr("remove")(entry);
}

}  // namespace

nb::tuple run_subscription(nb::handle client, nb::handle module, const Subscription& op, nb::handle entry,
                           const std::string& shown, std::mutex& registration,
                           const std::function<void(RegistrationFrames& frames)>& send_frames,
                           std::span<const TextArgument> texts, const SubscriptionCheck& check) {
    nb::tuple result;
    auto failure = py::guard([&] {
        for (const TextArgument& a : texts)
            if (a.exact ? !PyUnicode_CheckExact(a.value.ptr()) : !PyUnicode_Check(a.value.ptr())) {
                py::raise_format(PyExc_TypeError, "argument '%s' must be str, not %s", a.name,
                                 Py_TYPE(a.value.ptr())->tp_name);
            }
        if (auto refused = refuse_disabled(client, module)) {
            result = outcome(false, *refused);
            return;
        }
        std::string line = op.tag + shown;
        log(client, line + op.begin_word);
        bool full = false;
        std::optional<nb::object> refused;
        {
            std::unique_lock lock = py::lock_without_gil(registration);
            if (op.limit.registry) {
                nb::object count = nb::int_(nb::len(nb::object(client.attr(op.limit.registry))));
                nb::object limit = client.attr("_usersettings").attr(op.limit.setting);
                int at_limit = py::status(PyObject_RichCompareBool(count.ptr(), limit.ptr(), Py_GE));
                full = at_limit == 1;
            }
            if (!full && check) refused = check();
            if (!full && !refused) {
                RegistrationFrames frames(client);
                send_frames(frames);
                for (const char* name : op.registries)
                    if (name) change_registry(client.attr(name), entry, op.add);
            }
        }
        if (full) {  // on_error runs unlocked: it may subscribe in turn
            nb::object msg = module.attr("Error").attr("MSG013");
            notify(client, msg);
            result = outcome(false, msg);
            return;
        }
        if (refused) {
            result = outcome(false, *refused);
            return;
        }
        log(client, line + op.end_word);
        result = outcome(true, text(""));
    });
    if (failure) {
        report(client, std::string(op.failure_prefix) + failure->text);
        return outcome(false, text(std::string(op.failure_text) + failure->text));
    }
    return result;
}

nb::object get_subscribe(nb::handle client) {
    if (equals_false(client.attr("_enabled"))) return nb::none();
    nb::object registry = client.attr("subscribes");
    log(client, "get_subscribe begin");
    log(client, "get_subscribe " + std::to_string(nb::len(registry)));
    return registry;
}

}  // namespace velmora::engine
