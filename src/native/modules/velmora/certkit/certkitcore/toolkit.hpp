// Shared pieces of the toolkit core: the library objects it calls, the
// calling thread's return code, and the steps several operations take.
// Everything here runs with the GIL held.
#pragma once

#include <initializer_list>
#include <optional>

#include "py/common.hpp"

namespace velmora::certkit {

// Library objects imported once when the module loads; never released, so
// they stay valid through interpreter shutdown.
struct Library {
    nb::object module;  // certkitcore itself: `test_mode` and `CertKitCore` are read here at call time
    nb::object err_code;
    nb::object open, base64, json, json_decode_error;
    nb::object x509, invalid_signature, hashes, serialization, rsa, ec, padding;
    nb::object pkcs12, load_pem_private_key, pkcs7;
};

const Library& lib();

// Stores ErrCode.<name> as the calling thread's return code.
void store_code(const char* name);

// The module flag that lets caught signing failures through to the caller.
bool test_mode();

// A kind of failure an operation expects, and the code it stands for.
struct FailureKind {
    PyObject* type;
    const char* code;
};

// Runs `body`. A failure of one of `kinds` (first match wins) stores its code
// and gives nothing; any other failure reaches the caller as raised.
template <typename Body>
std::optional<nb::object> attempt(std::initializer_list<FailureKind> kinds, Body&& body) {
    try {
        return body();
    } catch (nb::python_error& e) {
        for (const FailureKind& kind : kinds) {
            if (e.matches(kind.type)) {
                store_code(kind.code);
                return std::nullopt;
            }
        }
        throw;
    }
}

// What a PKCS#12 file holds that the operations use.
struct Pfx {
    nb::object key;   // None when the file has no private key
    nb::object cert;  // None when the file has no certificate
};

// Reads and decrypts a PKCS#12 file. Raises OSError for a file that cannot be
// read and ValueError for bad data, a wrong password or a password that is no
// UTF-8 text (whose error never quotes the password).
Pfx load_pfx(nb::handle path, nb::handle password);

// The digest class of `hashes` named by `name` in upper case, instantiated
// without arguments. AttributeError when there is none of that name.
nb::object digest_by_name(nb::handle name);

// text.encode("utf-8")
nb::object utf8(nb::handle text);

// Standard Base64 text of `data` (bytes), without line breaks.
nb::object base64_text(nb::handle data);

// PEM text of a key: the private key as unencrypted PKCS#8, the public key as
// SubjectPublicKeyInfo.
nb::object private_key_pem(nb::handle key);
nb::object public_key_pem(nb::handle key);

// The working operations, in the class's order.
nb::object sign_pkcs1(nb::handle pfx_file, nb::handle pfx_password, nb::handle hash_algorithm,
                      nb::handle plaintext);
nb::object sign_pkcs7(nb::handle pfx_file, nb::handle pfx_password, nb::handle hash_algorithm,
                      nb::handle plaintext, nb::handle detached);
nb::object parse_cert(nb::handle pfx_file, nb::handle pfx_password, nb::handle base64_cert);
nb::object generate_key_pair(nb::handle key_length);
nb::object generate_csr(nb::handle key_length, nb::handle hash_algorithm, nb::handle subject);

}  // namespace velmora::certkit
