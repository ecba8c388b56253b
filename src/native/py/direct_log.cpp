#include "py/direct_log.hpp"

namespace velmora::py {

bool log_directly(nb::handle logger, nb::handle message) {
    static DirectLog direct = nullptr;  // written with the GIL held
    if (!direct) {
        nb::object capsule = nb::module_::import_("velmora.core.logger").attr("_log_directly");
        direct = reinterpret_cast<DirectLog>(PyCapsule_GetPointer(capsule.ptr(), kDirectLogCapsule));
        if (!direct) throw nb::python_error();
    }
    int done = direct(logger.ptr(), message.ptr());
    if (done < 0) throw nb::python_error();
    return done == 1;
}

}  // namespace velmora::py
