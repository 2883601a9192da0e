/*
 * Tests the GBK text helpers. Searching, splitting, trimming and case mapping must work on whole
 * characters, so a byte that is the second byte of a double-byte character never matches a
 * one-byte needle and is never case folded. The tests also cover conversion between GBK, the ANSI
 * functions and UTF-8, invalid input included, plus the hex and MD5 helpers. gunzip_reply is run
 * against streams built here with zlib, including truncated, corrupt and oversized ones. The
 * parameterised suites use PrintTo so each case's name shows its bytes through printable.
 */
#include "text/gbk_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "tests/text/printable.h"

namespace shelf {
namespace {

// GBK characters whose second byte is an ASCII character.
constexpr const char* CH_BAR = "\xD5\x7C";        // 諀 (second byte "|")
constexpr const char* CH_UPPER_A = "\x81\x41";    // 丄 (second byte "A")
constexpr const char* CH_LOWER_A = "\x81\x61";    // 乤 (second byte "a")
constexpr const char* CH_BACKSLASH = "\x95\x5C";  // 昞 (second byte "\")
constexpr const char* FW_SPACE = "\xA1\xA1";      // full-width space
constexpr const char* ZHONG = "\xD6\xD0";         // 中

// Builds test texts from the byte constants; the empty defaults add nothing.
std::string S(const char* a, const char* b = "", const char* c = "", const char* d = "") {
    return std::string(a) + b + c + d;
}

// start and expected are 1-based byte positions, and -1 means not found: "c" in "abcabc" from 1 is
// at 3.
struct FindCase {
    std::string text;
    std::string needle;
    int start;
    bool ignore_case;
    int expected;
};

// Names each case by needle, text, start and a nocase suffix, with the texts passed through
// printable.
void PrintTo(const FindCase& c, std::ostream* os) {
    *os << testing::printable(c.needle) << "_in_" << testing::printable(c.text) << "_from_"
        << c.start << (c.ignore_case ? "_nocase" : "");
}

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsOnlyAtCharacterBoundaries) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find_text(c.text, c.needle, c.start, c.ignore_case), c.expected)
        << "needle '" << c.needle << "' start " << c.start;
}

// In S(CH_BAR, "|") the "|" at byte 2 is CH_BAR's second byte, so the only match is byte 3. An
// empty needle is found at the start when the start lies inside the text, start 0 behaves like 1,
// and a start past the end gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    ::testing::Values(
        FindCase{"abcabc", "c", 1, false, 3}, FindCase{"abcabc", "c", 4, false, 6},
        FindCase{"abcABC", "ABC", 1, true, 1}, FindCase{"abcABC", "ABC", 2, true, 4},
        FindCase{"abcABC", "ABC", 1, false, 4}, FindCase{"abc", "d", 1, false, -1},
        // A one-byte marker equal to a second byte is not found there.
        FindCase{S(CH_BAR, "|"), "|", 1, false, 3}, FindCase{S(CH_BAR), "|", 1, false, -1},
        FindCase{S("x", CH_BACKSLASH, "\\"), "\\", 1, false, 4},
        // Case folding never reaches second bytes.
        FindCase{S(CH_LOWER_A), "A", 1, true, -1}, FindCase{S(CH_UPPER_A), "a", 1, true, -1},
        FindCase{S("x", CH_UPPER_A), CH_LOWER_A, 1, true, -1},
        FindCase{S("x", CH_UPPER_A, "a"), "A", 1, true, 4},
        // Starting on a second byte still keeps the original character boundaries.
        FindCase{S(ZHONG, "|"), "|", 2, false, 3}, FindCase{S(CH_BAR, "|"), "|", 2, false, 3},
        // Empty needle and out-of-range starts.
        FindCase{"abc", "", 1, false, 1}, FindCase{"abc", "", 2, false, 2},
        FindCase{"", "", 1, false, -1}, FindCase{"abc", "a", 4, false, -1},
        FindCase{"abc", "a", 0, false, 1}));

