// The frame formats of the TCP protocol: the frame classes with their heads,
// codes and header layouts, the stateless builders that return finished
// frames, and the Server record of the server lists. The bytes are laid out
// by the native core; this module turns arguments into views and frames into
// bytes, and looks up `Common` and `function` in its namespace at call time.
#include <string>

#include "core/clock.hpp"
#include "core/frame_builders.hpp"
#include "core/frame_codes.hpp"
#include "core/transform.hpp"
#include "py/arguments.hpp"
#include "py/dict_record.hpp"
#include "py/direct_call.hpp"
#include "py/errors.hpp"
#include "py/hot_reads.hpp"
#include "py/interpreter_internals.hpp"
#include "py/leak_report.hpp"
#include "py/operation.hpp"
#include "py/record.hpp"
#include "py/star_import.hpp"

namespace py = velmora::py;
namespace codes = velmora::codes;
namespace frame = velmora::frame;

using py::byte_argument;
using py::byte_constant;
using py::bytes_argument;
using py::Constant;
using py::encoded_text;

namespace {

// Names read when a builder runs (`Common`, `function`).
py::ModuleGlobals globals;
// `Common`, read for every order-service frame.
py::ModuleGlobal common_global{"Common"};

// One frame at a time per thread; reused so a frame costs one allocation.
std::string& scratch() {
    // Each thread has its own buffer, so a builder on another thread cannot overwrite a frame in
    // progress. The next builder on the same thread does overwrite it, so a view of it is good
    // only until then.
    thread_local std::string buffer;
    return buffer;
}

// Copies the buffer into a new bytes object, so the result survives later builds. Call it after
// the builder and before the next one on this thread.
nb::bytes frame_bytes() { return py::to_bytes(scratch()); }

// A class-level function of the package as its module defined it, kept for
// the process: called here directly while the namespace still names that
// class and the class still has it.
struct OwnFunction {
    // The class and the function are held by references that are not given back, so comparing
    // their addresses later cannot hit a new object placed at a freed address.
    PyObject* cls = nullptr;
    PyObject* name = nullptr;
    PyObject* function = nullptr;
    // Mutable because reached_through is const yet hands it to class_entry_is to update.
    mutable unsigned int checked_tag = 0;  // the class's version tag when last found unchanged

    // Call this only after the method has been defined on the class. If the lookup finds nothing,
    // function stays null, reached_through answers false and the callers keep to the ordinary
    // Python route.
    void learn(nb::handle owner, const char* function_name) {
        cls = Py_NewRef(owner.ptr());
        name = py::static_name(function_name).ptr();
        function = Py_XNewRef(py::type_lookup((PyTypeObject*)cls, name));
    }
    // The cheap tests come first: something was learned, and the owner is the very same class, so
    // a subclass or a replacement fails at once. Only then is the class entry itself checked,
    // which notices a method that was reassigned on the class.
    bool reached_through(nb::handle owner) const {
        return function && owner.ptr() == cls &&
               py::class_entry_is((PyTypeObject*)cls, name, function, checked_tag);
    }
};

// Both are empty until the module's init function calls learn, and an empty one answers false.
OwnFunction own_transform, own_msg;

// Order-service frames leave through the transform of `Common`, whichever
// `Common` the namespace holds when the frame is built.
nb::object transformed(std::string_view plain_frame) {
    // Takes a reference of its own, so the class stays alive during the call even if the name is
    // rebound meanwhile.
    nb::object common = nb::borrow(common_global.get(globals.dict()));
    // Calling the native transform directly must give what the Python method would, so it is done
    // only while that method is the original one.
    if (own_transform.reached_through(common)) {
        // The frame is copied first and changed in the copy. That may be done in place because no
        // other code has seen the new object yet, and it leaves the plain frame in scratch()
        // intact, which service_frames still needs.
        auto out = py::owned<nb::bytes>(
            PyBytes_FromStringAndSize(plain_frame.data(), Py_ssize_t(plain_frame.size())));
        // The same rotation and header length as in the call through Python below; keep the two in
        // step.
        velmora::rotate_body_left(
            {reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(out.ptr())), plain_frame.size()},
            frame::kHeaderLength);
        return out;
    }
    // Taken when `Common` or its method was replaced. The replacement gets a copy as bytes, not a
    // view of the buffer.
    return common.attr(py::static_name("bit_array_to_shift_left"))(frame::kHeaderLength,
                                                                   py::to_bytes(plain_frame));
}

