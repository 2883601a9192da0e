#include "text/regex_prefix.h"

#include <string_view>

namespace shelf::regex_detail {

namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool is_quantifier_start(char32_t c) { return c == U'?' || c == U'*' || c == U'+' || c == U'{'; }

bool is_special(char32_t c) {
    return std::u32string_view(U"^$.|?*+()[]{}").find(c) != std::u32string_view::npos;
}

// Index just past the character class opening at `i`, or npos when it holds something this
// reader does not follow (POSIX classes, collating elements) or never ends.
std::size_t skip_class(const std::u32string& p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == U'^') ++j;
    if (j < p.size() && p[j] == U']') ++j;  // a "]" first in a class is literal
    while (j < p.size()) {
        const char32_t c = p[j];
        if (c == U'\\') {
            j += 2;
            continue;
        }
        if (c == U'[') return std::u32string::npos;
        if (c == U']') return j + 1;
        ++j;
    }
    return std::u32string::npos;
}

// True when some "|" stands outside every group: the match need not begin with the prefix.
bool has_top_level_alternation(const std::u32string& p) {
    int depth = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        const char32_t c = p[i];
        if (c == U'\\') {
            i += 2;
            continue;
        }
        if (c == U'[') {
            i = skip_class(p, i);
            if (i == std::u32string::npos) return true;  // unreadable: assume the worst
            continue;
        }
        if (c == U'(') ++depth;
        if (c == U')') --depth;
        if (c == U'|' && depth <= 0) return true;
        ++i;
    }
    return false;
}

char32_t fold(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

}  // namespace

std::u32string required_prefix(const std::u32string& p) {
    if (has_top_level_alternation(p)) return {};
    std::u32string out;
    std::size_t i = 0;
    while (i < p.size()) {
        char32_t literal = p[i];
        std::size_t next = i + 1;
        if (literal == U'\\') {
            // Only an escaped ASCII punctuation character is surely that character.
            if (next >= p.size() || p[next] >= 0x80 || is_ascii_alnum(p[next]) ||
                p[next] <= U' ')
                break;
            literal = p[next];
            next = i + 2;
        } else if (is_special(literal)) {
            break;
        }
        if (next < p.size() && is_quantifier_start(p[next])) break;  // the character may repeat or vanish
        out.push_back(literal);
        i = next;
    }
    return out;
}

PrefixFinder::PrefixFinder(std::u32string prefix, bool fold_case)
    : prefix_(std::move(prefix)), fold_(fold_case) {
    if (fold_) {
        for (char32_t& c : prefix_) c = fold(c);
    }
    const auto m = static_cast<std::uint32_t>(prefix_.size());
    skip_.fill(m);
    // Units that share their low byte share a slot; the smaller skip wins, which stays safe.
    for (std::uint32_t j = 0; j + 1 < m; ++j) {
        skip_[static_cast<std::uint32_t>(prefix_[j]) & 0xFFu] = m - 1 - j;
    }
}

char32_t PrefixFinder::unit(char32_t c) const { return fold_ ? fold(c) : c; }

std::size_t PrefixFinder::find(const char32_t* text, std::size_t size, std::size_t from) const {
    const std::size_t m = prefix_.size();
    if (m == 0) return from <= size ? from : npos;
    if (size < m) return npos;
    const char32_t last = prefix_[m - 1];
    for (std::size_t i = from; i + m <= size;) {
        const char32_t tail = unit(text[i + m - 1]);
        if (tail == last) {
            std::size_t j = 0;
            while (j + 1 < m && unit(text[i + j]) == prefix_[j]) ++j;
            if (j + 1 >= m) return i;
        }
        i += skip_[static_cast<std::uint32_t>(tail) & 0xFFu];
    }
    return npos;
}

}  // namespace shelf::regex_detail
