// Reading a reply body as a stream: decoded (gzip undone) piece by piece,
// refused once it grows past a cap, gathered into one bytes object without a
// second whole copy.
#pragma once

#include <cstddef>
#include <string>

#include "py/common.hpp"

namespace velmora::weblink {

class ExchangeDeadline;

// GIL held. Reads the rest of `reply` (a `requests` response made with
// stream=True) and stores it as the reply's content, so `content`, `text` and
// `json()` work as on a reply read whole. Raises RuntimeError once the decoded
// body passes `cap` bytes. Stops, storing nothing, once `deadline` has expired.
void read_body(nb::handle reply, std::size_t cap, const ExchangeDeadline& deadline);

// The text of the refusal of a body larger than `cap` bytes.
std::string too_large_text(std::size_t cap);

}  // namespace velmora::weblink
