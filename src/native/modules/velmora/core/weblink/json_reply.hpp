// A reply's JSON body decoded as json.loads(reply.text) decodes it, with the
// items of its longest array decoded a few hundred kilobytes at a time and
// other threads let run in between: a reply of many thousand rows would
// otherwise hold the interpreter for seconds.
#pragma once

#include "py/common.hpp"

namespace velmora::weblink {

// GIL held. What json.loads(reply.text) returns, or raises.
nb::object decode_json_reply(nb::handle reply);

}  // namespace velmora::weblink
