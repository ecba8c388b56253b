// Signing on the user's behalf: a PKCS#7 signature of a text with the user's
// PKCS#12 certificate, accepted only when the certificate belongs to the
// sign id (common name "TW" + id + "1", organisational unit ORBLAX).
#include <string>
#include <string_view>

#include "core/rdn.hpp"
#include "py/common.hpp"
#include "py/errors.hpp"
#include "py/leak_report.hpp"
#include "py/module_state.hpp"
#include "py/operation.hpp"

namespace {

namespace py = velmora::py;

constexpr std::string_view kUnit = "ORBLAX";
constexpr const char* kSigningFailed = "簽章發生錯誤";
constexpr const char* kCertificateMismatch = "憑證資訊不正確";

struct CodeText {
    long code;
    const char* text;
};

// Messages of the return codes a user can act on; any other code gets a
// general text with the code.
constexpr CodeText kCodeTexts[] = {
    {5070, "使用者按下 取消 按鈕!"},
    {5011, "憑證已過期!"},
    {5010, "無法在MS CryptoAPI Database 中找到 指定憑證!"},
    {5012, "憑證尚未合法,無法使用"},
    {5013, "憑證可能過期或無法使用!"},
    {5060, "錯誤的憑證或金鑰!"},
    {5061, "簽章失敗!"},
};
constexpr const char* kGeneralText = "憑證問題 - 錯誤代碼: ";

constexpr const char* kResponseAnnotations[][2] = {
    {"isok", "bool"},
    {"errorcode", "str"},
    {"errormsg", "str"},
    {"sign_data", "str"},
};

// The module's state: itself (`Sign`, `CertKit` and `Flag` are read from it
// at call time).
struct SignModule {
    nb::object module;
};
SignModule& state = py::module_state<SignModule>();

std::string_view utf8_view(nb::handle text) {
    Py_ssize_t size = 0;
    const char* data = py::checked(PyUnicode_AsUTF8AndSize(text.ptr(), &size));
    return {data, (size_t)size};
}

bool equals(nb::handle value, long number) {
    int equal = py::status(PyObject_RichCompareBool(value.ptr(), nb::int_(number).ptr(), Py_EQ));
    return equal != 0;
}

nb::object get_sign_error_msg(nb::handle /*self*/, nb::handle code) {
    for (const CodeText& entry : kCodeTexts)
        if (equals(code, entry.code)) return nb::str(entry.text);
    return py::join({nb::str(kGeneralText), code});
}

// A signing step failed with `code`: the record says so with its message.
nb::object refused(nb::handle self, nb::object response, nb::handle code) {
    nb::setattr(response, "errorcode", code);
    nb::setattr(
        response, "errormsg",
        py::join({nb::str(kSigningFailed), self.attr("get_sign_error_msg")(code), nb::str(" "), code}));
    return response;
}

// True when `subject` (RFC 4514 text) names the sign id's certificate. The
// id is joined as text, so an id of another type fails as it would in "TW" + id.
bool belongs_to(nb::handle subject, nb::handle id) {
    auto found = velmora::first_common_name_and_unit(utf8_view(subject));
    if (!found) return false;
    nb::object expected = nb::str("TW") + id + nb::str("1");
    nb::str common_name(found->common_name.data(), found->common_name.size());
    int same = py::status(PyObject_RichCompareBool(common_name.ptr(), expected.ptr(), Py_EQ));
    return same && found->unit == kUnit;
}

nb::object sign(nb::handle self, nb::handle id, nb::handle ori_data, nb::handle cert, nb::handle pincode) {
    nb::object response = state.module.attr("Sign").attr("SignResponse")();
    nb::object kit = state.module.attr("CertKit");

    nb::object signature =
        kit.attr("sign_pkcs7")(cert, pincode, state.module.attr("Flag").attr("KX_ALGOR_SHA256"), ori_data);
    // The code is per thread: read it here, before any other toolkit call.
    nb::object code = kit.attr("get_faultcode")();
    if (!equals(code, 0)) return refused(self, response, code);

    // The file is read a second time; one that vanished in between is a
    // failed signing, not an error.
    nb::object fields = kit.attr("parse_cert")(nb::arg("pfx_file") = cert, nb::arg("pfx_password") = pincode);
    nb::object subject =
        nb::borrow(PyDict_Check(fields.ptr()) ? PyDict_GetItemString(fields.ptr(), "subject") : nullptr);
    if (!subject.is_valid()) return refused(self, response, kit.attr("get_faultcode")());
    if (!PyUnicode_Check(subject.ptr())) throw nb::type_error("the certificate subject is not a text");

    if (belongs_to(subject, id)) {
        nb::setattr(response, "isok", nb::bool_(true));
        nb::setattr(response, "sign_data", signature);
    } else {
        nb::setattr(response, "errormsg",
                    py::join({nb::str(kCertificateMismatch), id, nb::str(" "), fields}));
    }
    return response;
}

// Sign.SignResponse: a plain record whose fields read as their class-level
// defaults until `sign` sets them on the instance.
nb::object response_class(nb::module_ m) {
    nb::dict annotations;
    for (auto [name, type] : kResponseAnnotations)
        annotations[name] = nb::module_::import_("builtins").attr(type);
    nb::dict ns;
    ns["__module__"] = m.attr("__name__");
    ns["__qualname__"] = "Sign.SignResponse";
    ns["__doc__"] = "The outcome of one signing.";
    ns["__annotations__"] = annotations;
    ns["isok"] = false;
    ns["errorcode"] = "";
    ns["errormsg"] = "";
    ns["sign_data"] = "";
    return nb::handle((PyObject*)&PyType_Type)("SignResponse",
                                               nb::make_tuple(nb::handle((PyObject*)&PyBaseObject_Type)), ns);
}

}  // namespace

NB_MODULE(sign, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    state.module = m;
    m.attr("CertKit") = py::import("velmora.certkit").attr("CertKit");
    m.attr("Flag") = py::import("velmora.certkit.flag").attr("Flag");

    nb::object cls = py::new_class(m, "Sign", "Signs texts for a sign id with the user's certificate.");
    nb::setattr(cls, "SignResponse", response_class(m));
    py::def_method(cls, "get_sign_error_msg", get_sign_error_msg, nb::arg("code").none());
    py::def_method(cls, "sign", sign, nb::arg("id").none(), nb::arg("ori_data").none(),
                   nb::arg("cert").none(), nb::arg("pincode").none(),
                   py::Annotated{{"return", "SignResponse"}});
}
