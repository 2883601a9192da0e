#pragma once

// The text model shared by every layer: texts are byte strings in the GBK code page.
// Lengths and positions count bytes, positions start at 1, and a search that finds
// nothing gives -1. Searches never report a match beginning on the second byte of a
// double-byte character. Case folding touches ASCII letters only. Trimming removes
// ASCII spaces (0x20) and full-width spaces (GBK A1 A1).
//
// Every function here is re-entrant and safe to call from several threads at once.

#include <string>
#include <string_view>
#include <vector>

namespace shelf {

/// A text: GBK bytes. Conceptually it ends at its first zero byte.
using Text = std::string;
/// Bytes of any content (bodies, archives, UTF-8 replies).
using Bytes = std::string;

/// The quote marker: inside a marker text it stands for one double quote.
inline constexpr std::string_view QUOTE_MARKER = "#\xD2\xFD\xBA\xC5";  // "#引号"

/// True when byte `index` (0-based) of `text` is the second byte of a double-byte character.
bool is_trail_byte(std::string_view text, std::size_t index);

/// Position (from 1) of `needle` in `text`, searching from `start` (from 1); -1 when absent.
/// An empty needle is found at `start` of a non-empty text.
int find_text(std::string_view text, std::string_view needle, int start = 1,
              bool ignore_case = false);
/// Position (from 1) of the last occurrence of `needle`; -1 when absent. An empty needle is
/// found at position 1 of a non-empty text.
int find_last_text(std::string_view text, std::string_view needle, bool ignore_case = false);
bool contains_text(std::string_view text, std::string_view needle, bool ignore_case = false);
bool starts_with_text(std::string_view text, std::string_view prefix, bool ignore_case = false);
bool ends_with_text(std::string_view text, std::string_view suffix, bool ignore_case = false);

/// Replaces every occurrence of `from` by `to`, left to right, without rescanning the
/// replacement. Case is matched exactly unless `ignore_case`.
Text replace_all(std::string_view text, std::string_view from, std::string_view to,
                 bool ignore_case = false);

Text to_upper_ascii(std::string_view text);
Text to_lower_ascii(std::string_view text);
/// Removes ASCII and full-width spaces at both ends; tabs, CR and LF stay.
Text trim_spaces(std::string_view text);
/// Deletes every ASCII and full-width space.
Text remove_spaces(std::string_view text);
/// Splits at every occurrence of `separator` (exact case); an empty text gives one empty piece.
std::vector<Text> split_text(std::string_view text, std::string_view separator);
/// Joins pieces with `separator` between them.
Text join_texts(const std::vector<Text>& pieces, std::string_view separator);

/// Replaces every quote marker by a double quote.
Text expand_quote_marker(std::string_view marker);

/// The text after the first `left` up to the next `right`, both searched without regard
/// to case; empty when either is missing. Quote markers in `left` and `right` are expanded.
Text text_between(std::string_view text, std::string_view left, std::string_view right);
/// Like `text_between`, searching `left` from `start` (from 1) and `right` after it.
Text text_between_at(std::string_view text, std::string_view left, std::string_view right,
                     int start, bool ignore_case);
/// The text before the first `marker` (exact case); empty when it does not occur.
Text text_before(std::string_view text, std::string_view marker);
/// The text after the last `marker` (exact case); empty when it does not occur.
Text text_after_last(std::string_view text, std::string_view marker);

/// UTF-8 bytes to GBK; characters GBK lacks become "?", malformed input becomes "?";
/// the result ends at the first zero character.
Text utf8_to_ansi(std::string_view bytes);
/// GBK (code page 936: 0x80 is the euro sign) to UTF-8 up to the first zero byte, keeping
/// the terminating zero (the result ends with one zero byte); the empty text gives empty
/// bytes. Invalid GBK bytes never stop the conversion: each becomes U+FFFD.
Bytes ansi_to_utf8(std::string_view text);
/// GBK to UTF-8 without a terminating zero, for the edges (widgets, terminal, file names);
/// same rules as `ansi_to_utf8`.
std::string gbk_to_utf8(std::string_view text);
/// UTF-8 to GBK for the edges; same replacement rules as `utf8_to_ansi`.
Text utf8_to_gbk(std::string_view utf8);
/// Whether `bytes` are well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF)
/// holding at least one character beyond ASCII: a text that is plainly not GBK.
bool is_non_ascii_utf8(std::string_view bytes);

/// Every byte as two upper-case hexadecimal digits.
Text bytes_to_hex(std::string_view bytes);
/// Pairs of hexadecimal digits to bytes; other characters count as 0; a last odd character
/// is ignored.
Bytes hex_to_bytes(std::string_view text);
/// MD5 of all the bytes given, as 32 lower-case hexadecimal digits, or characters 9-24 when
/// `short_form`.
Text md5_hex(std::string_view text, bool short_form = false);

/// The most `gunzip_reply` inflates by default: the largest category catalogue the program
/// takes from any source (a few kilobytes of reply could otherwise inflate without bound).
inline constexpr std::size_t GUNZIP_MAX_OUTPUT = 64u << 20;

/// Decompresses a gzip stream; on an error returns what was decoded before it. A stream that
/// would inflate to more than `max_output` bytes is refused: the result is empty.
Bytes gunzip_reply(std::string_view bytes, std::size_t max_output = GUNZIP_MAX_OUTPUT);

}  // namespace shelf