// ---- Raw -------------------------------------------------------------------

constexpr Constant kRaw[] = {
    {"HEADER_LENGTH", frame::kHeaderLength},
    {"END_LENGTH", frame::kEndLength},
    byte_constant("HEAD_CONNECTING", codes::kHeadConnecting),
    byte_constant("HEAD_CONNECTED", codes::kHeadConnected),
    byte_constant("HEAD_ALIVE", codes::kHeadAlive),
    byte_constant("HEAD_MSG", codes::kHeadMsg),
    byte_constant("HEAD_VIPMSG", codes::kHeadVipMsg),
    byte_constant("END", codes::kEnd),
};

// Bytes 48 and 49, big-endian, of a byte string or any indexable sequence
// of byte values.
nb::object get_body_len(nb::handle buffer) {
    PyObject* obj = buffer.ptr();
    // These two types are read straight from memory; other kinds go through their own indexing
    // further down.
    if (PyBytes_Check(obj) || PyByteArray_Check(obj)) {
        std::string_view bytes = bytes_argument(buffer, "buffer");
        // A whole header is demanded although only two bytes count, because the span built below
        // covers all of it. A buffer of one byte less raises IndexError.
        if (bytes.size() < frame::kHeaderLength) throw nb::index_error("index out of range");
        auto header = reinterpret_cast<const unsigned char*>(bytes.data());
        // With 1 and 44 in the two length bytes the result is 1 * 256 + 44 = 300.
        return nb::int_(frame::body_length({header, frame::kHeaderLength}));
    }
    // Only these two positions are read, so a short sequence fails with its own error and no
    // length is asked for.
    nb::object high = buffer[frame::kLengthOffset], low = buffer[frame::kLengthOffset + 1];
    if (!PyLong_Check(high.ptr()) || !PyLong_Check(low.ptr()))
        throw nb::type_error("buffer must hold byte values (integers)");
    // Computed with Python integers, so large elements cannot overflow a C++ type.
    return high * nb::int_(256) + low;
}

// ---- ServiceSpec -------------------------------------------------------------

constexpr Constant kServiceSpec[] = {
    {"HOMEDESK_ORDER", 0, "200"},
    {"HOMEDESK_RERLY", 0, "300"},
    {"HOMEDESK_MATCH", 0, "301"},
    {"FARDESK_ORDER", 0, "210"},
    {"FARDESK_RERLY", 0, "310"},
    {"FARDESK_MATCH", 0, "311"},
    {"HEADER_FORMAT", 0, "c9s10s3s3s7sc14sh"},
    {"SYSTEMCODE", 0, codes::kSystemCode},
};

// One name for each item of HEADER_FORMAT, in its order. The widths 1+9+10+3+3+7+1+14+2 make 50
// bytes, so length sits at offset 48, where get_body_len reads it. A change to the format needs
// the same change here.
constexpr py::Field kServiceHeader[] = {
    {"head", "any"},     {"messagetime", "any"}, {"seq", "any"},
    {"function", "any"}, {"systemcode", "any"},  {"returnCode", "any"},
    {"encode", "any"},   {"data", "any"},        {"length", "any"},
};

// Gives only the transformed frame, while msg gives the plain one as well.
nb::object service_connecting(nb::handle userid) {
    frame::service_connecting(scratch(), velmora::local_hhmmssmmm(), bytes_argument(userid, "userid"));
    return transformed(scratch());
}

