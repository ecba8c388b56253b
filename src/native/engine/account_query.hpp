// The account books: clients of the account web service ("/WS_GetJson",
// function-coded JSON envelopes through WebLink.query) with a per-minute
// request budget. Both books share one lifecycle (start with a connection
// test, server read-outs and switch, close) and one query pattern:
// permission, begin line, budget, account, body, send line, query, reply
// line, result; any error on the way is reported and answered, never raised.
// A book is its tables: the client's settings and texts, and one row per
// query (function code, parameters, log texts, body, record types).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/client_class.hpp"
#include "py/record_text.hpp"

namespace velmora::engine {

// A parameter of a query; `fallback` is its default text, none: required.
struct QueryParam {
    const char* name;
    const char* fallback = nullptr;
};

// One piece of a begin line: a label, then the text of the argument at
// `argument` (none when negative).
struct LabelPiece {
    const char* label;
    int argument = -1;
};

// Where a body member's value comes from.
enum class MemberSource {
    argument,  // the argument at `argument`, as the caller gave it
    company,   // the account's broker code
    groupno,   // the account's group
    text,      // the fixed text `text`
    strike,    // the fixed-width strike text of the argument at `argument`
};

struct BodyMember {
    MemberSource from;
    size_t argument = 0;
    const char* text = "";
};

constexpr BodyMember argument(size_t i) { return {MemberSource::argument, i}; }
constexpr BodyMember fixed(const char* text) { return {MemberSource::text, 0, text}; }
constexpr BodyMember strike(size_t i) { return {MemberSource::strike, i}; }
constexpr BodyMember kCompany{MemberSource::company};
constexpr BodyMember kGroup{MemberSource::groupno};
constexpr BodyMember kEmpty{MemberSource::text};

// How a successful reply becomes the answer.
enum class Outcome {
    first_record,  // one record, from the first row
    records,       // a list of records, one per row
    verdict,       // the first row's status "TAG2" ("00": accepted) and reason "TAG3"
};

struct AccountQuery {
    const char* name;      // the operation, e.g. "get_margin"
    const char* tag;       // "margin": the lines "margin -send ", "margin -response ", "margin -Exception "
    const char* function;  // function code of the envelope
    std::span<const QueryParam> params;
    size_t actno;  // the parameter holding the account number
    std::span<const LabelPiece> begin;
    std::span<const BodyMember> body;  // "TAG0", "TAG1", ... in this order
    Outcome outcome;
    const char* record;    // class of a row's record (none for a verdict)
    const char* response;  // class of the answer
    const char* doc;
    bool declares_result = false;  // annotated to return `response`
};

// What differs between the books outside their queries.
struct AccountBook {
    const char* name;            // "homebook": its log "homebook.txt", settings "auth_homebook", ...
    const char* records;         // the module of its records, whose names it takes
    const char* unknown_server;  // refusal text of a server name not in the list
    bool log_before_notify;      // a refused connection without an address: logged before it is reported
};

// A book's module: its tables, the texts made from them and the module
// globals its operations read at call time (Error, WebLink, Limiter,
// BackgroundLogger, os, the record classes). Lives as long as the process.
struct BookModule {
    // Takes into `m` every public name of the links, the outside modules
    // and the book's records.
    static const BookModule* bind(nb::module_ m, const AccountBook& book);

