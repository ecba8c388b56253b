// A certificate's main fields, read from a PKCS#12 file or from Base64 DER.
#include "modules/velmora/certkit/certkitcore/toolkit.hpp"

namespace velmora::certkit {

namespace {

nb::object empty_result(const char* code) {
    store_code(code);
    return nb::dict();
}

// The ten fields, in the order callers print and serialise them.
nb::dict describe(nb::handle cert) {
    // Library releases with time-zone-aware validity give them as UTC.
    const bool utc = nb::hasattr(cert, "not_valid_before_utc");
    nb::dict out;
    out["subject"] = cert.attr("subject").attr("rfc4514_string")();
    out["issuer"] = cert.attr("issuer").attr("rfc4514_string")();
    out["serial_number"] = cert.attr("serial_number");
    out["version"] = cert.attr("version").attr("name");
    out["public_key"] = public_key_pem(cert.attr("public_key")());
    out["not_valid_before"] =
        cert.attr(utc ? "not_valid_before_utc" : "not_valid_before").attr("isoformat")();
    out["not_valid_after"] = cert.attr(utc ? "not_valid_after_utc" : "not_valid_after").attr("isoformat")();
    out["signature_algorithm"] = cert.attr("signature_algorithm_oid").attr("_name");
    out["signature_hash_algorithm"] = cert.attr("signature_hash_algorithm").attr("name");
    out["signature"] = cert.attr("signature").attr("hex")();
    return out;
}

}  // namespace

nb::object parse_cert(nb::handle pfx_file, nb::handle pfx_password, nb::handle base64_cert) {
    store_code("KX_RTN_ERROR");

    // A file with its password wins over a Base64 certificate.
    std::optional<nb::object> cert;
    if (!pfx_file.is_none() && !pfx_password.is_none()) {
        cert =
            attempt({{PyExc_OSError, "KX_RTN_CERT_NOT_FOUND"}, {PyExc_ValueError, "KX_RTN_CERT_NOT_FOUND"}},
                    [&] { return load_pfx(pfx_file, pfx_password).cert; });
    } else if (!base64_cert.is_none()) {
        // Text that is no Base64 at all is the caller's error, not a certificate's.
        nb::object der = lib().base64.attr("b64decode")(base64_cert);
        cert = attempt({{PyExc_ValueError, "KX_RTN_INVALID_CERT"}},
                       [&] { return lib().x509.attr("load_der_x509_certificate")(der); });
    } else {
        return empty_result("KX_RTN_INVALID_PARAM");
    }
    if (!cert) return nb::dict();
    if (cert->is_none()) return empty_result("KX_RTN_CERT_NOT_FOUND");

    nb::dict fields = describe(*cert);
    store_code("KX_RTN_SUCCESS");
    return fields;
}

}  // namespace velmora::certkit
