#include "modules/velmora/core/weblink/body.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "modules/velmora/core/weblink/deadline.hpp"
#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"
#include "py/thread_end.hpp"

namespace velmora::weblink {

namespace {

// Decoded pieces of this size are small next to any cap, so one piece never
// overshoots it by much, even from a body that unpacks a thousandfold.
constexpr Py_ssize_t kPieceSize = 64 * 1024;

// One bytes object grown in place: each resize is a realloc, which the
// allocator does without copying for large blocks, so the body never exists
// twice. Cut to its exact size at the end.
class BytesBuilder {
public:
    ~BytesBuilder() { Py_XDECREF(bytes_); }

    void append(const char* data, size_t size) {
        if (size_ + size > capacity_) grow(size_ + size);
        std::memcpy(PyBytes_AS_STRING(bytes_) + size_, data, size);
        size_ += size;
    }

    nb::bytes finish() {
        if (!bytes_) return nb::bytes("", 0);
        resize(size_);
        PyObject* done = bytes_;
        bytes_ = nullptr;
        return nb::steal<nb::bytes>(done);
    }

private:
    void grow(size_t needed) { resize(std::max({needed, capacity_ * 2, size_t(kPieceSize)})); }

    void resize(size_t size) {
        if (!bytes_) {
            bytes_ = py::checked(PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size)));
        } else {
            py::resize_bytes(&bytes_, Py_ssize_t(size));  // on failure bytes_ is already released
        }
        capacity_ = size;
    }

    PyObject* bytes_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

}  // namespace

std::string too_large_text(std::size_t cap) {
    return "Reply too large: its body exceeds " + std::to_string(cap) + " bytes";
}

void read_body(nb::handle reply, std::size_t cap, const ExchangeDeadline& deadline) {
    BytesBuilder body;
    size_t size = 0;
    nb::object content = py::call_parking(reply.attr("iter_content"), nb::int_(kPieceSize));
    nb::object pieces = py::owned(PyObject_GetIter(content.ptr()));
    while (nb::object piece = py::next_parking(pieces)) {
        if (deadline.expired()) {
            py::release_parking(pieces);  // closing the library's unfinished generator runs its code
            return;
        }
        char* data = nullptr;
        Py_ssize_t length = 0;
        py::status(PyBytes_AsStringAndSize(piece.ptr(), &data, &length));
        size += size_t(length);
        if (size > cap) throw std::runtime_error(too_large_text(cap));
        body.append(data, size_t(length));
    }
    // The library's own slot for a body read whole, so its accessors find it.
    nb::setattr(reply, "_content", body.finish());
    nb::setattr(reply, "_content_consumed", nb::bool_(true));
}

}  // namespace velmora::weblink
