// The certificate toolkit's working core: signing with a PKCS#12 file,
// certificate parsing, key pairs and certificate requests. Results are
// values; the reason for an empty one is the calling thread's return code.
#include <optional>

#include "certkitcore/toolkit.hpp"
#include "modules/velmora/certkit/operations.hpp"
#include "py/errors.hpp"

namespace velmora::certkit {

namespace {

// Holds the state the toolkit's operations share and registers them on a Python class. Import
// fills one table of Python modules and functions, which the operations reach through lib(). Each
// operation stores a return code for its own thread, and get_faultcode reads it back on that same
// thread. The table is allocated with new and held by a raw pointer, so no static destructor drops
// its Python references at exit.
Library* g_library = nullptr;

// The last return code of the calling thread; empty until its first operation.
thread_local std::optional<long long> t_faultcode;

nb::object import_from(const char* module, const char* name) { return py::import(module).attr(name); }

long long err_code(const char* name) { return nb::cast<long long>(lib().err_code.attr(name)); }

// Reading does not clear the code. A thread that has run no operation yet gets KX_RTN_ERROR.
nb::object get_faultcode() { return nb::int_(t_faultcode ? *t_faultcode : err_code("KX_RTN_ERROR")); }

}  // namespace

// Dereferences without a check, so it may be called only once import has set g_library.
const Library& lib() { return *g_library; }

void store_code(const char* name) { t_faultcode = err_code(name); }

// Read from the module on each call, so a value set from Python takes effect at once.
bool test_mode() {
    nb::object flag = lib().module.attr("test_mode");
    int truth = py::status(PyObject_IsTrue(flag.ptr()));
    return truth != 0;
}

}  // namespace velmora::certkit

NB_MODULE(certkitcore, m) {
    namespace ck = velmora::certkit;
    namespace py = velmora::py;
    using py::Annotations;

    // Members have to follow their declaration order in Library, as designated initializers
    // require.
    ck::g_library = new ck::Library{
        .module = nb::borrow(m),
        .err_code = py::import_sibling(m, "faultcode").attr("ErrCode"),
        .open = ck::import_from("io", "open"),
        .base64 = py::import("base64"),
        .json = py::import("json"),
        .json_decode_error = ck::import_from("json", "JSONDecodeError"),
        .x509 = py::import("cryptography.x509"),
        .invalid_signature = ck::import_from("cryptography.exceptions", "InvalidSignature"),
        .hashes = py::import("cryptography.hazmat.primitives.hashes"),
        .serialization = py::import("cryptography.hazmat.primitives.serialization"),
        .rsa = py::import("cryptography.hazmat.primitives.asymmetric.rsa"),
        .ec = py::import("cryptography.hazmat.primitives.asymmetric.ec"),
        .padding = py::import("cryptography.hazmat.primitives.asymmetric.padding"),
        .pkcs12 = py::import("cryptography.hazmat.primitives.serialization.pkcs12"),
        .load_pem_private_key =
            ck::import_from("cryptography.hazmat.primitives.serialization", "load_pem_private_key"),
        .pkcs7 = py::import("cryptography.hazmat.primitives.serialization.pkcs7"),
    };
    m.attr("ErrCode") = ck::g_library->err_code;
    m.attr("test_mode") = false;

    nb::object cls = py::new_class(m, "CertKitCore", "Signing, certificate parsing and key generation.");
    // The template number is the operation's argument count: generate_csr takes 3, get_faultcode
    // 0.
    py::def_static_operation<4>(cls, ck::kSignPkcs1, Annotations::types, ck::sign_pkcs1);
    py::def_static_operation<5>(cls, ck::kSignPkcs7, Annotations::types, ck::sign_pkcs7);
    py::def_static_operation<3>(cls, ck::kParseCert, Annotations::types, ck::parse_cert);
    py::def_static_operation<1>(cls, ck::kGenerateKeyPair, Annotations::types, ck::generate_key_pair);
    py::def_static_operation<3>(cls, ck::kGenerateCsr, Annotations::types, ck::generate_csr);
    py::def_static_operation<0>(cls, ck::kGetFaultcode, Annotations::types, ck::get_faultcode);
}
