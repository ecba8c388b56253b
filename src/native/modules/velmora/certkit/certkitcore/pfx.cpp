// Reading key material and the small conversions every operation shares.
#include "modules/velmora/certkit/certkitcore/toolkit.hpp"
#include "py/errors.hpp"
#include "py/thread_end.hpp"

namespace velmora::certkit {

namespace {

void close_quietly(nb::handle file) {
    try {
        py::call_parking(file.attr("close"));
    } catch (nb::python_error&) {
    }
}

// open(path, "rb").read(), closing the file on every path; each step waits
// for the disk without the GIL.
nb::object read_file(nb::handle path) {
    nb::object file = py::call_parking(lib().open, path, nb::str("rb"));
    nb::object data;
    try {
        data = py::call_parking(file.attr("read"));
    } catch (nb::python_error&) {
        close_quietly(file);
        throw;
    }
    py::call_parking(file.attr("close"));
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
    nb::object content =
        py::call_parking(lib().pkcs12.attr("load_key_and_certificates"), data, password_bytes(password));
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