// Unlike connecting and msg, this frame leaves as built, without the transform.
nb::bytes service_alive() {
    frame::service_alive(scratch(), velmora::local_hhmmssmmm());
    return frame_bytes();
}

// Shared by the Python method and the native entry, so both give the same pair: the transformed
// frame first, then the plain one.
nb::tuple service_frames(nb::handle function, std::string_view seq, std::string_view body) {
    frame::service_msg(scratch(), velmora::local_hhmmssmmm(), encoded_text(function), seq, body);
    // Both halves come from one build and so carry the same time. The second can still be read
    // from the buffer because the native transform works on a copy.
    return nb::make_tuple(transformed(scratch()), frame_bytes());
}

// seq and body become views that own nothing; the caller's arguments keep the data alive until the
// frames are built.
nb::tuple service_msg(nb::handle function, nb::handle seq, nb::handle body) {
    return service_frames(function, bytes_argument(seq, "seq"), bytes_argument(body, "body"));
}

// ServiceSpec.msg for the order books, while `service` (their ServiceSpec) is
// this module's class with its own msg.
py::Direct msg_directly(PyObject* service, PyObject* function, std::string_view seq, std::string_view body,
                        PyObject** frames) {
    // A replaced or subclassed ServiceSpec must have its own msg run, so the caller is told to
    // make the ordinary call, and *frames is left untouched.
    if (!own_msg.reached_through(service)) return py::Direct::call_python;
    // release() hands the reference to the tuple over to the caller, who has to drop it.
    return py::run_entry([&] { *frames = service_frames(function, seq, body).release().ptr(); });
}

// ---- QuoteSpec ---------------------------------------------------------------

constexpr Constant kQuoteSpec[] = {
    {"HEADER_FORMAT", 0, "c9s9s9s20s2s"},
    {"DATA_FORMAT", 0, "2s1s20s"},
    byte_constant("REG_ITEM", codes::kRegItem),
    byte_constant("UNREG_ITEM", codes::kUnregItem),
    byte_constant("HEAD_REAL", codes::kHeadReal),
    byte_constant("HEAD_QUERY", codes::kHeadQuery),
    byte_constant("FREG_ITEM", codes::kFarRegItem),
    byte_constant("FUNREG_ITEM", codes::kFarUnregItem),
    byte_constant("FHEAD_REAL", codes::kFarHeadReal),
    byte_constant("FHEAD_QUERY", codes::kFarHeadQuery),
    {"SPLIT_CODE", 0, "\x01"},
};

// Six names for the six items of the quote HEADER_FORMAT: 1+9+9+9+20+2 = 50 bytes, again with
// length in the last two.
constexpr py::Field kQuoteHeader[] = {
    {"head", "any"},   {"messagetime", "any"}, {"oldseq", "any"},
    {"newseq", "any"}, {"userid", "any"},      {"length", "any"},
};

// connecting and alive differ only in the head byte, which their lambdas supply.
nb::bytes quote_empty(unsigned char head, nb::handle userid) {
    frame::quote_empty(scratch(), head, velmora::local_hhmmssmmm(), encoded_text(userid));
    return frame_bytes();
}

// Here systemcode and function are encoded as text, while body must already be bytes.
nb::bytes quote_msg(nb::handle systemcode, nb::handle function, nb::handle body) {
    frame::quote_msg(scratch(), velmora::local_hhmmssmmm(), encoded_text(systemcode), encoded_text(function),
                     bytes_argument(body, "body"));
    return frame_bytes();
}

// format is the single byte that selects the request, such as REG_ITEM; the remaining arguments
// are encoded as text.
nb::bytes quote_data(nb::handle userid, nb::handle format, nb::handle type, nb::handle productkind,
                     nb::handle productid) {
    frame::quote_data(scratch(), velmora::local_hhmmssmmm(), byte_argument(format, "format"),
                      encoded_text(userid), encoded_text(type), encoded_text(productkind),
                      encoded_text(productid));
    return frame_bytes();
}

