#include "cli/terminal_text.h"

namespace shelf::cli {

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char BEL = 0x07;

// What a position holds: one C1 control (U+0080..U+009F, two bytes in UTF-8) or a plain byte.
int c1_at(std::string_view text, std::size_t i) {
    if (i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return next;
    }
    return -1;
}

// End of a control sequence's parameters: bytes 0x20..0x3F, then one final byte 0x40..0x7E.
std::size_t skip_csi(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        ++i;
        if (c >= 0x40 && c <= 0x7E) break;
        if (c < 0x20 || c > 0x3F) break;  // a broken sequence ends where it breaks
    }
    return i;
}

// End of a string (OSC, DCS, SOS, PM, APC): up to BEL, ESC \ or the C1 string terminator, or
// the end of the text.
std::size_t skip_string(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == BEL) return i + 1;
        if (c == ESC) return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i + 1;
        if (c1_at(text, i) == 0x9C) return i + 2;
        ++i;
    }
    return i;
}

bool starts_string(int introducer) {
    // DCS, SOS, OSC, PM, APC as 7-bit finals ('P', 'X', ']', '^', '_') or C1 controls.
    return introducer == 'P' || introducer == 'X' || introducer == ']' || introducer == '^' ||
           introducer == '_' || introducer == 0x90 || introducer == 0x98 || introducer == 0x9D ||
           introducer == 0x9E || introducer == 0x9F;
}

}  // namespace

std::string strip_terminal_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ESC) {
            if (i + 1 >= text.size()) break;
            const auto kind = static_cast<unsigned char>(text[i + 1]);
            if (kind == '[') {
                i = skip_csi(text, i + 2);
            } else if (starts_string(kind)) {
                i = skip_string(text, i + 2);
            } else if (kind >= 0x20 && kind <= 0x2F) {
                // Escapes with intermediate bytes ("ESC ( B"): up to their final byte.
                i += 2;
                while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
                       static_cast<unsigned char>(text[i]) <= 0x2F)
                    ++i;
                if (i < text.size()) ++i;
            } else if (kind >= 0x30 && kind <= 0x7E) {
                i += 2;  // two-character escapes ("ESC c" resets the terminal)
            } else {
                ++i;  // a lone ESC: what follows is text (or a control dropped on its own)
            }
            continue;
        }
        if (const int c1 = c1_at(text, i); c1 >= 0) {
            if (c1 == 0x9B) {
                i = skip_csi(text, i + 2);
            } else if (starts_string(c1)) {
                i = skip_string(text, i + 2);
            } else {
                i += 2;
            }
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            ++i;
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

}  // namespace shelf::cli
