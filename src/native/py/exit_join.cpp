#include "py/exit_join.hpp"

#include <optional>

#include "py/errors.hpp"
#include "py/operation.hpp"

namespace velmora::py {

namespace {

// How long one wait for a thread's lock lasts before signals are looked at.
constexpr double kSignalLookSeconds = 0.02;

// The locks threading joins at exit (one per non-daemon thread still
// running) and the lock that guards their set. Private to threading, so
// looked up each time, and used only where both are as expected.
class ExitJoins {
public:
    static std::optional<ExitJoins> of(nb::handle threading) {
        nb::object guard = nb::getattr(threading, "_shutdown_locks_lock", nb::none());
        nb::object locks = nb::getattr(threading, "_shutdown_locks", nb::none());
        if (guard.is_none() || !PySet_Check(locks.ptr())) return std::nullopt;
        return ExitJoins(std::move(guard), std::move(locks));
    }

    // The locks listed so far, taken off the list.
    nb::object take() {
        guard_.attr("acquire")();
        nb::object taken = nb::steal(PySet_New(locks_.ptr()));
        int cleared = taken.is_valid() ? PySet_Clear(locks_.ptr()) : -1;
        guard_.attr("release")();
        if (cleared != 0) throw nb::python_error();
        return taken;
    }

    // Joins the threads of `taken`, then those listed meanwhile, as threading
    // would, but never asleep for longer than one look at signals.
    void join(nb::object taken) {
        for (; PySet_GET_SIZE(taken.ptr()) > 0; taken = take()) {
            for (nb::handle lock : taken) {
                while (!nb::cast<bool>(lock.attr("acquire")(true, kSignalLookSeconds)))
                    if (PyErr_CheckSignals() != 0) throw nb::python_error();
                lock.attr("release")();
            }
        }
    }

private:
    ExitJoins(nb::object guard, nb::object locks) : guard_(std::move(guard)), locks_(std::move(locks)) {}
    nb::object guard_;
    nb::object locks_;
};

}  // namespace

void wait_for_threads_looking_at_signals(nb::handle wait_for_threads) {
    std::optional<ExitJoins> joins = ExitJoins::of(import("threading"));
    if (!joins) {
        wait_for_threads();
        return;
    }
    // Threads that end meanwhile drop their lock from the list, which no
    // longer holds it: the join below finds it free.
    nb::object kept_back = joins->take();
    wait_for_threads();
    joins->join(std::move(kept_back));
}

}  // namespace velmora::py
