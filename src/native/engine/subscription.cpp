#include "engine/subscription.hpp"

#include <optional>
#include <string>

#include "engine/service_client.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/guard.hpp"

namespace velmora::engine {

namespace {

// The registry as a sequence, searched from the front: any registry a user
// put in place of the list.
void change_by_search(nb::handle registry, nb::handle entry, bool add) {
    int present = py::status(PySequence_Contains(registry.ptr(), entry.ptr()));
    if (add && !present) registry.attr("append")(entry);
    if (!add && present) registry.attr("remove")(entry);
}

// A hashable object as it is, or none (TypeError cleared).
nb::object hashable(nb::object value) {
    if (PyObject_Hash(value.ptr()) != -1) return value;
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
    PyErr_Clear();
    return {};
}

// What an entry is looked up by: itself, or for a record class (unhashable,
// equal when its class and fields are) its class and fields; none when it
// has neither.
nb::object key_of(nb::handle entry) {
    if (nb::object key = hashable(nb::borrow(entry)); key.is_valid()) return key;
    nb::handle type = entry.type();
    nb::object fields = nb::getattr(type, "__dataclass_fields__", nb::none());
    if (!PyDict_Check(fields.ptr())) return {};
    nb::list key;
    key.append(type);
    for (nb::handle name : fields) key.append(entry.attr(name));
    return hashable(py::owned(PyList_AsTuple(key.ptr())));
}

}  // namespace

bool RegistryIndex::rebuild(nb::handle registry) {
    list_ = nb::object();
    entries_ = nb::dict();
    nb::object entries = py::owned(PySequence_List(registry.ptr()));  // a copy: reading keys runs Python
    for (nb::handle entry : entries) {
        nb::object key = key_of(entry);
        if (!key.is_valid()) return false;
        if (!entries_.contains(key)) entries_[key] = entry;
    }
    list_ = nb::borrow(registry);
    return true;
}

void RegistryIndex::change(nb::handle registry, nb::handle entry, bool add) {
    nb::object key = PyList_CheckExact(registry.ptr()) ? key_of(entry) : nb::object();
    bool follows = key.is_valid() && list_.is(registry) &&
                   PyList_GET_SIZE(registry.ptr()) == Py_ssize_t(nb::len(entries_));
    if (!key.is_valid() || (!follows && !rebuild(registry))) {
        list_ = nb::object();
        change_by_search(registry, entry, add);
        return;
    }
    PyObject* held = py::checked_result(PyDict_GetItemWithError(entries_.ptr(), key.ptr()), nullptr);
    if (add && !held) {
        py::status(PyList_Append(registry.ptr(), entry.ptr()));
        entries_[key] = entry;
    } else if (!add && held) {
        // The entry the list holds is the one the look-up holds: found by
        // identity, without comparing the entries before it.
        Py_ssize_t size = PyList_GET_SIZE(registry.ptr()), at = 0;
        while (at < size && PyList_GET_ITEM(registry.ptr(), at) != held) ++at;
        if (at == size) {  // not where the look-up says: the list is read afresh next time
            list_ = nb::object();
            registry.attr("remove")(entry);
            return;
        }
        nb::del(entries_[key]);
        py::status(PyList_SetSlice(registry.ptr(), at, at + 1, nullptr));
    }
}

RegistryIndex& Registries::operator[](std::string_view name) {
    for (auto& [registry, index] : indexes_)
        if (registry == name) return index;
    return indexes_.emplace_back(name, RegistryIndex()).second;
}

nb::tuple run_subscription(nb::handle client, nb::handle module, const Subscription& op, nb::handle entry,
                           const std::string& shown, SubscribingClientState& state,
                           const std::function<void(RegistrationFrames& frames)>& send_frames,
                           std::span<const py::TextArgument> texts, const SubscriptionCheck& check) {
    nb::tuple result;
    std::optional<Admission> admission;
    auto failure = py::guard([&] {
        py::check_texts(texts);
        admission = Admission::of(client, &state.sessions);
        if (!admission) {
            result = outcome(false, refuse_not_enabled(client, module.attr("Error")));
            return;
        }
        std::string line = op.tag + shown;
        log(client, line + op.begin_word);
        bool full = false;
        std::optional<nb::object> refused;
        {
            std::unique_lock lock = py::lock_without_gil(state.registration);
            if (op.limit.registry) {
                nb::object count = nb::int_(nb::len(nb::object(client.attr(op.limit.registry))));
                nb::object limit = admission->settings().attr(op.limit.setting);
                int at_limit = py::status(PyObject_RichCompareBool(count.ptr(), limit.ptr(), Py_GE));
                full = at_limit == 1;
            }
            if (!full && check) refused = check();
            if (!full && !refused) {
                // On the session's own line: closed by a logout since, it
                // refuses, and nothing registers on a later session's line.
                RegistrationFrames frames(admission->link());
                send_frames(frames);
                for (const char* name : op.registries)
                    if (name) state.registries[name].change(client.attr(name), entry, op.add);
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
    // A logout closed the client under the call: the answer of a closed client.
    if (failure && admission && admission->revoked())
        return outcome(false, refuse_not_enabled(client, module.attr("Error")));
    if (failure) {
        report(client, std::string(op.failure_prefix) + failure->text);
        return outcome(false, text(std::string(op.failure_text) + failure->text));
    }
    return result;
}

nb::object get_subscribe(nb::handle client) {
    if (!Admission::of(client)) return nb::none();
    nb::object registry = client.attr("subscribes");
    log(client, "get_subscribe begin");
    log(client, "get_subscribe " + std::to_string(nb::len(registry)));
    return registry;
}

}  // namespace velmora::engine
