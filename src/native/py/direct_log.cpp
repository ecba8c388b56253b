/*
 * Fetches the logger module's capsule on the first call, keeps its function pointer, and turns the
 * results 1, 0 and -1 into true, false and a raised error.
 */
#include "py/direct_log.hpp"

#include "py/errors.hpp"

namespace velmora::py {

bool log_directly(nb::handle logger, nb::handle message) {
    static DirectLog direct = nullptr;  // written with the GIL held
    if (!direct) {
        nb::object capsule = nb::module_::import_("velmora.core.logger").attr("_log_directly");
        direct = reinterpret_cast<DirectLog>(checked(PyCapsule_GetPointer(capsule.ptr(), kDirectLogCapsule)));
    }
    int done = py::status(direct(logger.ptr(), message.ptr()));
    return done == 1;
}

}  // namespace velmora::py