// X-product requests lead with the module-level `function`, read per call.
nb::bytes quote_xdata(nb::handle userid, nb::handle format, nb::handle type, nb::handle productkind,
                      nb::handle productid) {
    // Held in a local because the first entry of fields is only a view. It starts as "X", taken
    // over from the common module, and rebinding the module's `function` affects the next frame.
    nb::object function = globals.get("function");
    const std::string_view fields[] = {encoded_text(function), encoded_text(type), encoded_text(productkind),
                                       encoded_text(productid)};
    // userid is passed apart from fields, so it is not one of the four body values.
    frame::quote_fields(scratch(), velmora::local_hhmmssmmm(), byte_argument(format, "format"),
                        encoded_text(userid), fields);
    return frame_bytes();
}

nb::bytes quote_farrecs(nb::handle userid, nb::handle format, nb::handle function, nb::handle exchage,
                        nb::handle symbol, nb::handle Ym, nb::handle cp, nb::handle strike) {
    // The array's order is the order in which the values are handed to the builder. A braced list
    // is evaluated from left to right, so of several bad arguments here the first one listed
    // raises.
    const std::string_view fields[] = {encoded_text(function), encoded_text(exchage), encoded_text(symbol),
                                       encoded_text(Ym),       encoded_text(cp),      encoded_text(strike)};
    frame::quote_fields(scratch(), velmora::local_hhmmssmmm(), byte_argument(format, "format"),
                        encoded_text(userid), fields);
    return frame_bytes();
}

// ---- StockFeedSpec -----------------------------------------------------------

constexpr Constant kStockFeedSpec[] = {
    {"HEADER_FORMAT", 0, "c9s9s9s18s1s1s2s"},
    {"DATA_FORMAT", 0, "2s1s20s"},
    byte_constant("HEAD_CONNECTING", codes::kStockHeadConnecting),
    byte_constant("HEAD_CONNECTED", codes::kStockHeadConnected),
    byte_constant("HEAD_ALIVE", codes::kStockHeadAlive),
    byte_constant("REG_ITEM", codes::kStockRegItem),
    byte_constant("UNREG_ITEM", codes::kStockUnregItem),
    byte_constant("HEAD_QUERY", codes::kStockHeadQuery),
    byte_constant("HEAD_REPLY", codes::kStockHeadReply),
    byte_constant("HEAD_REAL", codes::kStockHeadReal),
    {"SPLIT_CODE", 0, "\x01"},
    byte_constant("END", codes::kStockEnd),
};

// One of these bytes is what stock_data expects as transcode.
constexpr Constant kTransCode[] = {
    byte_constant("Data01", codes::kData01),        byte_constant("Data03", codes::kData03),
    byte_constant("Data06", codes::kData06),        byte_constant("Data10", codes::kData10),
    byte_constant("Data12", codes::kData12),        byte_constant("OTC_Data01", codes::kOtcData01),
    byte_constant("OTC_Data03", codes::kOtcData03), byte_constant("OTC_Data06", codes::kOtcData06),
    byte_constant("OTC_Data11", codes::kOtcData11), byte_constant("OTC_Data12", codes::kOtcData12),
};

// Eight names for the eight items of the stock HEADER_FORMAT: 1+9+9+9+18+1+1+2 = 50 bytes.
// Compared with the quote header, userid gives up two bytes to transcode and ordersrc.
constexpr py::Field kStockHeader[] = {
    {"head", "any"},   {"messagetime", "any"}, {"oldseq", "any"},   {"newseq", "any"},
    {"userid", "any"}, {"transcode", "any"},   {"ordersrc", "any"}, {"length", "any"},
};

// The stock counterpart of quote_empty, with stock head bytes.
nb::bytes stock_empty(unsigned char head, nb::handle userid) {
    frame::stock_empty(scratch(), head, velmora::local_hhmmssmmm(), encoded_text(userid));
    return frame_bytes();
}

