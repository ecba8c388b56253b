// Named constants of the certificate toolkit: option flags, object types,
// algorithms and usage bits. Hash algorithms are their names (texts).
#include "py/common.hpp"

namespace {

using velmora::py::Constant;

// Constants that others are composed from.
constexpr long long kVerifyCrl = 2;
// ORed with kVerifyCrl this gives KX_FLAG_VERIFY_FULL: 1 | 2 = 3. The two must stay separate
// single bits, or the full level could no longer be told from its parts.
constexpr long long kVerifyCertChain = 1;
// Bit 14. KX_FLAG_1_5_COMPATABLE combines it with kDataAppendNull, 16384 | 262144 = 278528, so a
// change here moves both published constants.
constexpr long long kDetachMsg = 16384;
// Bit 18. KX_FLAG_SUBJECT_ORGANIZATION_NAME has the same number, but as a literal of its own that
// does not follow a change made here.
constexpr long long kDataAppendNull = 262144;

// Names are unique but numbers are not: 4096 is both KX_FLAG_ENABLE_EMPTY_PASSWORD and
// KX_FLAG_BASE64_ENCODE, so a number has meaning only within its group. The KX_TYPE_ and numbered
// KX_ALGOR_ rows count upwards and are not bits: KX_TYPE_CERTIFICATE | KX_TYPE_CERTREQUEST is 3,
// which is KX_TYPE_CRL. KX_FLAG_VERIFY_CONTENT_ONLY is 0, so it adds nothing to an OR and a bit
// test cannot find it. Rows with a third member carry a text, and their 0 is only a filler;
// digest_by_name calls upper() on its argument, so it needs one of these texts.
constexpr Constant kFlags[] = {
    // verification and attachment
    {"KX_FLAG_VERIFY_CRL", kVerifyCrl},
    {"KX_FLAG_CERT_NOATTACH", 256},
    {"KX_FLAG_CERT_ATTACHALL", 512},
    {"KX_FLAG_ADD_SIGNINGTIME", 1024},
    // verification level
    {"KX_FLAG_VERIFY_CONTENT_ONLY", 0},
    {"KX_FLAG_VERIFY_CERTCHAIN", kVerifyCertChain},
    {"KX_FLAG_VERIFY_FULL", kVerifyCertChain | kVerifyCrl},
    // padding
    {"KX_FLAG_NO_PADDING", 16},
    {"KX_FLAG_RSA_PKCS1_PADDING", 32},
    {"KX_FLAG_RSA_PKCS1_OAEP_PADDING", 64},
    {"KX_FLAG_RSA_PKCS1_PSS_PADDING", 128},
    // password
    {"KX_FLAG_ENABLE_EMPTY_PASSWORD", 4096},
    // encoding and message form
    {"KX_FLAG_BASE64_ENCODE", 4096},
    {"KX_FLAG_BASE64_DECODE", 8192},
    {"KX_FLAG_DETACHMSG", kDetachMsg},
    {"KX_FLAG_DATA_APPEND_NULL", kDataAppendNull},
    {"KX_FLAG_1_5_COMPATABLE", kDataAppendNull | kDetachMsg},
    // matching and verification off
    {"KX_FLAG_SUBJECT_PARTIALMATCH", 524288},
    {"KX_FLAG_VERIFY_DISABLED", 33554432},
    // text and output encoding
    {"KX_FLAG_DOUNICODE", 1048576},
    {"KX_FLAG_HEX_ENCODE", 16777216},
    // subject fields
    {"KX_FLAG_SUBJECT_COMMON_NAME", 65536},
    {"KX_FLAG_SUBJECT_RSA_EMAILADDR", 131072},
    {"KX_FLAG_SUBJECT_ORGANIZATION_NAME", 262144},
    {"KX_FLAG_SUBJECT_ORGANIZATIONAL_UNIT_NAME", 524288},
    {"KX_FLAG_SUBJECT_COUNTRY_NAME", 1048576},
    {"KX_FLAG_SUBJECT_DEVICE_SERIAL_NUMBER", 2097152},
    // certificate selection
    {"KX_FLAG_SELCERT_CHECKVALID", 16},
    // object types
    {"KX_TYPE_CERTIFICATE", 1},
    {"KX_TYPE_CERTREQUEST", 2},
    {"KX_TYPE_CRL", 3},
    {"KX_TYPE_PKCS7", 4},
    {"KX_TYPE_SIGNERINFO", 5},
    {"KX_TYPE_PRIVATEKEY", 6},
    {"KX_TYPE_PUBLICKEY", 7},
    {"KX_TYPE_STORE", 8},
    {"KX_TYPE_HASH", 9},
    {"KX_TYPE_SYMKEY", 10},
    {"KX_TYPE_PKCS12", 11},
    {"KX_TYPE_PKCS8", 12},
    {"KX_TYPE_PKCS8INFO", 13},
    {"KX_TYPE_HMAC", 14},
    // cipher algorithms
    {"KX_ALGOR_DES", 1},
    {"KX_ALGOR_3DES", 2},
    {"KX_ALGOR_IDEA", 3},
    {"KX_ALGOR_RC4", 4},
    {"KX_ALGOR_AES_128", 5},
    {"KX_ALGOR_AES_192", 6},
    {"KX_ALGOR_AES_256", 7},
    // hash algorithms (texts)
    {"KX_ALGOR_MD5", 0, "MD5"},
    {"KX_ALGOR_SHA1", 0, "SHA1"},
    {"KX_ALGOR_SHA224", 0, "SHA224"},
    {"KX_ALGOR_SHA256", 0, "SHA256"},
    {"KX_ALGOR_SHA384", 0, "SHA384"},
    {"KX_ALGOR_SHA512", 0, "SHA512"},
    // further hash algorithms
    {"KX_ALGOR_SHA224_SHA1", 7},
    {"KX_ALGOR_SHA256_SHA1", 8},
    {"KX_ALGOR_SHA384_SHA1", 9},
    {"KX_ALGOR_SHA512_SHA1", 10},
    {"KX_ALGOR_SM3", 11},
    // cipher modes
    {"KX_FLAG_MODE_ECB", 16},
    {"KX_FLAG_MODE_CBC", 32},
    {"KX_FLAG_MODE_CBC_PAD", 64},
    {"KX_FLAG_MODE_GCM", 128},
    {"KX_FLAG_MODE_CTR", 256},
    // hashing
    {"KX_FLAG_DOHASH", 65536},
    {"KX_FLAG_NOHASHOID", 131072},
    // password-based key derivation
    {"KX_FLAG_PKCS5_PBKDF1", 256},
    {"KX_FLAG_PKCS5_PBKDF2", 512},
    // key usage
    {"KX_KU_DIGITAL_SIGNATURE", 128},
    {"KX_KU_NON_REPUDIATION", 64},
    {"KX_KU_KEY_ENCIPHERMENT", 32},
    {"KX_KU_DATA_ENCIPHERMENT", 16},
    {"KX_KU_KEY_AGREEMENT", 8},
    {"KX_KU_KEY_CERT_SIGN", 4},
    {"KX_KU_CRL_SIGN", 2},
    {"KX_KU_ENCIPHER_ONLY", 1},
    {"KX_KU_DECIPHER_ONLY", 32768},
    // extended key usage
    {"KX_XKU_SSL_SERVER_AUTH", 1},
    {"KX_XKU_SSL_CLIENT_AUTH", 2},
    {"KX_XKU_EMAIL_PROTECTION", 4},
    {"KX_XKU_CODE_SIGN", 8},
    {"KX_XKU_MS_SGC", 16},
    {"KX_XKU_NS_SGC", 32},
    {"KX_XKU_MS_SCARD_LOGON", 64},
    {"KX_XKU_TIME_STAMP", 128},
    {"KX_XKU_MS_CODE_IND", 256},
    {"KX_XKU_MS_CODE_COM", 512},
    {"KX_XKU_MS_CTL_SIGN", 1024},
    {"KX_XKU_MS_EFS", 2048},
    {"KX_XKU_DELTA_CRL", 4096},
    {"KX_XKU_CRL_REASON", 8192},
    {"KX_XKU_INVALIDITY_DATE", 16384},
    {"KX_XKU_SXNET", 32768},
    // certificate type
    {"KX_NS_CERTTYPE_SSLCLIENT", 128},
    {"KX_NS_CERTTYPE_SSLSERVER", 64},
    {"KX_NS_CERTTYPE_SMIME", 32},
    {"KX_NS_CERTTYPE_OBJSIGN", 16},
    {"KX_NS_CERTTYPE_SSLCA", 4},
    {"KX_NS_CERTTYPE_SMIMECA", 2},
    {"KX_NS_CERTTYPE_OBJSIGNCA", 1},
    // online status objects
    {"KX_TYPE_OCSPREQUEST", 100},
    {"KX_TYPE_OCSPRESPONSE", 101},
    // certificate extensions
    {"KX_TYPE_X509EXT_CRLDP", 1},
    {"KX_TYPE_X509EXT_CERTPOLICIES", 2},
    {"KX_TYPE_X509EXT_AIA", 3},
    {"KX_TYPE_X509EXT_AKI", 4},
    {"KX_TYPE_X509EXT_SKI", 5},
    {"KX_TYPE_X509EXT_BASICCONTRAINTS", 6},
    {"KX_TYPE_X509EXT_KEYUSAGE", 7},
    {"KX_TYPE_X509EXT_SUBJECTALTNAME", 8},
    {"KX_TYPE_X509EXT_SUBJECTALTNAME_UPN", 9},
    {"KX_TYPE_X509EXT_APPLEPAY_MERCHANTID", 10},
    // revocation-list extensions
    {"KX_TYPE_CRLEXT_AKI", 1},
    {"KX_TYPE_CRLEXT_ISSUERALTNAME", 2},
    {"KX_TYPE_CRLEXT_CRLNUMBER", 3},
};

}  // namespace

// The first macro argument becomes part of the extension's init function, so it has to match the
// last part of the name the module is imported under. The body runs at import and does nothing but
// fill the class.
NB_MODULE(flag, m) {
    namespace py = velmora::py;
    // Python code reads the constants as attributes of this class, such as
    // Flag.KX_FLAG_VERIFY_FULL, and not from the module itself.
    nb::object cls = py::new_class(m, "Flag");
    // The whole array is handed over, so a new row in kFlags needs no second registration here.
    py::set_constants(cls, kFlags);
}
