// Texts and bytes between C++ and Python: UTF-8 views in, str and bytes out.
// Every view returned stays valid while the argument object lives.
#pragma once

#include <string_view>

#include "py/common.hpp"
#include "py/errors.hpp"

namespace velmora::py {

// A str from UTF-8 bytes (strict: invalid UTF-8 raises UnicodeDecodeError).
nb::str text(std::string_view utf8);

// The UTF-8 form of a str; TypeError for anything else, UnicodeEncodeError
// for a lone surrogate.
std::string_view utf8_text(nb::handle text);

// The same for arguments that are encoded as text: a non-str has no `encode`
// and fails with AttributeError, as `value.encode()` would.
std::string_view encoded_text(nb::handle text);

// An interned str (attribute and key names looked up often).
nb::str interned(const char* name);
// The interned str of a static name, made once and kept for the process,
// found again by the name's address: for names read on every call of a hot
// path, where interning anew each time would cost as much as the call. GIL held.
nb::handle static_name(const char* name);
// The same for a static UTF-8 text given as a view (a literal, or a part of
// one): found again by its address and length.
nb::handle static_text(std::string_view utf8);

inline nb::bytes to_bytes(std::string_view data) { return nb::bytes(data.data(), data.size()); }

// str(value) percent-encoded as one URL component, as urllib.parse.quote
// does it: what is not a letter, a digit, "_.-~" or in `safe` goes as %XX of
// its UTF-8 bytes.
nb::str url_quote(nb::handle value, std::string_view safe = "");

}  // namespace velmora::py
