#include "modules/velmora/core/weblink/json_reply.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_outline.hpp"
#include "py/errors.hpp"
#include "py/gil.hpp"
#include "py/thread_end.hpp"

namespace velmora::weblink {

namespace {

// Of a long array's items decoded at once: about a millisecond of decoding.
constexpr std::size_t kPieceBytes = 32 * 1024;

// Stands for the long array while the rest of the text is decoded: a JSON
// text that decodes to `kMarkText`, found and replaced by the array's items.
// A text holding U+0000 is written with this escape alone, so in a body
// without it no other text can be mistaken for the mark.
constexpr std::string_view kNulEscape = "\\u0000";
constexpr std::string_view kMarkJson = "\"\\u0000rows decoded apart\"";
constexpr std::string_view kMarkText{"\0rows decoded apart", 19};

nb::object whole(nb::handle reply) {
    return py::call_parking(py::import("json").attr("loads"), py::getattr_parking(reply, "text"));
}

nb::object loads(std::string_view utf8) {
    nb::object text = py::owned(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), nullptr));
    return py::call_parking(py::import("json").attr("loads"), text);
}

// Whether reply.text is the body's bytes read as UTF-8 (then, for bytes that
// are UTF-8 throughout, the strict decoding of each piece gives the same text).
bool text_is_utf8(nb::handle reply) {
    nb::object encoding = reply.attr("encoding");
    if (!PyUnicode_Check(encoding.ptr())) return false;
    nb::object codec =
        nb::steal(PyObject_CallOneArg(py::import("codecs").attr("lookup").ptr(), encoding.ptr()));
    if (!codec.is_valid()) {
        py::clear_error_of(PyExc_LookupError);
        return false;
    }
    return codec.attr("name").equal(nb::str("utf-8"));
}

// Where `tree` (lists and dicts) holds the one text equal to the mark.
struct Spot {
    nb::object container, key;
};

void find_marks(nb::handle tree, nb::handle mark, std::vector<Spot>& found) {
    auto visit = [&](nb::handle container, nb::handle key, nb::handle value) {
        if (PyUnicode_CheckExact(value.ptr()) && value.equal(mark))
            found.push_back({nb::borrow(container), nb::borrow(key)});
        else
            find_marks(value, mark, found);
    };
    if (PyDict_CheckExact(tree.ptr())) {
        Py_ssize_t at = 0;
        PyObject *key, *value;
        while (PyDict_Next(tree.ptr(), &at, &key, &value)) visit(tree, key, value);
    } else if (PyList_CheckExact(tree.ptr())) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(tree.ptr()); ++i)
            visit(tree, nb::int_(i), PyList_GET_ITEM(tree.ptr(), i));
    }
}

// The document decoded in pieces; none when it cannot be (then, or when a
// piece fails, the whole text is decoded at once, for its value or its error).
std::optional<nb::object> decode_in_pieces(nb::handle reply) {
    nb::object content = py::getattr_parking(reply, "content");  // a property of the library's
    if (!PyBytes_Check(content.ptr()) || PyBytes_GET_SIZE(content.ptr()) < Py_ssize_t(2 * kPieceBytes))
        return std::nullopt;
    if (!text_is_utf8(reply)) return std::nullopt;
    const std::string_view text(PyBytes_AS_STRING(content.ptr()),
                                std::size_t(PyBytes_GET_SIZE(content.ptr())));
    if (text.find(kNulEscape) != std::string_view::npos) return std::nullopt;
    auto outline = py::without_gil([&] { return longest_json_array(text); });  // the bytes never change
    if (!outline || outline->items.size() < 2) return std::nullopt;

    nb::list items;
    std::string piece;
    py::GilTurns turns;
    const auto& spans = outline->items;
    for (std::size_t i = 0; i < spans.size();) {
        std::size_t j = i + 1;
        while (j < spans.size() && spans[j].second - spans[i].first <= kPieceBytes) ++j;
        piece.assign("[")
            .append(text.substr(spans[i].first, spans[j - 1].second - spans[i].first))
            .append("]");
        nb::object decoded = loads(piece);
        Py_ssize_t size = PyList_GET_SIZE(items.ptr());
        py::status(PyList_SetSlice(items.ptr(), size, size, decoded.ptr()));
        i = j;
        turns.now_and_then();
    }
    std::string rest;
    rest.reserve(text.size() - (outline->end - outline->begin) + kMarkJson.size());
    rest.append(text.substr(0, outline->begin)).append(kMarkJson).append(text.substr(outline->end));
    nb::object document = loads(rest);
    nb::str mark(kMarkText.data(), kMarkText.size());
    if (PyUnicode_CheckExact(document.ptr()) && document.equal(mark)) return items;  // the text is the array
    std::vector<Spot> found;
    find_marks(document, mark, found);
    if (found.size() != 1) return std::nullopt;  // the array was a key's value that a later one replaced
    py::status(PyObject_SetItem(found[0].container.ptr(), found[0].key.ptr(), items.ptr()));
    return document;
}

}  // namespace

nb::object decode_json_reply(nb::handle reply) {
    try {
        if (auto document = decode_in_pieces(reply)) return *document;
    } catch (nb::python_error& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return whole(reply);
}

}  // namespace velmora::weblink