TEST(GbkTextTest, FindLastAndAffixesRespectBoundaries) {
    // find_last_text returns the 1-based position of the last match: 4 in "a|b|c". In S("|",
    // CH_BAR) the second-byte "|" at 3 is skipped, leaving 1.
    EXPECT_EQ(find_last_text("a|b|c", "|"), 4);
    EXPECT_EQ(find_last_text(S("|", CH_BAR), "|"), 1);
    // The third argument ignores case, so "x" also matches the "X" at 2, but the last match, at 4,
    // wins.
    EXPECT_EQ(find_last_text("aXbx", "x", true), 4);
    EXPECT_EQ(find_last_text("abc", "z"), -1);
    EXPECT_TRUE(contains_text("Hello", "hELLO", true));
    EXPECT_FALSE(contains_text("Hello", "hELLO"));
    EXPECT_TRUE(starts_with_text("Hello", "HE", true));
    EXPECT_FALSE(starts_with_text("He", "Hello"));
    EXPECT_TRUE(ends_with_text("Hello", "LO", true));
    // A suffix that would begin on a second byte does not count as an ending.
    EXPECT_FALSE(ends_with_text(S(CH_BAR), "|"));
    EXPECT_TRUE(ends_with_text(S(CH_BAR, "|"), "|"));
}

TEST(GbkTextTest, ReplaceAllScansLeftToRightWithoutRescanning) {
    // Replaced text is not searched again: "aa" with a turned into aa gives four letters, not
    // endless growth. An empty needle leaves the text unchanged.
    EXPECT_EQ(replace_all("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(replace_all("aAa", "a", "x"), "xAx");
    EXPECT_EQ(replace_all("aAa", "a", "x", true), "xxx");
    // The "|" inside CH_BAR is left alone and only the separate one is replaced.
    EXPECT_EQ(replace_all(S("a", CH_BAR, "|b"), "|", "/"), S("a", CH_BAR, "/b"));
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(replace_all("", "a", "x"), "");
}

TEST(GbkTextTest, CaseMappingTouchesAsciiLettersOnly) {
    // Only the ASCII letters change; CH_LOWER_A, whose second byte equals "a", and the full-width
    // letter keep their bytes.
    const std::string mixed = S("ab", CH_LOWER_A, "\xA3\xE1", "Z");  // ... ａ (full-width a)
    EXPECT_EQ(to_upper_ascii(mixed), S("AB", CH_LOWER_A, "\xA3\xE1", "Z"));
    EXPECT_EQ(to_lower_ascii(S("AB", CH_UPPER_A, "z")), S("ab", CH_UPPER_A, "z"));
}

// trimmed is the expected trim_spaces result and without_spaces the expected remove_spaces result.
struct TrimCase {
    std::string text;
    std::string trimmed;
    std::string without_spaces;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << testing::printable(c.text); }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesAsciiAndFullWidthSpaces) {
    EXPECT_EQ(trim_spaces(GetParam().text), GetParam().trimmed);
    EXPECT_EQ(remove_spaces(GetParam().text), GetParam().without_spaces);
}

// Only the ASCII space and the FW_SPACE pair count as spaces; remove_spaces drops them inside the
// text too, so the last case loses its inner FW_SPACE.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"  ab c  ", "ab c", "abc"},
                      TrimCase{"  ab\r\n", "ab\r\n", "ab\r\n"},  // CR LF stays
                      TrimCase{"\tab ", "\tab", "\tab"},         // tabs stay
                      TrimCase{S(FW_SPACE, "ab", FW_SPACE, FW_SPACE), "ab", "ab"},
                      TrimCase{S(" ", FW_SPACE, " "), "", ""}, TrimCase{"", "", ""},
                      // B0 A1 is a character; the last A1 alone is no full-width space.
                      TrimCase{"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
                      TrimCase{S(" ", ZHONG, FW_SPACE, "x"), S(ZHONG, FW_SPACE, "x"),
                               S(ZHONG, "x")}));

TEST(GbkTextTest, SplitAndJoin) {
    // Splitting keeps empty fields: an empty text gives one empty field, and a trailing separator
    // a trailing empty field, so "a||b||" gives three.
    EXPECT_EQ(split_text("a,,b", ","), (std::vector<Text>{"a", "", "b"}));
    EXPECT_EQ(split_text("", ","), (std::vector<Text>{""}));
    EXPECT_EQ(split_text("a||b||", "||"), (std::vector<Text>{"a", "b", ""}));
    // The "|" inside CH_BAR is not a separator, so the text splits only once.
    EXPECT_EQ(split_text(S(CH_BAR, "|x"), "|"), (std::vector<Text>{S(CH_BAR), "x"}));
    // The separator goes between each pair, so the empty middle field gives two separators in a
    // row; no texts give an empty string.
    EXPECT_EQ(join_texts({"a", "", "b"}, "||"), "a||||b");
    EXPECT_EQ(join_texts({}, ","), "");
}

