/*
 * Implements GBK-aware operations on byte strings: searching, ASCII case mapping, trimming,
 * splitting, extracting between markers, GBK and UTF-8 conversion, and hex, MD5 and gzip helpers.
 * A character is one byte, or two when a byte of 0x80 or above is followed by a non-zero byte. A
 * match therefore counts only where it starts on a character boundary, which BoundaryWalker finds
 * by walking forward from the start. Public positions are 1-based with -1 for none; internal
 * searches use 0-based indexes and NPOS.
 */
#include "text/gbk_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "text/gbk_codec.h"
#include "text/platform.h"

namespace shelf {

namespace {

using gbk_codec::char_length;

constexpr std::size_t NPOS = std::string_view::npos;

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Only ASCII letters change; bytes of 0x80 and above pass through.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_full_width_space(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && byte_at(text, i) == 0xA1 && byte_at(text, i + 1) == 0xA1;
}

// Tells, for positions asked in rising order, whether each lies on a character boundary.
// GBK cannot be synchronised backwards, so the walk always starts at the beginning.
class BoundaryWalker {
public:
    explicit BoundaryWalker(std::string_view text) : text_(text) {}
    // Walks on from where the last query stopped, so rising queries cost one pass in all.
    // Positions must not decrease, since next_ never moves back. Example: for "\xB0\x41a",
    // at_boundary(1) moves next_ from 0 to 2 and returns false.
    bool at_boundary(std::size_t pos) {
        while (next_ < pos) next_ += char_length(text_, next_);
        return next_ == pos;
    }

private:
    std::string_view text_;
    // Start of the first character not yet passed; always a boundary.
    std::size_t next_ = 0;
};

// Compares `needle` with the text at `at`, folding ASCII letters except the second bytes
// of the needle's double-byte characters (those must match exactly).
bool equal_folded(std::string_view text, std::size_t at, std::string_view needle) {
    // Character lengths come from the needle, and the caller guarantees that at + needle.size()
    // fits within text.
    std::size_t k = 0;
    while (k < needle.size()) {
        std::size_t len = char_length(needle, k);
        if (len == 2) {
            if (text[at + k] != needle[k] || text[at + k + 1] != needle[k + 1]) return false;
        } else if (fold_ascii(text[at + k]) != fold_ascii(needle[k])) {
            return false;
        }
        k += len;
    }
    return true;
}

// 0-based index of the first occurrence of `needle` that starts at or after `from` on a
// character boundary; NPOS when there is none. `needle` is not empty.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from,
                      bool ignore_case, BoundaryWalker& walker) {
    // Also keeps last, below, from wrapping around.
    if (needle.size() > text.size()) return NPOS;
    const std::size_t last = text.size() - needle.size();
    if (!ignore_case) {
        // Hits inside a character are rejected and the search goes on one byte later. Example: in
        // "\xB0\x41" the needle "A" is found at index 1, a trail byte, so there is no match.
        for (std::size_t p = text.find(needle, from); p != NPOS; p = text.find(needle, p + 1)) {
            if (walker.at_boundary(p)) return p;
        }
        return NPOS;
    }
    // The folded first byte is a cheap filter before the full comparison.
    const char first = fold_ascii(needle[0]);
    for (std::size_t p = from; p <= last; ++p) {
        if (fold_ascii(text[p]) != first) continue;
        // The boundary is checked only after a match, so the walker is asked only about
        // candidates, in rising order.
        if (equal_folded(text, p, needle) && walker.at_boundary(p)) return p;
    }
    return NPOS;
}

std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from,
                      bool ignore_case) {
    BoundaryWalker walker(text);
    return find_from(text, needle, from, ignore_case, walker);
}

// Index 0 gives position 1; NPOS gives -1.
int to_position(std::size_t index) { return index == NPOS ? -1 : static_cast<int>(index + 1); }

template <typename Fold>
Text map_single_bytes(std::string_view text, Fold fold) {
    Text out(text);
    // Only single-byte characters are mapped, so the second byte of a pair is never changed, even
    // when it lies in the ASCII letter range.
    for (std::size_t i = 0; i < out.size(); i += char_length(out, i)) {
        if (char_length(out, i) == 1) out[i] = fold(out[i]);
    }
    return out;
}