nb::bytes stock_data(nb::handle userid, nb::handle format, nb::handle transcode, nb::handle product_id) {
    // transcode is read as bytes, not as text, unlike userid and product_id.
    frame::stock_data(scratch(), velmora::local_hhmmssmmm(), byte_argument(format, "format"),
                      encoded_text(userid), bytes_argument(transcode, "transcode"), encoded_text(product_id));
    return frame_bytes();
}

// ---- shared pieces -----------------------------------------------------------

// Builders check every argument themselves, None included, so a wrong kind
// fails as the interpreter's own operation on it would.
auto arg(const char* name) { return nb::arg(name).none(); }

// Takes a span, so tables of different lengths can share this one function.
nb::object define_class(nb::module_ m, const char* name, const char* doc,
                        std::span<const Constant> constants) {
    nb::object cls = py::new_class(m, name, doc);
    py::set_constants(cls, constants);
    return cls;
}

void define_header(nb::handle owner, std::span<const py::Field> fields) {
    // Each owner gets a Header class of its own, so the three layouts do not mix.
    py::RecordType::define_nested(owner, {"Header", nullptr, fields});
}

// Item-body names only: no operation creates a Data object.
void define_item_names(nb::handle owner) {
    nb::object data = py::new_nested_class(owner, "Data");
    // Built anew for each owner, so changing one class's annotations leaves the other's alone.
    nb::dict annotations;
    for (const char* name : {"type", "productkind", "productid"}) annotations[name] = "any";
    nb::setattr(data, "__annotations__", annotations);
}

// ---- Server ------------------------------------------------------------------

constexpr const char* kServerKeys[] = {"name", "ip", "port"};

void server_init(nb::handle self, nb::handle data) {
    // Checked before anything is stored, so a wrong argument leaves the object without values.
    py::require_dict_argument(data);
    for (const char* key : kServerKeys) {
        // A missing key raises KeyError, and keys beyond the three are ignored. Without "port",
        // for example, name and ip are already set when the error is raised.
        nb::object value = py::owned(PyObject_GetItem(data.ptr(), nb::str(key).ptr()));
        nb::setattr(self, key, value);
    }
}

// Reads the attributes afresh, so a value assigned after construction shows up in both repr and
// comparison.
nb::object server_values(nb::handle server) {
    return nb::make_tuple(nb::getattr(server, "name"), nb::getattr(server, "ip"),
                          nb::getattr(server, "port"));
}

void define_server(nb::module_ m) {
    // The field list is empty because server_init sets the values itself; the methods for showing
    // and comparing are therefore supplied below.
    py::RecordType server =
        py::RecordType::define(m, {"Server", "One server of a server list: its name, address and port.", {}});
    // Letting None through sends it to require_dict_argument, which then decides on it as on any
    // other wrong kind.
    server.init(&server_init, nb::arg("data").none(), py::Annotated{{"data", "dict"}});
    // The record keeps its values as attributes, so show and compare those.
    nb::handle type = server.type();
    nb::setattr(type, "__repr__",
                py::function(
                    [](nb::handle self) {
                        // Gives, for example, Server(name='A', ip='h', port=1); !r keeps the
                        // quotes, so the text '1' and the number 1 can be told apart.
                        return nb::str("Server(name={!r}, ip={!r}, port={!r})").format(*server_values(self));
                    },
                    nb::is_method(), nb::name("__repr__")));
    nb::setattr(type, "__eq__",
                py::function(
                    [type](nb::handle self, nb::handle other) -> nb::object {
                        // The type must match exactly. NotImplemented lets Python ask the other
                        // operand, and if that declines too, == falls back to identity.
                        if (!other.type().is(type)) return nb::borrow(Py_NotImplemented);
                        return nb::bool_(server_values(self).equal(server_values(other)));
                    },
                    nb::is_method(), nb::name("__eq__")));
}

}  // namespace

