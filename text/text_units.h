#pragma once

// A field's text read character by character as a reader sees it: GBK characters whole,
// entities decoded, a doubled quote (the package's CSV escape) as one quote, and, in markup,
// tags, comments, scripts, styles and the addresses of <img>ADDRESS</img> left out. Word rules
// and contact patterns work on these units, so they never split a character and never touch
// markup; every unit knows the bytes it came from, so a change replaces exactly those bytes.

#include <cstdint>
#include <string_view>

#include "text/gbk_text.h"

namespace shelf {

enum class TextForm {
    plain,   ///< every byte is text ("<" too); entities are still decoded
    markup,  ///< HTML: tags and the like are no text
};

/// One character. `code` is its GBK code: below 0x100 a single byte, else lead × 256 + trail;
/// 0 for a character without one (a named entity outside the table, a stray byte), which
/// ends any word. A `barrier` unit stands for markup between two runs of text: no word or
/// pattern reaches across it.
struct TextUnit {
    std::uint32_t begin = 0;  ///< its first byte in the field
    std::uint32_t end = 0;    ///< one past its last byte
    std::uint16_t code = 0;
    bool barrier = false;
};

/// The GBK code of an entity's name ("amp", "#20320", "#x4F60"), 0 when it has none.
std::uint16_t entity_code(std::string_view name);

namespace text_units_detail {

inline bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[k]) return false;
    }
    return true;
}

/// Where the markup that starts at `at` ("<") ends (one past it), or `at` when "<" starts no
/// markup and is text.
inline std::size_t markup_end(std::string_view t, std::size_t at) {
    const std::size_t n = t.size();
    if (at + 1 >= n) return at;
    const char c = t[at + 1];
    if (starts_with_ci(t, at, "<!--")) {
        const std::size_t close = t.find("-->", at + 4);
        return close == std::string_view::npos ? n : close + 3;
    }
    if (!ascii_letter(c) && c != '/' && c != '!' && c != '?') return at;
    // Inside a tag a quote opens a value up to the next quote of the same kind; the package
    // doubles double quotes, so "" counts as one.
    std::size_t k = at + 1;
    char quote = 0;
    while (k < n) {
        const char b = t[k];
        if (quote != 0) {
            if (b == quote) {
                if (quote == '"' && k + 1 < n && t[k + 1] == '"') ++k;
                quote = 0;
            }
        } else if (b == '>') {
            return k + 1;
        } else if (b == '"' || b == '\'') {
            if (b == '"' && k + 1 < n && t[k + 1] == '"') ++k;
            quote = b;
        }
        ++k;
    }
    return n;
}

/// The element whose content is no text: "script", "style", or "img" when its content is a
/// picture address (the mobile description's <img>ADDRESS</img>).
inline std::string_view raw_content_end_tag(std::string_view t, std::size_t at, std::size_t end) {
    if (starts_with_ci(t, at, "<script") && !ascii_letter(t.size() > at + 7 ? t[at + 7] : ' '))
        return "</script";
    if (starts_with_ci(t, at, "<style") && !ascii_letter(t.size() > at + 6 ? t[at + 6] : ' '))
        return "</style";
    if (starts_with_ci(t, at, "<img") && end >= 2 && t[end - 2] != '/') {
        const std::size_t next = t.find('<', end);
        if (next != std::string_view::npos && starts_with_ci(t, next, "</img")) return "</img";
    }
    return {};
}

}  // namespace text_units_detail

/// Calls `on_unit(const TextUnit&)` for every character of `text` in order, with one barrier
/// unit for each stretch of markup in `TextForm::markup`.
template <class OnUnit>
void for_each_text_unit(std::string_view text, TextForm form, OnUnit&& on_unit) {
    namespace d = text_units_detail;
    const std::size_t n = text.size();
    std::size_t k = 0;
    TextUnit unit;
    while (k < n) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        unit.begin = static_cast<std::uint32_t>(k);
        unit.barrier = false;
        if (c == '<' && form == TextForm::markup) {
            std::size_t end = d::markup_end(text, k);
            if (end != k) {
                if (const std::string_view close = d::raw_content_end_tag(text, k, end);
                    !close.empty()) {
                    // Up to and including the closing tag: the content is no text either.
                    std::size_t found = end;
                    while ((found = text.find('<', found)) != std::string_view::npos &&
                           !d::starts_with_ci(text, found, close)) {
                        ++found;
                    }
                    end = found == std::string_view::npos ? n : d::markup_end(text, found);
                    if (end == found) end = n;
                }
                unit.end = static_cast<std::uint32_t>(end);
                unit.code = 0;
                unit.barrier = true;
                on_unit(unit);
                k = end;
                continue;
            }
        }
        std::size_t length = 1;
        std::uint16_t code = c;
        if (c >= 0x81 && c != 0xFF) {
            if (k + 1 < n) {
                length = 2;
                code = static_cast<std::uint16_t>(c << 8 | static_cast<unsigned char>(text[k + 1]));
            } else {
                code = 0;
            }
        } else if (c == 0x80 || c == 0xFF) {
            code = 0;
        } else if (c == '"' && k + 1 < n && text[k + 1] == '"') {
            length = 2;
        } else if (c == '&') {
            // "&name;" of at most ten characters, letters, digits and "#".
            std::size_t e = k + 1;
            while (e < n && e - k <= 10 &&
                   (d::ascii_letter(text[e]) || (text[e] >= '0' && text[e] <= '9') ||
                    text[e] == '#')) {
                ++e;
            }
            if (e < n && text[e] == ';' && e > k + 1) {
                length = e + 1 - k;
                code = entity_code(text.substr(k + 1, e - k - 1));
            }
        }
        unit.end = static_cast<std::uint32_t>(k + length);
        unit.code = code;
        on_unit(unit);
        k += length;
    }
}

}  // namespace shelf
