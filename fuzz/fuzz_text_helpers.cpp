// The text model's searches, markers, case folding, trimming, splitting and code-page
// conversions on arbitrary GBK bytes. Fields: flags, text, needle, replacement.
// Searches are checked against a plain walk over the text's characters.

#include <optional>

#include "fuzz/fuzz_support.h"
#include "text/gbk_text.h"

namespace {

using namespace shelf;

// The text model's character rule: a byte >= 0x80 followed by a non-zero byte is one character.
std::size_t char_length(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() && text[i + 1] != 0
               ? 2
               : 1;
}

bool same_at(std::string_view text, std::size_t at, std::string_view needle, bool ignore_case) {
    if (at + needle.size() > text.size()) return false;
    const std::string_view window = text.substr(at, needle.size());
    if (!ignore_case) return window == needle;
    return to_lower_ascii(window) == to_lower_ascii(needle);
}

/// Every 0-based character start of `text` at or after `from` where `needle` occurs.
std::vector<std::size_t> reference_hits(std::string_view text, std::string_view needle,
                                        std::size_t from, bool ignore_case) {
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < text.size(); i += char_length(text, i)) {
        if (i >= from && same_at(text, i, needle, ignore_case)) hits.push_back(i);
    }
    return hits;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t more = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        if (i + more >= s.size()) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

void check_searches(std::string_view text, std::string_view needle, int start, bool ignore_case) {
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    const int found = find_text(text, needle, start, ignore_case);
    if (needle.empty() || text.empty() || from >= text.size()) {
        FUZZ_CHECK(found ==
                   (text.empty() || from >= text.size() ? -1 : static_cast<int>(from + 1)));
        return;
    }
    const auto hits = reference_hits(text, needle, from, ignore_case);
    FUZZ_CHECK(found == (hits.empty() ? -1 : static_cast<int>(hits.front() + 1)));
    if (found != -1) FUZZ_CHECK(!is_trail_byte(text, static_cast<std::size_t>(found - 1)));

    const auto all = reference_hits(text, needle, 0, ignore_case);
    const int last = find_last_text(text, needle, ignore_case);
    FUZZ_CHECK(last == (all.empty() ? -1 : static_cast<int>(all.back() + 1)));
    FUZZ_CHECK(contains_text(text, needle, ignore_case) == !all.empty());
    FUZZ_CHECK(starts_with_text(text, needle, ignore_case) ==
               same_at(text, 0, needle, ignore_case));
    if (needle.size() <= text.size()) {
        const std::size_t at = text.size() - needle.size();
        FUZZ_CHECK(ends_with_text(text, needle, ignore_case) ==
                   (same_at(text, at, needle, ignore_case) && !is_trail_byte(text, at)));
    }
}

/// Replaces the non-overlapping occurrences that start on a character, left to right.
Text reference_replace(std::string_view text, std::string_view from, std::string_view to,
                       bool ignore_case, std::size_t& count) {
    Text out;
    std::size_t copied = 0;
    count = 0;
    for (std::size_t i = 0; i < text.size(); i += char_length(text, i)) {
        if (i < copied || !same_at(text, i, from, ignore_case)) continue;
        out.append(text.substr(copied, i - copied)).append(to);
        copied = i + from.size();
        ++count;
    }
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

void check_replace_and_split(std::string_view text, std::string_view from, std::string_view to,
                             bool ignore_case) {
    const Text replaced = replace_all(text, from, to, ignore_case);
    if (from.empty()) {
        FUZZ_CHECK(replaced == text);
        return;
    }
    std::size_t count = 0;
    FUZZ_CHECK(replaced == reference_replace(text, from, to, ignore_case, count));

    const std::vector<Text> pieces = split_text(text, from);
    FUZZ_CHECK(join_texts(pieces, from) == text);
    reference_replace(text, from, to, false, count);
    FUZZ_CHECK(pieces.size() == count + 1);
}

void check_markers(std::string_view text, std::string_view left, std::string_view right,
                   int start) {
    const Text between = text_between(text, left, right);
    if (!between.empty()) FUZZ_CHECK(text.find(between) != std::string_view::npos);
    const Text at = text_between_at(text, left, right, start, (start & 1) != 0);
    if (!at.empty()) FUZZ_CHECK(text.find(at) != std::string_view::npos);
    FUZZ_CHECK(text.starts_with(text_before(text, left)));
    FUZZ_CHECK(text.ends_with(text_after_last(text, left)));
    // Without quote markers the left marker is found where find_text finds it.
    const Text l = expand_quote_marker(left);
    const Text r = expand_quote_marker(right);
    const int p = find_text(text, l, 1, true);
    if (p == -1) FUZZ_CHECK(between.empty());
    if (!between.empty()) {
        const std::size_t begin = static_cast<std::size_t>(p - 1) + l.size();
        FUZZ_CHECK(text.substr(begin, between.size()) == between);
        FUZZ_CHECK(same_at(text, begin + between.size(), r, true));
    }
}

void check_case_and_spaces(std::string_view text) {
    const Text upper = to_upper_ascii(text);
    const Text lower = to_lower_ascii(text);
    FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
    FUZZ_CHECK(to_lower_ascii(upper) == lower && to_upper_ascii(lower) == upper);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upper[i] != text[i]) FUZZ_CHECK(text[i] >= 'a' && text[i] <= 'z');
        if (lower[i] != text[i]) FUZZ_CHECK(text[i] >= 'A' && text[i] <= 'Z');
    }

