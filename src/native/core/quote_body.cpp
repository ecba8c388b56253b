#include "core/quote_body.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmora {

bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Quote bodies are mostly ASCII: take eight such bytes at a time.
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

void split_fields(std::string_view detail, std::vector<std::string_view>& out, char separator) {
    // Fields are a few bytes long: rather than a search call per field, eight
    // bytes at a time are matched against the separator at once.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(separator);
    const char* start = detail.data();
    const char* end = start + detail.size();
    const char* p = start;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // A zero byte of x where the separator is; the top bit of exactly
        // those bytes set in `zeros` (no borrow runs between bytes).
        uint64_t x = word ^ pattern;
        uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
        for (; zeros; zeros &= zeros - 1) {
            const char* at = p + (std::countr_zero(zeros) >> 3);
            out.emplace_back(start, static_cast<size_t>(at - start));
            start = at + 1;
        }
    }
    for (; p != end; ++p) {
        if (*p != separator) continue;
        out.emplace_back(start, static_cast<size_t>(p - start));
        start = p + 1;
    }
    out.emplace_back(start, static_cast<size_t>(end - start));
}

void domestic_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    for_each_package(body, push, syntax.package, [&](const QuotePackage& p) {
        if (p.empty) {
            out.items.push_back({BodyItem::Type::malformed, {}, 0, 0, 0, 0, "string index out of range"});
        } else if (p.end_marker) {
            out.items.push_back({BodyItem::Type::end_of_kind, p.code});
        } else {
            BodyItem row{BodyItem::Type::row, p.code, out.fields.size()};
            split_fields(p.detail, out.fields, syntax.field);
            row.field_count = out.fields.size() - row.first_field;
            out.items.push_back(row);
        }
    });
}

namespace {

constexpr size_t kContractValues = 7;

// The rows of a foreign package's detail, sharing its contract.
void foreign_rows(const BodySyntax& syntax, std::string_view detail, BodyTokens& out) {
    size_t first_key = out.fields.size();
    size_t at = detail.find(syntax.field);
    split_fields(detail.substr(0, at), out.fields, syntax.value);
    size_t contract_count = out.fields.size() - first_key;
    if (contract_count < kContractValues) {
        out.fields.resize(first_key);
        out.items.push_back({BodyItem::Type::malformed, {}, 0, 0, 0, 0, "list index out of range"});
        return;
    }
    auto row = [&](size_t first, size_t count) {
        out.items.push_back(
            {BodyItem::Type::row, out.fields[first], first, count, first_key, kContractValues});
    };
    row(first_key, contract_count);  // the contract field is passed over like any row that names no kind
    while (at != std::string_view::npos) {
        detail = detail.substr(at + 1);
        at = detail.find(syntax.field);
        size_t first = out.fields.size();
        split_fields(detail.substr(0, at), out.fields, syntax.value);
        row(first, out.fields.size() - first);
    }
}

}  // namespace

void foreign_quote_grammar(const BodySyntax& syntax, std::string_view body, bool push, BodyTokens& out) {
    size_t bar = body.find(syntax.package);
    if (bar == std::string_view::npos) return;
    std::string_view rest = body.substr(bar + 1);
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
            out.items.push_back({BodyItem::Type::malformed, {}, 0, 0, 0, 0, "string index out of range"});
            continue;
        } else if (detail.front() == '0') {
            out.items.push_back({BodyItem::Type::end_of_all, code});
            continue;
        }
        foreign_rows(syntax, detail, out);
    }
}

}  // namespace velmora
