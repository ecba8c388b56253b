// velmora.core.streamlink: the TCP link of every stream client. It takes
// every public name of the frame module, then defines StreamLink.
#include "py/star_import.hpp"
#include "streamlink/attributes.hpp"
#include "streamlink/link_socket.hpp"
#include "streamlink/script_exit.hpp"
#include "streamlink/stream_link.hpp"

namespace py = velmora::py;
namespace sl = velmora::streamlink;

NB_MODULE(streamlink, m) {
    py::star_import(m, "velmora.core.framespec");
    sl::intern_attribute_names();
    sl::bind_link_socket(m);
    sl::bind_stream_link(m);
    sl::close_links_when_script_raises_or_exit_is_interrupted();
}