TEST(GbkTextTest, QuoteMarkerIsFiveGbkBytes) {
    // The marker's bytes are fixed, its UTF-8 form must convert to exactly those bytes, and
    // expand_quote_marker turns each marker into one double quote.
    EXPECT_EQ(QUOTE_MARKER, std::string_view("#\xD2\xFD\xBA\xC5"));
    EXPECT_EQ(utf8_to_gbk("#\xE5\xBC\x95\xE5\x8F\xB7"), QUOTE_MARKER);  // "#引号" from UTF-8
    EXPECT_EQ(expand_quote_marker(S("a", QUOTE_MARKER.data(), "b")), "a\"b");
}

struct BetweenCase {
    std::string text;
    std::string left;
    std::string right;
    std::string expected;
};

void PrintTo(const BetweenCase& c, std::ostream* os) {
    *os << testing::printable(c.left) << "_" << testing::printable(c.right) << "_in_"
        << testing::printable(c.text);
}

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

// Both markers match in any case, as with ITEMID: against itemId: and </B> against </b>. The
// result runs from the left marker to the next right marker after it; either marker missing gives
// an empty string.
TEST_P(TextBetweenTest, ExtractsTextAfterLeftUpToNextRight) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(text_between(c.text, c.left, c.right), c.expected);
}

// Q is the marker as a string, for building markers that contain it.
const std::string Q(QUOTE_MARKER);

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(BetweenCase{"x itemId:\"123\",y", "itemId:" + Q, Q + ",", "123"},
                      BetweenCase{"x itemId:\"123\",y", "ITEMID:" + Q, Q + ",", "123"},
                      BetweenCase{"<B>bold</b>", "<b>", "</B>", "bold"},
                      BetweenCase{"a]b[c", "[", "]", ""},  // right marker only before left
                      BetweenCase{"abc", "x", "c", ""}, BetweenCase{"abc", "a", "x", ""},
                      BetweenCase{"[1][2]", "[", "]", "1"},
                      // The right marker is not found on a second byte.
                      BetweenCase{S("[", CH_BAR, "x|y"), "[", "|", S(CH_BAR, "x")}));

TEST(GbkTextTest, TextBetweenAtSearchesFromStart) {
    // Start 2 skips the left marker at position 1, so the next pair gives "2".
    EXPECT_EQ(text_between_at("a1b a2b", "a", "b", 1, false), "1");
    EXPECT_EQ(text_between_at("a1b a2b", "a", "b", 2, false), "2");
    // Without ignore_case the only lowercase "a" is at 5, and no "B" follows it, so the result is
    // empty.
    EXPECT_EQ(text_between_at("A1b a2b", "a", "B", 1, false), "");
    EXPECT_EQ(text_between_at("A1b a2B", "a", "B", 1, true), "1");
    EXPECT_EQ(text_between_at("k:\"v\"", "k:" + Q, Q, 1, false), "v");
    // A start past the end of the text gives an empty string.
    EXPECT_EQ(text_between_at("a1b", "a", "b", 9, false), "");
}

TEST(GbkTextTest, TextBeforeAndAfterLastMatchCaseExactly) {
    // text_before takes the text before the first match and text_after_last the text after the
    // last one, both with exact case; a missing marker gives an empty string, as "aXb" with "x"
    // shows.
    EXPECT_EQ(text_before("a/b/c", "/"), "a");
    EXPECT_EQ(text_before("a/b/c", "x"), "");
    EXPECT_EQ(text_before("aXb", "x"), "");
    EXPECT_EQ(text_after_last("a/b/c", "/"), "c");
    EXPECT_EQ(text_after_last("1/25", "/"), "25");
    EXPECT_EQ(text_after_last("abc", "/"), "");
    // The last "|" counted is the one at byte 2, not the second byte of CH_BAR that ends the text.
    EXPECT_EQ(text_after_last(S("a|b", CH_BAR), "|"), S("b", CH_BAR));
}