// Decodes one UTF-8 sequence at `i`; a malformed sequence gives U+FFFD and advances past its
// longest valid prefix (at least one byte).
char32_t decode_utf8(std::string_view bytes, std::size_t& i) {
    const unsigned char b0 = byte_at(bytes, i++);
    if (b0 < 0x80) return b0;
    int more = 0;
    char32_t cp = 0;
    // lo and hi bound the first continuation byte. They are narrowed after E0, ED, F0 and F4 to
    // refuse overlong forms, surrogates and values past 0x10FFFF, then reset for later bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, continuation bytes and F5 to FF cannot start a sequence; only this byte is
        // consumed.
        return 0xFFFD;
    }
    for (int k = 0; k < more; ++k) {
        // A short or bad sequence stops with i on the offending byte, which the next call decodes
        // afresh. Example: E4 41 gives U+FFFD, then 'A'.
        if (i >= bytes.size()) return 0xFFFD;
        const unsigned char b = byte_at(bytes, i);
        if (b < lo || b > hi) return 0xFFFD;
        lo = 0x80;
        hi = 0xBF;
        cp = cp << 6 | (b & 0x3F);
        ++i;
    }
    return cp;
}

// Picks 1 to 4 bytes by size; example: 0x20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_gbk_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// End of the run of ASCII bytes other than zero starting at `i`: both conversions copy such
// runs whole (catalogues and pages are mostly ASCII).
std::size_t ascii_run_end(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const unsigned char b = byte_at(text, i);
        // Zero ends the run, so both conversions reach it outside the ASCII copy and can stop
        // there.
        if (b == 0 || b >= 0x80) break;
        ++i;
    }
    return i;
}