    const AccountBook& book;
    py::ModuleGlobals globals;
    std::string log_file, permission, limit, servers;  // from the book's name
    std::string lifecycle_docs[4];  // get_current_server, get_server_list, set_sever_by_name, close
    nb::handle reply_type;          // the link's HttpResponse, held by its module
    py::RecordText reply_text;      // of its instances, for the response line
};

// The operations; `self` is an initialised book object. GIL held.
void init_book(nb::handle self);
void start_book(const BookModule& m, nb::handle self);
nb::object current_server(const BookModule& m, nb::handle self);
nb::object server_list(const BookModule& m, nb::handle self);
nb::object switch_server(const BookModule& m, nb::handle self, nb::handle servername);
void close_book(nb::handle self);
nb::object run_query(const BookModule& m, const AccountQuery& q, nb::handle self,
                     std::span<const nb::handle> args);

// The fixed-width strike text: four decimals without the point, at least
// nine characters ("210.5" -> "002105000"); none when the value is not a
// finite, non-negative number (a text float() refuses included). Other
// conversion errors (a value float() cannot take at all) raise.
std::optional<std::string> strike_text(nb::handle value);

namespace detail {
template <size_t>
using Handle = nb::handle;

template <size_t I, size_t Required>
auto param_arg(const AccountQuery& q) {
    if constexpr (I < Required)
        return nb::arg(q.params[I].name);
    else
        return nb::arg(q.params[I].name).none() = nb::str(q.params[I].fallback);
}

template <size_t Defaults, typename Book, size_t... I>
void def_query(ClientClass<Book>& cls, const BookModule* m, const AccountQuery& q,
               std::index_sequence<I...>) {
    constexpr size_t required = sizeof...(I) - Defaults;
    const py::Annotated result = q.declares_result ? py::Annotated{{"return", q.response}} : py::Annotated{};
    cls.def(
        q.name,
        [m, &q](nb::handle self, Handle<I>... args) {
            const nb::handle bound[] = {args..., nb::handle()};
            return run_query(*m, q, self, std::span(bound, sizeof...(I)));
        },
        param_arg<I, required>(q)..., q.doc, result);
}

// How many of a query's parameters have a fallback; only the last ones may.
constexpr size_t optional_params(const AccountQuery& q) {
    size_t optional = 0;
    for (const QueryParam& p : q.params) {
        if (p.fallback)
            ++optional;
        else if (optional)
            throw "a required parameter after an optional one";
    }
    return optional;
}

template <const AccountQuery& Q, typename Book>
void def_query(ClientClass<Book>& cls, const BookModule* m) {
    def_query<optional_params(Q)>(cls, m, Q, std::make_index_sequence<Q.params.size()>());
}
}  // namespace detail

// Binds each query `Q` as a method taking its parameters, those with a
// fallback (the last ones) optional.
template <const AccountQuery&... Q, typename Book>
void def_queries(ClientClass<Book>& cls, const BookModule* m) {
    (detail::def_query<Q>(cls, m), ...);
}

// Defines the book's class: no class-level values, its three callbacks
// declared as annotations, then the constructor, start and the server
// operations.
template <typename Book>
ClientClass<Book> def_book_class(nb::module_ m, const BookModule* book, const char* name, const char* doc) {
    ClientClass<Book> cls(m, name, nb::dynamic_attr(), nb::is_weak_referenceable());
    if (doc) cls.cls().doc() = doc;
    nb::dict annotations;
    for (const char* callback : {"on_error", "on_connected", "on_disconnected"})
        annotations[callback] = "Optional[Callable[[Any, Any], None]]";
    nb::setattr(cls.cls(), "__annotations__", annotations);

    cls.def_init(&init_book);
    cls.def("start", [book](nb::handle self) { start_book(*book, self); });
    cls.def(
        "get_current_server", [book](nb::handle self) { return current_server(*book, self); },
        book->lifecycle_docs[0].c_str());
    cls.def(
        "get_server_list", [book](nb::handle self) { return server_list(*book, self); },
        book->lifecycle_docs[1].c_str());
    cls.def(
        "set_sever_by_name",
        [book](nb::handle self, nb::handle servername) { return switch_server(*book, self, servername); },
        nb::arg("servername"), book->lifecycle_docs[2].c_str());
    return cls;
}

// Binds close, the last operation of a book.
template <typename Book>
void def_book_close(ClientClass<Book>& cls, const BookModule* book) {
    cls.def("close", &close_book, book->lifecycle_docs[3].c_str());
}

}  // namespace velmora::engine
