// PKCS#1 v1.5 and PKCS#7 signatures with the key of a PKCS#12 file.
#include "modules/velmora/certkit/certkitcore/toolkit.hpp"
#include "py/errors.hpp"

namespace velmora::certkit {

namespace {

// What a caught signing failure stands for, and whether test mode lets it
// through to the caller instead.
struct Verdict {
    const char* code;
    bool raised_in_test_mode;
};

Verdict judge(const nb::python_error& e, bool invalid_signature_is_quiet) {
    if (e.matches(PyExc_OSError) || e.matches(PyExc_ValueError)) return {"KX_RTN_CERT_NOT_FOUND", true};
    if (e.matches(PyExc_AttributeError)) return {"KX_RTN_INVALID_PARAM", true};
    if (invalid_signature_is_quiet && e.matches(lib().invalid_signature.ptr()))
        return {"KX_RTN_ERROR", false};
    return {"KX_RTN_ERROR", true};
}

// Both signing operations guard all their work in one block: the Base64
// signature on success, "" and the failure's code otherwise.
template <typename Body>
nb::object run_signing(bool invalid_signature_is_quiet, Body&& body) {
    store_code("KX_RTN_ERROR");
    try {
        nb::object signature = body();
        store_code("KX_RTN_SUCCESS");
        return signature;
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception)) throw;
        Verdict verdict = judge(e, invalid_signature_is_quiet);
        if (verdict.raised_in_test_mode && test_mode()) throw;
        store_code(verdict.code);
        return nb::str("");
    }
}

}  // namespace

nb::object sign_pkcs1(nb::handle pfx_file, nb::handle pfx_password, nb::handle hash_algorithm,
                      nb::handle plaintext) {
    return run_signing(/*invalid_signature_is_quiet=*/true, [&] {
        Pfx pfx = load_pfx(pfx_file, pfx_password);
        nb::object digest = digest_by_name(hash_algorithm);
        nb::object signature =
            pfx.key.attr("sign")(utf8(plaintext), lib().padding.attr("PKCS1v15")(), digest);
        return base64_text(signature);
    });
}

nb::object sign_pkcs7(nb::handle pfx_file, nb::handle pfx_password, nb::handle hash_algorithm,
                      nb::handle plaintext, nb::handle detached) {
    return run_signing(/*invalid_signature_is_quiet=*/false, [&] {
        Pfx pfx = load_pfx(pfx_file, pfx_password);
        nb::object digest = digest_by_name(hash_algorithm);

        // Without authenticated attributes the signature covers the content
        // itself; without the binary option the content is signed as
        // canonical text (LF becomes CRLF).
        nb::object options = lib().pkcs7.attr("PKCS7Options");
        nb::list option_list;
        option_list.append(options.attr("NoAttributes"));
        int wants_detached = py::status(PyObject_IsTrue(detached.ptr()));
        if (wants_detached) option_list.append(options.attr("DetachedSignature"));

        nb::object der = lib()
                             .pkcs7.attr("PKCS7SignatureBuilder")()
                             .attr("set_data")(utf8(plaintext))
                             .attr("add_signer")(pfx.cert, pfx.key, digest)
                             .attr("sign")(lib().serialization.attr("Encoding").attr("DER"), option_list);
        return base64_text(der);
    });
}

}  // namespace velmora::certkit