// GBK up to its first zero byte, decoded as code page 936 does: 0x80 is the euro sign;
// undefined bytes become U+FFFD and the conversion goes on.
std::string decode_gbk_to_utf8(std::string_view text) {
    std::string out;
    // A two-byte GBK character becomes three UTF-8 bytes, hence the extra half.
    out.reserve(text.size() + text.size() / 2);
    std::size_t i = 0;
    while (i < text.size() && text[i] != 0) {
        const std::size_t ascii_end = ascii_run_end(text, i);
        if (ascii_end > i) {
            out.append(text.substr(i, ascii_end - i));
            i = ascii_end;
            continue;
        }
        const unsigned char b = byte_at(text, i);
        if (b == 0x80) {
            append_utf8(out, 0x20AC);
            ++i;
        } else if (b < 0xFF && i + 1 < text.size() && is_gbk_trail(byte_at(text, i + 1))) {
            const char32_t unit = gbk_codec::pair_to_unit(b, byte_at(text, i + 1));
            append_utf8(out, gbk_codec::is_unicode_unit(unit) ? unit : 0xFFFD);
            i += 2;
        } else {
            // A lead byte without a usable second byte: replace it alone and keep what follows.
            append_utf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

Text encode_utf8_to_gbk(std::string_view bytes) {
    Text out;
    // GBK output is never longer than its UTF-8 input: each character becomes at most as many
    // bytes as it had, or a single '?'.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t ascii_end = ascii_run_end(bytes, i);
        if (ascii_end > i) {
            out.append(bytes.substr(i, ascii_end - i));
            i = ascii_end;
            continue;
        }
        const char32_t cp = decode_utf8(bytes, i);
        // Only a zero byte reaches here as 0, since ascii_run_end copies every other ASCII byte;
        // the conversion stops there as the decoder does.
        if (cp == 0) break;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const std::uint16_t code = gbk_codec::unicode_to_gbk(cp);
        // A code point GBK lacks becomes '?'; the euro sign comes back as the single byte 0x80.
        if (code == 0) {
            out.push_back('?');
        } else {
            if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A non-hex character counts as 0, so hex_to_bytes never fails.
    return 0;
}

}  // namespace

// Walks whole characters up to index; landing past it means index lies inside a pair. Example: for
// "\xB0\x41", index 1 gives true and index 0 false.
bool is_trail_byte(std::string_view text, std::size_t index) {
    if (index >= text.size()) return false;
    std::size_t i = 0;
    while (i < index) i += char_length(text, i);
    return i != index;
}

int find_text(std::string_view text, std::string_view needle, int start, bool ignore_case) {
    if (text.empty()) return -1;
    // start is 1-based, and values below 1 mean the first byte; example: start 3 searches from
    // index 2.
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (from >= text.size()) return -1;
    // An empty needle matches at the start position itself.
    if (needle.empty()) return static_cast<int>(from + 1);
    return to_position(find_from(text, needle, from, ignore_case));
}

int find_last_text(std::string_view text, std::string_view needle, bool ignore_case) {
    if (text.empty()) return -1;
    if (needle.empty()) return 1;
    BoundaryWalker walker(text);
    std::size_t found = NPOS;
    // One walker serves every search because each starts after the previous hit. Overlapping hits
    // count, and the last one found is the answer.
    for (std::size_t p = find_from(text, needle, 0, ignore_case, walker); p != NPOS;
         p = find_from(text, needle, p + 1, ignore_case, walker)) {
        found = p;
    }
    return to_position(found);
}

bool contains_text(std::string_view text, std::string_view needle, bool ignore_case) {
    // Empty text gives false, even for an empty needle.
    return find_text(text, needle, 1, ignore_case) != -1;
}

bool starts_with_text(std::string_view text, std::string_view prefix, bool ignore_case) {
    if (prefix.size() > text.size()) return false;
    // A prefix starts at index 0, always a boundary, so no walk is needed.
    return ignore_case ? equal_folded(text, 0, prefix) : text.substr(0, prefix.size()) == prefix;
}

bool ends_with_text(std::string_view text, std::string_view suffix, bool ignore_case) {
    if (suffix.size() > text.size()) return false;
    const std::size_t at = text.size() - suffix.size();
    const bool same = ignore_case ? equal_folded(text, at, suffix) : text.substr(at) == suffix;
    // A match starting on a trail byte would split a character, so it does not count.
    return same && !is_trail_byte(text, at);
}

Text replace_all(std::string_view text, std::string_view from, std::string_view to,
                 bool ignore_case) {
    // An empty pattern would match everywhere, so the text comes back unchanged.
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    BoundaryWalker walker(text);
    std::size_t pos = 0;
    for (std::size_t p = find_from(text, from, 0, ignore_case, walker); p != NPOS;
         p = find_from(text, from, pos, ignore_case, walker)) {
        out.append(text.substr(pos, p - pos));
        out.append(to);
        pos = p + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

Text to_upper_ascii(std::string_view text) {
    return map_single_bytes(text, [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
    });
}

Text to_lower_ascii(std::string_view text) { return map_single_bytes(text, fold_ascii); }

Text trim_spaces(std::string_view text) {
    std::size_t begin = 0;
    // Only whole spaces are skipped, so begin stays on a boundary.
    while (begin < text.size()) {
        if (text[begin] == ' ') {
            ++begin;
        } else if (is_full_width_space(text, begin)) {
            begin += 2;
        } else {
            break;
        }
    }
    // Walk forward from `begin` (a boundary) to find the end of the last other character.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t len = char_length(text, i);
        // A full-width space counts only when it is one character, not when its first byte is the
        // trail of another pair.
        const bool space = text[i] == ' ' || (len == 2 && is_full_width_space(text, i));
        i += len;
        // end moves only past non-space characters, so trailing spaces of both kinds are dropped;
        // an all-space text gives empty text.
        if (!space) end = i;
    }
    return Text(text.substr(begin, end - begin));
}

Text remove_spaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        const bool space = text[i] == ' ' || (len == 2 && is_full_width_space(text, i));
        if (!space) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::vector<Text> split_text(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    BoundaryWalker walker(text);
    std::size_t pos = 0;
    // The match is case-sensitive and on boundaries; n separators give n + 1 pieces, empty ones
    // kept. Example: "a,,b" with "," gives "a", "", "b".
    for (std::size_t p = find_from(text, separator, 0, false, walker); p != NPOS;
         p = find_from(text, separator, pos, false, walker)) {
        pieces.emplace_back(text.substr(pos, p - pos));
        pos = p + separator.size();
    }
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

Text join_texts(const std::vector<Text>& pieces, std::string_view separator) {
    Text out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // An empty vector gives empty text; joining with the same separator rebuilds what
        // split_text split.
        if (i != 0) out.append(separator);
        out.append(pieces[i]);
    }
    return out;
}

Text expand_quote_marker(std::string_view marker) {
    // Every QUOTE_MARKER becomes a double quote before the marker is searched for.
    return replace_all(marker, QUOTE_MARKER, "\"");
}

Text text_between(std::string_view text, std::string_view left, std::string_view right) {
    const Text l = expand_quote_marker(left);
    const Text r = expand_quote_marker(right);
    // Both markers match ignoring ASCII case, and the right one only after the left; either
    // missing gives empty text.
    const int p = find_text(text, l, 1, true);
    if (p == -1) return {};
    // Example: in "x[ab]y", "[" is found at 2, so rest is "ab]y"; "]" is at 3 there, which gives
    // "ab".
    const std::string_view rest = text.substr(static_cast<std::size_t>(p - 1) + l.size());
    const int q = find_text(rest, r, 1, true);
    if (q == -1) return {};
    return Text(rest.substr(0, static_cast<std::size_t>(q - 1)));
}

Text text_between_at(std::string_view text, std::string_view left, std::string_view right,
                     int start, bool ignore_case) {
    const Text l = expand_quote_marker(left);
    const Text r = expand_quote_marker(right);
    int p = find_text(text, l, start, ignore_case);
    if (p == -1) return {};
    // p becomes the position just after the left marker, where the right one is sought. Example:
    // in "x[ab]y", "[" is at 2, so p is 3, "]" is at 5, and the result is "ab".
    p += static_cast<int>(l.size());
    const int q = find_text(text, r, p, ignore_case);
    if (q == -1) return {};
    return Text(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p)));
}

Text text_before(std::string_view text, std::string_view marker) {
    // Case-sensitive. A missing marker gives empty text, and so does an empty marker, which
    // matches at position 1.
    const int p = find_text(text, marker, 1, false);
    if (p == -1) return {};
    return Text(text.substr(0, static_cast<std::size_t>(p - 1)));
}

Text text_after_last(std::string_view text, std::string_view marker) {
    // An empty marker is found at position 1, so the whole text comes back.
    const int p = find_last_text(text, marker, false);
    if (p == -1) return {};
    return Text(text.substr(static_cast<std::size_t>(p - 1) + marker.size()));
}

Text utf8_to_ansi(std::string_view bytes) { return encode_utf8_to_gbk(bytes); }

Bytes ansi_to_utf8(std::string_view text) {
    if (text.empty()) return {};
    // A trailing zero byte is added to non-empty output; empty input gives empty output without
    // it.
    Bytes out = decode_gbk_to_utf8(text);
    out.push_back('\0');
    return out;
}

// Unlike ansi_to_utf8, no zero byte is appended.
std::string gbk_to_utf8(std::string_view text) { return decode_gbk_to_utf8(text); }

Text utf8_to_gbk(std::string_view utf8) { return encode_utf8_to_gbk(utf8); }

Text bytes_to_hex(std::string_view bytes) {
    // Two upper-case digits per byte; example: byte 0x3F gives "3F".
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    Text out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0x0F]);
    }
    return out;
}

