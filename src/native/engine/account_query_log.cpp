#include "engine/account_query_log.hpp"

#include <cstdint>
#include <string>

#include "core/log_writer.hpp"
#include "py/text.hpp"

namespace velmora::engine {

namespace {

// The longest marker, for a count of 20 digits.
const size_t kLongestMarker = cut_marker(SIZE_MAX).size();

// The bound the log puts on a line's text (its class's `max_line_bytes`),
// or none: a log of another kind keeps what it is given.
std::optional<size_t> line_bound(nb::handle logger) {
    nb::object bound = nb::getattr(logger, "max_line_bytes", nb::none());
    if (!PyLong_CheckExact(bound.ptr())) return std::nullopt;
    Py_ssize_t bytes = PyLong_AsSsize_t(bound.ptr());
    if (bytes < 1) {
        PyErr_Clear();  // beyond Py_ssize_t: no bound either
        return std::nullopt;
    }
    return size_t(bytes);
}

// The last place at or before `at` where UTF-8 `text` may be cut.
size_t character_start(std::string_view text, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) --at;
    return at;
}

}  // namespace

std::optional<nb::str> reply_line(const py::RecordText& reply_text, std::string_view prefix, nb::handle reply,
                                  nb::handle logger) {
    // A bound with no room for the marker: the log cuts the whole text itself.
    const size_t bound = line_bound(logger).value_or(SIZE_MAX);
    const bool cut_here = bound > kLongestMarker && bound != SIZE_MAX;
    py::CutText text(cut_here ? bound : SIZE_MAX);
    text.append(prefix);
    if (!reply_text.append(text, reply)) return std::nullopt;
    if (!cut_here || text.size() <= bound) return py::text(text.kept());
    // The marker within the bound, so that the log keeps the line as it is.
    std::string_view kept = text.kept();
    size_t cut = character_start(kept, bound - cut_marker(text.size()).size());
    std::string line(kept.substr(0, cut));
    line += cut_marker(text.size() - cut);
    return py::text(line);
}

}  // namespace velmora::engine
