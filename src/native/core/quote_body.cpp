#include "core/quote_body.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmora {

bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Quote bodies are mostly ASCII: take 32 such bytes at a time, then eight.
        uint64_t words[4];
        if (end - p >= 32 && (std::memcpy(words, p, 32),
                              ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0)) {
            p += 32;
            continue;
        }
        uint64_t word;
        if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
            p += 8;
            continue;
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n + 1;
    }
    return true;
}

std::string_view utf8_prefix(std::string_view text, size_t count) {
    size_t i = 0;
    for (; i < text.size() && count > 0; --count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

QuotePackage cut_package(std::string_view package, bool last) {
    QuotePackage p;
    if (package.empty()) {
        p.empty = !last;  // the end byte alone after a final '|' is no package
        p.end_marker = false;
        return p;
    }
    p.code = utf8_prefix(package, package.front() == 'X' ? 4 : 2);
    p.detail = package.substr(p.code.size());
    // The end byte is already off the last package: a line feed left there
    // is the body's own, a field of the row.
    p.end_marker = last ? p.detail.empty() : p.detail == "\n";
    return p;
}

void split_packages(std::string_view body, bool push, std::vector<QuotePackage>& out, char separator) {
    for_each_package(body, push, separator, [&](const QuotePackage& p) { out.push_back(p); });
}

void split_fields(const FieldSpan& row, std::vector<std::string_view>& out) {
    for (FieldCursor fields(row); fields.more();) out.push_back(fields.next());
}

bool holds_fields(const FieldSpan& row, size_t count) {
    if (count == 0) return true;
    if (!row.present) return false;
    size_t wanted = count - 1;  // separators
    const char* p = row.text.data();
    const char* end = p + row.text.size();
    for (; wanted > 0 && end - p >= 8; p += 8)
        for (uint64_t found = detail::separators_in_word(p, row.separator); found && wanted > 0;
             found &= found - 1)
            --wanted;
    for (; wanted > 0 && p != end; ++p)
        if (*p == row.separator) --wanted;
    return wanted == 0;
}

void domestic_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    for_each_package(body, push, syntax.package, [&](const QuotePackage& p) {
        if (p.empty) {
            out.items.push_back({BodyItem::Type::malformed, {}, {}, {}, "string index out of range"});
        } else if (p.end_marker) {
            out.items.push_back({BodyItem::Type::end_of_kind, p.code, {}, {}});
        } else {
            out.items.push_back({BodyItem::Type::row, p.code, {p.detail, syntax.field, true}, {}});
        }
    });
}

namespace {

constexpr size_t kContractValues = 7;

// The rows of a foreign package's detail, sharing its contract. `checked`:
// the last contract found whole in this body (packages repeat it).
void foreign_rows(const BodySyntax& syntax, std::string_view detail, std::string_view& checked,
                  BodyTokens& out) {
    size_t at = detail.find(syntax.field);
    FieldSpan contract{detail.substr(0, at), syntax.value, true};
    bool seen = !checked.empty() && same_bytes(contract.text, checked);
    if (!seen && !holds_fields(contract, kContractValues)) {
        out.items.push_back({BodyItem::Type::malformed, {}, {}, {}, "list index out of range"});
        return;
    }
    checked = contract.text;
    // A row's kind code is its first value.
    auto row = [&](const FieldSpan& fields) {
        std::string_view code = fields.text.substr(0, fields.text.find(syntax.value));
        out.items.push_back({BodyItem::Type::row, code, fields, contract});
    };
    row(contract);  // the contract field is passed over like any row that names no kind
    while (at != std::string_view::npos) {
        detail = detail.substr(at + 1);
        at = detail.find(syntax.field);
        row({detail.substr(0, at), syntax.value, true});
    }
}

}  // namespace

void foreign_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    size_t bar = body.find(syntax.package);
    if (bar == std::string_view::npos) return;
    std::string_view rest = body.substr(bar + 1);
    std::string_view checked_contract;
    for (bool last = false; !last;) {
        size_t next = rest.find(syntax.package);
        last = next == std::string_view::npos;
        std::string_view package = rest.substr(0, next);
        if (!last) rest = rest.substr(next + 1);
        std::string_view code = utf8_prefix(package, 2);
        std::string_view detail = package.substr(code.size());
        if (push) {
            // A push's end package is its code and a line feed; at the end of
            // the body the end byte is already off it.
            if (code != "PT" || detail == (last ? "" : "\n")) continue;
        } else if (detail.empty()) {
            out.items.push_back({BodyItem::Type::malformed, {}, {}, {}, "string index out of range"});
            continue;
        } else if (detail.front() == '0') {
            out.items.push_back({BodyItem::Type::end_of_all, code, {}, {}});
            continue;
        }
        foreign_rows(syntax, detail, checked_contract, out);
    }
}

}  // namespace velmora