Bytes hex_to_bytes(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 2);
    // Two digits make one byte, and an odd last digit is dropped; example: "4a1" gives the single
    // byte 0x4A.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(hex_value(text[i]) << 4 | hex_value(text[i + 1])));
    }
    return out;
}

Text md5_hex(std::string_view text, bool short_form) {
    const std::optional<std::string> digest = platform::md5(text);
    if (!digest) return {};
    // Lower-case hex. The short form is the 16 characters from index 8, the middle of the 32; a
    // failed digest gives empty text.
    Text hex = to_lower_ascii(bytes_to_hex(*digest));
    return short_form ? hex.substr(8, 16) : hex;
}

Bytes gunzip_reply(std::string_view bytes, std::size_t max_output) {
    Bytes out;
    if (bytes.empty()) return out;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return out;  // gzip framing only
    constexpr std::size_t CHUNK = 8192;
    char buffer[CHUNK];
    std::size_t offset = 0;
    for (;;) {
        // Each round feeds at most 8192 input bytes and drains one 8192-byte buffer, so working
        // memory beyond the result stays one chunk.
        const std::size_t in_now = std::min(CHUNK, bytes.size() - offset);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
        stream.avail_in = static_cast<uInt>(in_now);
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(CHUNK);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = CHUNK - stream.avail_out;
        // Written as a subtraction so it cannot overflow; out.size() never exceeds max_output
        // here.
        if (produced > max_output - out.size()) {
            // Past the cap: the whole result is refused, not cut, so that no caller takes a
            // prefix for the data.
            inflateEnd(&stream);
            return Bytes();
        }
        out.append(buffer, produced);
        // Only what inflate consumed is skipped, so unconsumed input is offered again next round.
        offset += in_now - stream.avail_in;
        if (rc != Z_OK) break;  // end of stream, corrupt data or truncated input
        if (produced == 0 && in_now - stream.avail_in == 0) break;  // no progress possible
    }
    inflateEnd(&stream);
    return out;
}

bool is_non_ascii_utf8(std::string_view bytes) {
    // True only for well-formed UTF-8 with at least one non-ASCII character; empty or pure ASCII
    // input gives false.
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            // Each continuation byte must have the form 10xxxxxx.
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest value each length may carry rules out overlong forms. Example: E0 80 80
        // decodes to 0, below 0x800, so the answer is false.
        const char32_t shortest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (code < shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        beyond_ascii = true;
        i += length;
    }
    return beyond_ascii;
}

}  // namespace shelf