    const Text trimmed = trim_spaces(text);
    FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
    FUZZ_CHECK(trim_spaces(trimmed) == trimmed);
    // A space that is the second byte of a character is no space.
    FUZZ_CHECK(trimmed.empty() ||
               (trimmed.front() != ' ' &&
                (trimmed.back() != ' ' || is_trail_byte(trimmed, trimmed.size() - 1))));
    const Text removed = remove_spaces(text);
    FUZZ_CHECK(removed.size() <= text.size());
    FUZZ_CHECK(remove_spaces(removed) == removed);
    FUZZ_CHECK(remove_spaces(trimmed) == removed);
}

void check_conversions(std::string_view text) {
    const std::string utf8 = gbk_to_utf8(text);
    FUZZ_CHECK(is_valid_utf8(utf8));
    FUZZ_CHECK(utf8.find('\0') == std::string::npos);
    const Bytes terminated = ansi_to_utf8(text);
    FUZZ_CHECK(text.empty() ? terminated.empty() : terminated == utf8 + std::string(1, '\0'));

    // One pass through UTF-8 makes a text canonical: a second pass keeps it.
    const Text gbk = utf8_to_gbk(utf8);
    FUZZ_CHECK(gbk.find('\0') == std::string::npos);
    FUZZ_CHECK(utf8_to_gbk(gbk_to_utf8(gbk)) == gbk);
    FUZZ_CHECK(utf8_to_ansi(text) == utf8_to_gbk(text));
    // Arbitrary bytes read as UTF-8 also give a text that survives a round trip.
    const Text from_bytes = utf8_to_gbk(text);
    FUZZ_CHECK(utf8_to_gbk(gbk_to_utf8(from_bytes)) == from_bytes);

    FUZZ_CHECK(hex_to_bytes(bytes_to_hex(text)) == text);
    const Text digest = md5_hex(text);
    FUZZ_CHECK(digest.size() == 32 && md5_hex(text, true) == digest.substr(8, 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 4);
    const unsigned flags = shelf::fuzz::flags_of(f[0]);
    const bool ignore_case = (flags & 1) != 0;
    const int start = static_cast<int>(flags >> 1) - 8;  // -8 .. 119: before, at and past the text
    const std::string_view text = f[1], needle = f[2], other = f[3];

    check_searches(text, needle, start, ignore_case);
    check_replace_and_split(text, needle, other, ignore_case);
    check_markers(text, needle, other, start);
    check_case_and_spaces(text);
    check_conversions(text);
    return 0;
}