TEST(GbkConversionTest, RoundTripsChineseFullWidthAndEuro) {
    // "中文 Ａ €" in UTF-8.
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 \xEF\xBC\xA1 \xE2\x82\xAC";
    const std::string gbk = "\xD6\xD0\xCE\xC4 \xA3\xC1 \x80";
    // The ANSI and GBK conversions give the same bytes for this text.
    EXPECT_EQ(utf8_to_ansi(utf8), gbk);
    EXPECT_EQ(utf8_to_gbk(utf8), gbk);
    EXPECT_EQ(gbk_to_utf8(gbk), utf8);
    // ansi_to_utf8's result ends with one zero byte, here and for "a" below, while gbk_to_utf8's
    // does not.
    EXPECT_EQ(ansi_to_utf8(gbk), utf8 + std::string(1, '\0'));
}

// Walks every lead byte from 0x81 to 0xFE against every second byte from 0x40 to 0xFE except 0x7F.
// Pairs that decode to U+FFFD are skipped, and each other pair must convert back to itself; ASSERT
// stops at the first failing pair and prints it in hex.
TEST(GbkConversionTest, EveryDefinedDoubleByteCharacterRoundTrips) {
    int defined = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;  // never a second byte
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = gbk_to_utf8(pair);
            if (utf8 == "\xEF\xBF\xBD") continue;  // undefined in code page 936
            ++defined;
            ASSERT_EQ(utf8_to_gbk(utf8), pair) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_EQ(defined, 21791);
}

TEST(GbkConversionTest, InvalidInputIsReplacedAndConversionGoesOn) {
    // Each unit that cannot be decoded becomes one replacement character, and decoding carries on
    // after it.
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    EXPECT_EQ(gbk_to_utf8("a\xFF"
                          "b"),
              "a" + replacement + "b");
    EXPECT_EQ(gbk_to_utf8("a\x81"), "a" + replacement);      // truncated last lead byte
    // A lead byte followed by a byte below the second-byte range becomes one replacement, and the
    // following byte is decoded on its own, so the quote survives.
    EXPECT_EQ(gbk_to_utf8("\x81\"x"), replacement + "\"x");  // lead byte before a quote
    EXPECT_EQ(gbk_to_utf8("\xAA\xA1z"), replacement + "z");  // user-defined area
    EXPECT_EQ(gbk_to_utf8(std::string("ab\0cd", 5)), "ab");  // a text ends at zero
    EXPECT_EQ(ansi_to_utf8(""), "");
    EXPECT_EQ(ansi_to_utf8("a"), std::string("a\0", 2));

    // In the other direction each unmappable unit becomes "?": the encoded surrogate's three bytes
    // give three, and a truncated sequence gives one.
    EXPECT_EQ(utf8_to_ansi("a\xC3(b"), "a?(b");          // malformed UTF-8
    EXPECT_EQ(utf8_to_ansi("\xF0\x9F\x98\x80!"), "?!");  // outside GBK
    EXPECT_EQ(utf8_to_ansi("\xED\xA0\x80x"), "???x");    // encoded surrogate
    EXPECT_EQ(utf8_to_ansi("\xE4\xB8"), "?");            // truncated sequence
    EXPECT_EQ(utf8_to_ansi(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(utf8_to_ansi(""), "");
}

TEST(HexTest, BytesToHexAndBack) {
    // Hex output is uppercase, two digits per byte, and a zero byte gives 00.
    EXPECT_EQ(bytes_to_hex(std::string("\x0A\xFF\x00", 3)), "0AFF00");
    EXPECT_EQ(bytes_to_hex(""), "");
    EXPECT_EQ(hex_to_bytes("0a1B"), "\x0A\x1B");
    // A trailing odd digit is dropped.
    EXPECT_EQ(hex_to_bytes("0a1"), "\x0A");
    EXPECT_EQ(hex_to_bytes("zz1g"), std::string("\x00\x10", 2));  // other characters count 0
    EXPECT_EQ(hex_to_bytes(""), "");
}

TEST(Md5Test, KnownDigests) {
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // With the second argument true the result is the middle 16 hex digits of the full digest,
    // characters 9 to 24.
    EXPECT_EQ(md5_hex("abc", true), "3cd24fb0d6963f7d");
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("\xD6\xD0"), md5_hex(std::string("\xD6\xD0")));
}

// Compresses in one deflate call into a buffer sized by deflateBound plus slack; windowBits 16 +
// MAX_WBITS makes zlib write a gzip header and trailer.
std::string gzip(const std::string& data) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // total_out is the compressed size, so the unused slack is cut off.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string sample_payload() {
    std::string data;
    // Builds at least 200000 bytes of records, each holding two GBK bytes, large enough that the
    // compressed form passes the 8192 bytes the next test requires.
    for (int i = 0; data.size() < 200000; ++i) {
        data += "{\"pid\":" + std::to_string(i * 7919 % 100003) + ",\"name\":\"\xD6\xD0\"},";
    }
    return data;
}

