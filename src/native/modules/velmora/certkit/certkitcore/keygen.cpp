// New key pairs and PKCS#10 certificate requests, returned as JSON texts of
// PEM blocks.
#include <array>

#include "modules/velmora/certkit/certkitcore/toolkit.hpp"
#include "py/thread_end.hpp"

namespace velmora::certkit {

namespace {

// The subject keys a request takes, each the name of a NameOID member.
constexpr std::array<const char*, 7> kSubjectKeys = {
    "COUNTRY_NAME",      "STATE_OR_PROVINCE_NAME",   "LOCALITY_NAME",
    "ORGANIZATION_NAME", "ORGANIZATIONAL_UNIT_NAME", "COMMON_NAME",
    "EMAIL_ADDRESS",
};

// The private key that `key_length` picks (an elliptic curve for 256, 384,
// 521 and 512, RSA for 1024 to 4096), or None for any other number.
nb::object new_private_key(nb::handle key_length) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(key_length.ptr(), &overflow);
    if (overflow) return nb::none();
    const Library& l = lib();
    // Generating a key runs long: through the guard of calls that may.
    auto curve = [&](const char* name) {
        return py::call_parking(l.ec.attr("generate_private_key"), l.ec.attr(name)());
    };
    switch (n) {
        case 256:
            return curve("SECP256R1");
        case 384:
            return curve("SECP384R1");
        case 521:
        case 512:
            return curve("SECP521R1");
        case 1024:
        case 2048:
        case 3072:
        case 4096: {
            nb::dict options;
            options["public_exponent"] = 65537;
            options["key_size"] = key_length;
            return py::call_parking_tuple(l.rsa.attr("generate_private_key"), nb::handle(), options);
        }
        default:
            return nb::none();
    }
}

nb::object failed(const char* code) {
    store_code(code);
    return nb::str("");
}

nb::list subject_attributes(nb::handle subject) {
    nb::list attributes;
    if (subject.is_none()) return attributes;
    nb::object name_oid = lib().x509.attr("oid").attr("NameOID");
    for (auto [key, value] : nb::borrow<nb::dict>(subject)) {
        for (const char* known : kSubjectKeys) {
            if (PyUnicode_Check(key.ptr()) && PyUnicode_CompareWithASCIIString(key.ptr(), known) == 0) {
                attributes.append(lib().x509.attr("NameAttribute")(name_oid.attr(key), value));
                break;
            }
        }
    }
    return attributes;
}

}  // namespace

nb::object generate_key_pair(nb::handle key_length) {
    if (key_length.is_none()) return failed("KX_RTN_INVALID_PARAM");
    try {
        std::optional<nb::object> key =
            attempt({{PyExc_ValueError, "KX_RTN_ERROR"}}, [&] { return new_private_key(key_length); });
        if (!key) return nb::str("");
        if (key->is_none()) return failed("KX_RTN_INVALID_PARAM");

        nb::dict pair;
        pair["private_key"] = private_key_pem(*key);
        pair["public_key"] = public_key_pem(key->attr("public_key")());
        nb::object text = lib().json.attr("dumps")(pair);
        store_code("KX_RTN_SUCCESS");
        return text;
    } catch (...) {
        // A raised failure must not leave an earlier success code standing.
        store_code("KX_RTN_ERROR");
        throw;
    }
}

nb::object generate_csr(nb::handle key_length, nb::handle hash_algorithm, nb::handle subject) {
    store_code("KX_RTN_ERROR");
    // Through the class, as a caller would: the key pair stores its own code.
    nb::object pair_text = lib().module.attr("CertKitCore").attr("generate_key_pair")(key_length);
    std::optional<nb::object> pair = attempt({{lib().json_decode_error.ptr(), "KX_RTN_INVALID_CERT"}},
                                             [&] { return lib().json.attr("loads")(pair_text); });
    if (!pair) return nb::str("");
    // The key pair's success must not stand for a request that fails below.
    store_code("KX_RTN_ERROR");

    nb::object private_pem = (*pair)["private_key"];
    nb::object key = lib().load_pem_private_key(utf8(private_pem), nb::arg("password") = nb::none());

    if (hash_algorithm.is_none()) return failed("KX_RTN_INVALID_PARAM");
    std::optional<nb::object> digest = attempt({{PyExc_AttributeError, "KX_RTN_INVALID_PARAM"}},
                                               [&] { return digest_by_name(hash_algorithm); });
    if (!digest) return nb::str("");

    nb::list attributes = subject_attributes(subject);
    std::optional<nb::object> request = attempt({{PyExc_ValueError, "KX_RTN_ERROR"}}, [&] {
        return lib()
            .x509.attr("CertificateSigningRequestBuilder")()
            .attr("subject_name")(lib().x509.attr("Name")(attributes))
            .attr("sign")(key, *digest);
    });
    if (!request) return nb::str("");

    nb::dict out;
    out["private_key"] = private_pem;
    out["public_key"] = (*pair)["public_key"];
    out["csr"] = request->attr("public_bytes")(lib().serialization.attr("Encoding").attr("PEM"))
                     .attr("decode")("utf-8");
    nb::object text = lib().json.attr("dumps")(out);
    store_code("KX_RTN_SUCCESS");
    return text;
}

}  // namespace velmora::certkit
