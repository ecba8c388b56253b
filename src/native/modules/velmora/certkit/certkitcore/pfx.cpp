// Reading key material and the small conversions every operation shares.
#include "modules/velmora/certkit/certkitcore/toolkit.hpp"
#include "py/errors.hpp"

namespace velmora::certkit {

namespace {

void close_quietly(nb::handle file) {
    PyObject* result = PyObject_CallMethod(file.ptr(), "close", nullptr);
    if (result)
        Py_DECREF(result);
    else
        PyErr_Clear();
}

// open(path, "rb").read(), closing the file on every path.
nb::object read_file(nb::handle path) {
    nb::object file = lib().open(path, "rb");
    nb::object data;
    try {
        data = file.attr("read")();
    } catch (...) {
        close_quietly(file);
        throw;
    }
    file.attr("close")();
    return data;
}

// The password's UTF-8 bytes. The codec's own error would quote the
// offending character and hold the whole password, so it is replaced.
nb::object password_bytes(nb::handle password) {
    PyObject* bytes = PyUnicode_AsUTF8String(password.ptr());
    if (!bytes) {
        PyErr_Clear();
        py::raise_message(PyExc_ValueError, "the certificate password is not valid UTF-8 text");
    }
    return nb::steal(bytes);
}

}  // namespace

Pfx load_pfx(nb::handle path, nb::handle password) {
    nb::object data = read_file(path);
    nb::object content = lib().pkcs12.attr("load_key_and_certificates")(data, password_bytes(password));
    return {content[0], content[1]};
}

nb::object digest_by_name(nb::handle name) {
    nb::object upper = name.attr("upper")();
    return lib().hashes.attr(upper)();
}

nb::object utf8(nb::handle text) { return text.attr("encode")("utf-8"); }

nb::object base64_text(nb::handle data) {
    return lib().base64.attr("b64encode")(data).attr("decode")("ascii");
}

nb::object private_key_pem(nb::handle key) {
    nb::handle s = lib().serialization;
    return key
        .attr("private_bytes")(nb::arg("encoding") = s.attr("Encoding").attr("PEM"),
                               nb::arg("format") = s.attr("PrivateFormat").attr("PKCS8"),
                               nb::arg("encryption_algorithm") = s.attr("NoEncryption")())
        .attr("decode")("utf-8");
}

nb::object public_key_pem(nb::handle key) {
    nb::handle s = lib().serialization;
    return key
        .attr("public_bytes")(nb::arg("encoding") = s.attr("Encoding").attr("PEM"),
                              nb::arg("format") = s.attr("PublicFormat").attr("SubjectPublicKeyInfo"))
        .attr("decode")("utf-8");
}

}  // namespace velmora::certkit
