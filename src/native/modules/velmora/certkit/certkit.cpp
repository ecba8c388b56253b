// The public face of the certificate toolkit: the core's six operations
// under the same names, with their arguments and results checked against
// the declared types.
#include "modules/velmora/certkit/operations.hpp"
#include "py/errors.hpp"
#include "py/leak_report.hpp"

namespace {

namespace ck = velmora::certkit;
namespace py = velmora::py;

// Passes the bound arguments by position to the core operation of the same
// name, the core being looked up when called so it can be replaced.
void def_forward(nb::module_ m, nb::handle cls, const py::Signature& sig) {
    nb::object module = nb::borrow(m);
    py::def_static_operation(
        cls, sig, py::Annotations::texts, [module, &sig](std::span<const nb::handle> args) {
            nb::object target = module.attr("CertKitCore").attr(sig.name);
            nb::object result = py::owned(
                PyObject_Vectorcall(target.ptr(), (PyObject* const*)args.data(), args.size(), nullptr));
            py::check_result(sig, result);
            return result;
        });
}

}  // namespace

NB_MODULE(certkit, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    m.attr("CertKitCore") = py::import_sibling(m, "certkitcore").attr("CertKitCore");
    nb::object cls =
        py::new_class(m, "CertKit", "The certificate toolkit: signing, parsing and key generation.");
    for (const py::Signature* sig : ck::kOperations) def_forward(m, cls, *sig);
}