TEST(GunzipTest, DecodesWholeStreamLargerThanOneChunk) {
    const std::string data = sample_payload();
    const std::string packed = gzip(data);
    ASSERT_GT(packed.size(), 8192u);
    EXPECT_EQ(gunzip_reply(packed), data);
    // Bytes after the end of the gzip stream are ignored.
    EXPECT_EQ(gunzip_reply(packed + "trailing junk"), data);
}

TEST(GunzipTest, TruncatedStreamGivesWhatWasDecoded) {
    const std::string data = sample_payload();
    const std::string packed = gzip(data);
    // Half of the compressed stream must still yield a non-empty, shorter prefix of the original.
    const std::string partial = gunzip_reply(packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), data.size());
    EXPECT_EQ(data.compare(0, partial.size(), partial), 0);
}

TEST(GunzipTest, CorruptOrForeignInputGivesDecodedPrefixOrNothing) {
    EXPECT_EQ(gunzip_reply(""), "");
    EXPECT_EQ(gunzip_reply("plain text, not gzip"), "");
    std::string packed = gzip(sample_payload());
    // Flips bits in 64 bytes from the middle of the stream.
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i) packed[i] ^= 0x5A;
    // Damaged data stops the decoder somewhere; nothing crashes and the result is not taken
    // for the whole payload.
    EXPECT_NE(gunzip_reply(packed), sample_payload());
}

// A gzip bomb: `size` zero bytes, deflated piece by piece so the test never holds them.
std::string gzip_of_zeros(std::size_t size) {
    // Feeds the same 1 MiB buffer of zeros again and again, so memory stays at one buffer plus the
    // compressed output.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t now = std::min(left, zeros.size());
        left -= now;
        // The last piece is deflated with Z_FINISH, which ends the outer loop; for size 0 the
        // first and only pass finishes at once with empty input.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        s.avail_in = static_cast<uInt>(now);
        // Output is drained 64 KiB at a time; a completely filled buffer means deflate may have
        // more to give.
        do {
            s.next_out = reinterpret_cast<Bytef*>(buffer);
            s.avail_out = sizeof buffer;
            deflate(&s, flush);
            out.append(buffer, sizeof buffer - s.avail_out);
        } while (s.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&s);
    return out;
}

// The cap is inclusive: output of exactly cap bytes is returned, while one byte more gives an
// empty result rather than a truncated one.
TEST(GunzipTest, OutputBeyondTheCapIsRefusedWhole) {
    struct Case {
        std::size_t inflated;
        std::size_t cap;
        bool taken;
    };
    const Case cases[] = {
        {100000, 100000, true},   // exactly the cap
        {100001, 100000, false},  // one byte more
        {8192, 8191, false},      // past the cap inside the first chunk
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inflated) + " bytes, cap " + std::to_string(c.cap));
        const std::string result = gunzip_reply(gzip_of_zeros(c.inflated), c.cap);
        EXPECT_EQ(result, c.taken ? std::string(c.inflated, '\0') : std::string());
    }
}

TEST(GunzipTest, TheDefaultCapTakesTheLargestCatalogueAndNoByteMore) {
    // About 64 KB of reply either way.
    const std::string bomb = gzip_of_zeros(GUNZIP_MAX_OUTPUT + 1);
    // The bomb must compress below 128 KiB, so a small reply can claim more than the cap.
    ASSERT_LT(bomb.size(), 128u << 10);
    EXPECT_TRUE(gunzip_reply(bomb).empty());
    // Exactly GUNZIP_MAX_OUTPUT bytes must still be returned whole.
    EXPECT_EQ(gunzip_reply(gzip_of_zeros(GUNZIP_MAX_OUTPUT)).size(), GUNZIP_MAX_OUTPUT);
}

}  // namespace
}  // namespace shelf