// The order below matters: names first, then classes, then the learned functions that are looked
// up in them.
NB_MODULE(framespec, m) {
    velmora::py::quiet_leak_report_of_parked_threads();
    m.attr("dataclass") = py::import("dataclasses").attr("dataclass");
    m.attr("datetime") = py::import("datetime").attr("datetime");
    // Brings `Common` and `function` into this namespace, which the builders and learn read from
    // here.
    py::star_import(m, "velmora.core.common");
    m.attr("struct") = py::import("struct");
    m.attr("sys") = py::import("sys");
    // Must come before the first globals.get or builder call, since both read the module's
    // dictionary through it.
    globals.bind(m);

    nb::object raw =
        define_class(m, "Raw", "Frame sizes, the order-service and futures-quote heads, the end byte.", kRaw);
    py::def_static_method(raw, "get_body_len", &get_body_len, arg("buffer"));

    nb::object service = define_class(m, "ServiceSpec", "Order-service frames.", kServiceSpec);
    define_header(service, kServiceHeader);
    py::def_static_method(service, "connecting", &service_connecting, arg("userid"));
    py::def_static_method(service, "alive", &service_alive);
    py::def_static_method(service, "msg", &service_msg, arg("function"), arg("seq"), arg("body"));
    // Has to follow the definition of msg just above; learned earlier, it would find nothing and
    // msg_directly would send its callers to Python.
    own_msg.learn(service, "msg");
    // Remembers the method of the `Common` imported above as the original that later lookups are
    // compared with.
    own_transform.learn(globals.get("Common"), "bit_array_to_shift_left");
    // The pointer travels as void*, so the compiler cannot check its users. Change msg_directly
    // and MsgEntry together.
    py::publish_entry(m, py::kMsgEntry, reinterpret_cast<void*>(py::MsgEntry(&msg_directly)));

    nb::object quote =
        define_class(m, "QuoteSpec", "Futures-quote frames (domestic and foreign).", kQuoteSpec);
    define_header(quote, kQuoteHeader);
    define_item_names(quote);
    // The lambda fixes the head byte, so Python callers pass only userid.
    py::def_static_method(
        quote, "connecting", [](nb::handle userid) { return quote_empty(codes::kHeadConnecting, userid); },
        arg("userid"));
    py::def_static_method(
        quote, "alive", [](nb::handle userid) { return quote_empty(codes::kHeadAlive, userid); },
        arg("userid"));
    py::def_static_method(quote, "msg", &quote_msg, arg("systemcode"), arg("function"), arg("body"));
    py::def_static_method(quote, "data", &quote_data, arg("userid"), arg("format"), arg("type"),
                          arg("productkind"), arg("productid"));
    py::def_static_method(quote, "xdata", &quote_xdata, arg("userid"), arg("format"), arg("type"),
                          arg("productkind"), arg("productid"));
    // These names are the keywords Python callers may use, so correcting a spelling such as
    // exchage would break calls by keyword.
    py::def_static_method(quote, "farrecs", &quote_farrecs, arg("userid"), arg("format"), arg("function"),
                          arg("exchage"), arg("symbol"), arg("Ym"), arg("cp"), arg("strike"));

    nb::object stock = define_class(m, "StockFeedSpec", "Stock-quote frames.", kStockFeedSpec);
    // Nested, so the codes are reached as StockFeedSpec.TransCode.Data01.
    nb::object transcode = py::new_nested_class(stock, "TransCode", "Stock request codes, one byte each.");
    py::set_constants(transcode, kTransCode);
    define_header(stock, kStockHeader);
    define_item_names(stock);
    // Uses the stock head, a separate constant from the one QuoteSpec takes for its method of the
    // same name.
    py::def_static_method(
        stock, "connecting",
        [](nb::handle userid) { return stock_empty(codes::kStockHeadConnecting, userid); }, arg("userid"));
    py::def_static_method(
        stock, "alive", [](nb::handle userid) { return stock_empty(codes::kStockHeadAlive, userid); },
        arg("userid"));
    py::def_static_method(stock, "data", &stock_data, arg("userid"), arg("format"), arg("transcode"),
                          arg("product_id"));

    define_server(m);
}
