/*
 * Finds the array with the most items in a JSON text by one recursive pass over its bytes,
 * building no values. value() looks at the next byte and hands over to string(), array() or
 * object(), and the last two call back into it for what they hold. They all move one shared
 * cursor, at_, forward, and a false from any of them ends the scan, so run() returns an outline
 * only for a text read to its end.
 */
#include "core/json_outline.hpp"

#include <utility>

namespace velmora {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A token other than a string or a container: numbers, true, NaN, ... The
// decoder judges it; here it only has to end where the decoder's would.
bool is_token_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
           c == '-' || c == '.';
}

class Scanner {
public:
    Scanner(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

    std::optional<JsonOutline> run() {
        skip_space();
        if (!value(0)) return std::nullopt;
        skip_space();
        if (at_ != text_.size() || !found_) return std::nullopt;
        return std::move(best_);
    }

private:
    void skip_space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }

    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    bool string() {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. After a final backslash at_ lies one past the size, the loop ends and the
            // string fails.
            at_ += c == '\\' ? 2 : 1;
        }
        return false;
    }

    bool value(std::size_t depth) {
        skip_space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '"') return string();
        // Depth counts the containers already open: with max_depth 1, "[1]" passes but "[[1]]"
        // fails at its second bracket.
        if (c == '[') return depth < max_depth_ && array(depth + 1);
        if (c == '{') return depth < max_depth_ && object(depth + 1);
        const std::size_t start = at_;
        while (at_ < text_.size() && is_token_byte(text_[at_])) ++at_;
        return at_ > start;
    }

    bool array(std::size_t depth) {
        JsonOutline here;
        here.begin = at_++;
        if (!take(']')) {
            do {
                skip_space();
                const std::size_t start = at_;
                if (!value(depth)) return false;
                here.items.emplace_back(start, at_);
            } while (take(','));
            if (!take(']')) return false;
        }
        here.end = at_;
        // An inner array closes before the one around it and only a larger count replaces it, so
        // "[[1,2],[3,4]]" yields the outline of "[1,2]". Testing found_ lets an empty array be
        // recorded.
        if (!found_ || here.items.size() > best_.items.size()) best_ = std::move(here);
        found_ = true;
        return true;
    }

    bool object(std::size_t depth) {
        ++at_;
        if (take('}')) return true;
        do {
            skip_space();
            if (at_ >= text_.size() || text_[at_] != '"' || !string()) return false;
            if (!take(':') || !value(depth)) return false;
        } while (take(','));
        return take('}');
    }

    std::string_view text_;
    std::size_t max_depth_;
    std::size_t at_ = 0;
    bool found_ = false;
    JsonOutline best_;
};

}  // namespace

std::optional<JsonOutline> longest_json_array(std::string_view text, std::size_t max_depth) {
    return Scanner(text, max_depth).run();
}

}  // namespace velmora
