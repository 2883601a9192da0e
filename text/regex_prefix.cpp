#include "text/regex_prefix.h"

#include <string_view>

namespace shelf::regex_detail {

namespace {

bool is_ascii_alnum(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool is_quantifier_start(wchar_t c) { return c == L'?' || c == L'*' || c == L'+' || c == L'{'; }

bool is_special(wchar_t c) {
    return std::wstring_view(L"^$.|?*+()[]{}").find(c) != std::wstring_view::npos;
}

// Index just past the character class opening at `i`, or npos when it holds something this
// reader does not follow (POSIX classes, collating elements) or never ends.
std::size_t skip_class(const std::wstring& p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == L'^') ++j;
    if (j < p.size() && p[j] == L']') ++j;  // a "]" first in a class is literal
    while (j < p.size()) {
        const wchar_t c = p[j];
        if (c == L'\\') {
            j += 2;
            continue;
        }
        if (c == L'[') return std::wstring::npos;
        if (c == L']') return j + 1;
        ++j;
    }
    return std::wstring::npos;
}

// True when some "|" stands outside every group: the match need not begin with the prefix.
bool has_top_level_alternation(const std::wstring& p) {
    int depth = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        const wchar_t c = p[i];
        if (c == L'\\') {
            i += 2;
            continue;
        }
        if (c == L'[') {
            i = skip_class(p, i);
            if (i == std::wstring::npos) return true;  // unreadable: assume the worst
            continue;
        }
        if (c == L'(') ++depth;
        if (c == L')') --depth;
        if (c == L'|' && depth <= 0) return true;
        ++i;
    }
    return false;
}

wchar_t fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

}  // namespace

std::wstring required_prefix(const std::wstring& p) {
    if (has_top_level_alternation(p)) return {};
    std::wstring out;
    std::size_t i = 0;
    while (i < p.size()) {
        wchar_t literal = p[i];
        std::size_t next = i + 1;
        if (literal == L'\\') {
            // Only an escaped ASCII punctuation character is surely that character.
            if (next >= p.size() || p[next] >= 0x80 || is_ascii_alnum(p[next]) ||
                p[next] <= L' ')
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

PrefixFinder::PrefixFinder(std::wstring prefix, bool fold_case)
    : prefix_(std::move(prefix)), fold_(fold_case) {
    if (fold_) {
        for (wchar_t& c : prefix_) c = fold(c);
    }
    const auto m = static_cast<std::uint32_t>(prefix_.size());
    skip_.fill(m);
    // Units that share their low byte share a slot; the smaller skip wins, which stays safe.
    for (std::uint32_t j = 0; j + 1 < m; ++j) {
        skip_[static_cast<std::uint32_t>(prefix_[j]) & 0xFFu] = m - 1 - j;
    }
}

wchar_t PrefixFinder::unit(wchar_t c) const { return fold_ ? fold(c) : c; }

std::size_t PrefixFinder::find(const wchar_t* text, std::size_t size, std::size_t from) const {
    const std::size_t m = prefix_.size();
    if (m == 0) return from <= size ? from : npos;
    if (size < m) return npos;
    const wchar_t last = prefix_[m - 1];
    for (std::size_t i = from; i + m <= size;) {
        const wchar_t tail = unit(text[i + m - 1]);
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
