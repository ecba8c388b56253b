// Methods of the package's own classes called from another extension module
// without a Python call. The class's module publishes a C++ entry as a
// capsule; the entry itself checks that the method is still the package's own
// (the exact class, its attribute as defined, nothing of that name on the
// instance) and otherwise tells the caller to call it through Python, as a
// replaced method must be.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/common.hpp"
#include "py/errors.hpp"

namespace velmora::py {

// What an entry did.
enum class Direct : int {
    failed = -1,  // a Python error is set
    call_python = 0,
    done = 1,
};

// The method of a class as its module defined it, kept for the process.
struct OwnMethod {
    PyTypeObject* type = nullptr;
    PyObject* name = nullptr;
    PyObject* method = nullptr;
    mutable unsigned int checked_tag = 0;  // the class's version tag when last found unchanged
    // The version of the last instance __dict__ found without the name (a
    // version names one dict in one state).
    mutable uint64_t unshadowed_version = 0;

    void learn(nb::handle cls, const char* method_name);
    // `obj.<name>` would call the method as defined: obj is an initialised
    // instance of exactly the class, which still has it, and the instance
    // has nothing of that name.
    bool reaches(PyObject* obj) const;
};

// Runs `body` (which may raise) as an entry: done, or failed with the error set.
template <typename Body>
Direct run_entry(Body&& body) noexcept {
    return ran_or_set_error(body) ? Direct::done : Direct::failed;
}

// Publishes `entry` as the capsule attribute `attr` of module `m`.
void publish_entry(nb::module_ m, const char* attr, void* entry);
// The entry the module named `module` publishes as `attr`.
void* published_entry(const char* module, const char* attr);

// Whether an entry's caller goes on to call through Python: false when the
// entry did the call (a failure raises its error here).
bool call_python(Direct outcome);

// The entries of the order path and of client logging.
using LogEntry = Direct (*)(PyObject* logger, PyObject* message);      // BackgroundLogger.log
using CheckCountEntry = Direct (*)(PyObject* limiter, bool* allowed);  // Limiter.check_count_by_minute
using SendEntry = Direct (*)(PyObject* link, PyObject* frame);         // StreamLink.send
// StreamLink.send that skips a line still held for its opener's first frame (*sent false).
using SendUnlessHeldEntry = Direct (*)(PyObject* link, PyObject* frame, bool* sent);
using OrderSendEntry = Direct (*)(PyObject* wire, PyObject* request, PyObject** sent);  // <wire>.order_send
using RequestEntry = Direct (*)(PyObject* request_class, PyObject** made);  // <wire>.<request record>()
// ServiceSpec.msg(function, seq, body) of the class `service`: (frame, plain frame).
using MsgEntry = Direct (*)(PyObject* service, PyObject* function, std::string_view seq,
                            std::string_view body, PyObject** frames);
// Ends early every exchange under way that a WebLink made (GIL held; its
// calls then fail at once).
using EndExchangesEntry = void (*)(PyObject* link);
// Whether the calling thread is one of a StreamLink's own (any thread; touches no Python object).
using OnLinkThreadEntry = bool (*)();
inline constexpr const char* kLogEntry = "_log_directly";
inline constexpr const char* kCheckCountEntry = "_check_count_directly";
inline constexpr const char* kSendEntry = "_send_directly";
inline constexpr const char* kSendUnlessHeldEntry = "_send_unless_held_directly";
inline constexpr const char* kOrderSendEntry = "_order_send_directly";
inline constexpr const char* kRequestEntry = "_request_directly";
inline constexpr const char* kMsgEntry = "_msg_directly";
inline constexpr const char* kEndExchangesEntry = "_end_exchanges_directly";
inline constexpr const char* kOnLinkThreadEntry = "_on_link_thread_directly";

}  // namespace velmora::py
