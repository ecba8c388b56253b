// A script that ends without closing its links keeps running: the interpreter
// waits at exit for their (non-daemon) threads, so a script driven by
// callbacks may end its main thread and go on receiving. A script whose main
// thread ended with an exception it did not catch (a Ctrl-C, an error, or
// sys.exit) is waiting for nothing, and a Ctrl-C during that wait is the
// user's way to stop it: either way every live link is closed and the process
// exits at once, with the status the interpreter gives that exception.
#pragma once

#include "py/common.hpp"

namespace velmora::streamlink {

class StreamLink;

// GIL held. A link that may have threads running (connected and not closed),
// and its Python object (borrowed: the link leaves before it is destroyed).
void link_started(const StreamLink* link, PyObject* self);
void link_stopped(const StreamLink* link);

// GIL held. Notes the script's outermost frame, by which the exit tells a
// script that ended by raising (sys.exit among them). It runs Python code, so
// other threads may run meanwhile (a close() among them).
void note_script_frame();

// Once, at module init: wraps the interpreter's wait for threads at exit.
void close_links_when_script_raises_or_exit_is_interrupted();

}  // namespace velmora::streamlink
