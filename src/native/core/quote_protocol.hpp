// A quote protocol as data: which heads carry replies and pushes, how long the
// header and the end mark are, how the body text is encoded, and the grammar
// that cuts a decoded body into rows, reply ends and malformed packages. The
// quote dispatch engine reads frames through this description only, so one
// engine serves grammars as different as
//  - domestic: '|' packages after a lead piece, a 2- or 4-character format
//    code, '@' fields; a reply is one package and its code alone ends it;
//  - foreign: '|' packages after a lead piece, '@' fields whose first one is
//    a contract key shared by every row of the package, U+0001 values, the
//    kind code as a row's first value, a reply end that flushes every kind;
//  - stock: Big5 bodies (decoded to UTF-8 before anything is cut), every
//    '|' piece a package, U+0001 columns, the first one the format code.
// No Python: a grammar runs on the link's receive thread without the GIL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The fields of a row where they lie in the body, not yet cut: `text` split
// at `separator`. An empty text is one empty field; a row of no field at all
// (a stock code alone) is not `present`. Cut only when the row is read, so a
// record's slots are filled as its fields are found.
struct FieldSpan {
    std::string_view text;
    char separator = '@';
    bool present = false;
};

struct BodyItem {
    enum class Type {
        row,          // a record of the kind named by `code`
        end_of_kind,  // a reply to the kind named by `code` is complete
        end_of_all,   // a reply is complete: every kind with a pending row
        malformed,    // a package that cannot be read: `error` says why
    };
    Type type;
    std::string_view code;
    FieldSpan fields;             // the row
    FieldSpan key;                // fields shared by the package's rows (a contract)
    const char* error = nullptr;  // malformed: the IndexError text of reading it
};

struct BodyTokens {
    std::vector<BodyItem> items;
};

// The separators a grammar cuts at.
struct BodySyntax {
    char package = '|';
    char field = '@';
    char value = '\x01';
};

// Appends the items of one decoded (UTF-8) body, without its end mark. `push`:
// the frame carries the push head (else the reply head).
using BodyGrammar = void (*)(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out);

// Turns a body in the server's encoding into UTF-8; false when it is not valid.
using BodyDecoder = bool (*)(std::string_view body, std::string& utf8);

struct QuoteProtocol {
    unsigned char reply_head;
    unsigned char push_head;
    size_t header_length;       // the body starts here
    const char* header_format;  // its struct layout (a short frame fails unpacking it)
    size_t end_length;          // the end mark after the body: never part of the last field
    const char* codec;          // the body's codec name, as the interpreter knows it
    BodyDecoder decode;         // nullptr: UTF-8, checked in place
    BodySyntax syntax;
    BodyGrammar grammar;
    const char* failure_prefix;  // reports a package that could not be delivered
    // A reply frame that failed leaves the reply being received incomplete:
    // its pending rows are dropped rather than completed by a later end.
    bool failure_forgets_reply = false;
};

}  // namespace velmora
