// The six operations of the certificate toolkit, shared by the core and the
// front so both bind and check the very same arguments.
#pragma once

#include "py/signature.hpp"

namespace velmora::certkit {

using py::Accepts;
using py::Fallback;
using py::Param;
using py::Signature;

// Same names and order as the parameters of sign_pkcs1 in toolkit.hpp; all four are required, as
// none has a fallback.
inline constexpr Param kSignPkcs1Params[] = {
    {"pfx_file", "str", Accepts::str},
    {"pfx_password", "str", Accepts::str},
    {"hash_algorithm", "str", Accepts::str},
    {"plaintext", "str", Accepts::str},
};

// The first four match sign_pkcs1. A call without detached gets False, and so a signature that
// carries the content.
inline constexpr Param kSignPkcs7Params[] = {
    {"pfx_file", "str", Accepts::str},
    {"pfx_password", "str", Accepts::str},
    {"hash_algorithm", "str", Accepts::str},
    {"plaintext", "str", Accepts::str},
    {"detached", "bool", Accepts::truth_value, Fallback::false_},  // taken by its truth value
};

// All three may be left out here; parse_cert itself decides which combination is enough.
inline constexpr Param kParseCertParams[] = {
    {"pfx_file", "Optional[str]", Accepts::str, Fallback::none},
    {"pfx_password", "Optional[str]", Accepts::str, Fallback::none},
    {"base64_cert", "Optional[str]", Accepts::str, Fallback::none},
};

// A call without key_length passes None on to the operation.
inline constexpr Param kGenerateKeyPairParams[] = {
    {"key_length", "Optional[int]", Accepts::int_, Fallback::none},
};

// Each argument is optional on its own and falls back to None.
inline constexpr Param kGenerateCsrParams[] = {
    {"key_length", "Optional[int]", Accepts::int_, Fallback::none},
    {"hash_algorithm", "Optional[str]", Accepts::str, Fallback::none},
    {"subject", "Optional[dict]", Accepts::dict, Fallback::none},
};

// Ties the Python name to its parameter table and its return annotation.
inline constexpr Signature kSignPkcs1{"sign_pkcs1", kSignPkcs1Params, "str"};
// Returns text like sign_pkcs1.
inline constexpr Signature kSignPkcs7{"sign_pkcs7", kSignPkcs7Params, "str"};
// An empty dict stands for failure.
inline constexpr Signature kParseCert{"parse_cert", kParseCertParams, "dict"};
inline constexpr Signature kGenerateKeyPair{"generate_key_pair", kGenerateKeyPairParams, "str"};
inline constexpr Signature kGenerateCsr{"generate_csr", kGenerateCsrParams, "str"};
// The empty braces mean that it takes no arguments.
inline constexpr Signature kGetFaultcode{"get_faultcode", {}, "int"};

// In the order the classes list them.
inline constexpr const Signature* kOperations[] = {
    &kSignPkcs1, &kSignPkcs7, &kParseCert, &kGenerateKeyPair, &kGenerateCsr, &kGetFaultcode,
};

}  // namespace velmora::certkit
