/*
 * Checks the regex wrappers against fixed expectations. RegexFacade and RegexSearch are expected
 * to work like the Com engine: global, case-insensitive and multi-line by default, each
 * double-byte character one unit, case folding for ASCII only. texts_between_all is built on the
 * same engine. PerlRegex has its own find_all and replace_all rules. The last tests cover runaway
 * backtracking and threads. com_count and com_first each compile and run in a single call, so a
 * case needs only its pattern, subject and expected result.
 */
#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/text/printable.h"

namespace shelf {
namespace {

// Each of these double-byte characters has a trailing byte equal to an ASCII metacharacter or
// letter. A match against them shows the engine reads the pair as one character, so the trailing
// byte is never taken as "|", "A", "a" or "\".
constexpr const char* CH_BAR = "\xD5\x7C";             // 諀 (second byte "|")
constexpr const char* CH_UPPER_A = "\x81\x41";         // 丄 (second byte "A")
constexpr const char* CH_LOWER_A = "\x81\x61";         // 乤 (second byte "a")
constexpr const char* CH_BACKSLASH = "\x95\x5C";       // 昞 (second byte "\")
// The full-width pair differs only by case, so it shows that folding stops at ASCII.
constexpr const char* FW_UPPER_A = "\xA3\xC1";         // Ａ
constexpr const char* FW_LOWER_A = "\xA3\xE1";         // ａ
// ZHONG_WEN is two double-byte characters, so "." counts 2 in it and "\w" counts 0.
constexpr const char* ZHONG_WEN = "\xD6\xD0\xCE\xC4";  // 中文

// Adding two const char* values directly does not compile, so S joins up to four C strings, with
// the empty defaults adding nothing.
std::string S(const char* a, const char* b = "", const char* c = "", const char* d = "") {
    return std::string(a) + b + c + d;
}

// The defaults turn on all three flags, as the engine does. A failed compile is only reported
// through EXPECT_TRUE, and execute still runs and its count is returned.
int com_count(const std::string& pattern, const std::string& subject, bool ignore_case = true,
              bool multiline = true, bool global = true) {
    RegexFacade re;
    EXPECT_TRUE(re.compile(pattern, ignore_case, multiline, global));
    return re.execute(subject);
}

// The match index is one-based, so 1 is the first match. The tests show that index 0 yields the
// empty text.
Text com_first(const std::string& pattern, const std::string& subject, int group = 1) {
    RegexSearch search;
    EXPECT_TRUE(search.search(pattern, subject));
    return search.submatch_text(1, group);
}

struct CountCase {
    std::string pattern;
    std::string subject;
    int expected;
};

// gtest prints each parameter with this, and printable keeps raw double-byte bytes readable in
// failure output.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << testing::printable(c.pattern) << "_in_" << testing::printable(c.subject);
}

class ComEngineCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ComEngineCountTest, MatchesLikeTheComEngine) {
    EXPECT_EQ(com_count(GetParam().pattern, GetParam().subject), GetParam().expected)
        << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComEngineCountTest,
    ::testing::Values(
        // "." refuses LF only.
        CountCase{"a.b", "a\nb", 0}, CountCase{"a.b", "a\rb", 1}, CountCase{"a.b", "a\fb", 1},
        CountCase{"a[\\s\\S]b", "a\nb", 1}, CountCase{"a[.]b", "axb", 0},
        CountCase{"a[.]b", "a.b", 1},
        // Global, case-insensitive and multi-line by default.
        CountCase{"ab", "AB ab aB", 3}, CountCase{"^x", "x\nx\r\nx", 3},
        // ASCII folding only; double-byte characters are one unit and never fold.
        CountCase{FW_UPPER_A, FW_LOWER_A, 0}, CountCase{FW_UPPER_A, FW_UPPER_A, 1},
        CountCase{"A", CH_LOWER_A, 0}, CountCase{CH_UPPER_A, CH_LOWER_A, 0},
        CountCase{"\\|", S(CH_BAR), 0}, CountCase{"\\|", S(CH_BAR, "|"), 1},
        CountCase{".", ZHONG_WEN, 2}, CountCase{"\\w", ZHONG_WEN, 0},
        CountCase{"[\\u4e00-\\u9fa5]+", S("ab", ZHONG_WEN, "cd"), 1},
        // Bytes that form no character stay apart from every real character, on every
        // system (a 16-bit code unit would fold them onto U+00E4 and U+AAA1).
        CountCase{"\\u00e4", "a\xE4", 0}, CountCase{"\\uaaa1", "\xAA\xA1", 0},
        CountCase{"[\\u0080-\\uffff]", S(ZHONG_WEN, "\xAA\xA1"), 2},
        // A pattern character whose second byte is a backslash is that character.
        CountCase{CH_BACKSLASH, S("x", CH_BACKSLASH), 1},
        // Braces that form no quantifier are literal, as in JavaScript.
        CountCase{"{\"pid\":\\d+}", "[{\"pid\":1},{\"pid\":22}]", 2}, CountCase{"a{2}", "aaaa", 2},
        CountCase{"x{", "x{", 1},
        // JavaScript's empty classes.
        CountCase{"a[^]b", "a\nb", 1}, CountCase{"a[]b", "ab", 0},
        // Escaped angle brackets and quotes are plain characters, not word boundaries.
        CountCase{"\\<img\\>x\\<\\/img\\>", "<img>x</img>", 1},
        CountCase{"\\'a\\`", "'a`", 1}));

// Each line turns one flag off. With case-sensitive matching "ab" finds only the lower-case one of
// "AB ab". Without multi-line, "^" and "$" anchor only at the ends of the whole subject. Without
// global, the count stops after the first match.
TEST(ComEngineTest, FlagsChangeCaseLinesAndGlobal) {
    EXPECT_EQ(com_count("ab", "AB ab", false), 1);
    EXPECT_EQ(com_count("^x", "x\nx", true, false), 1);
    EXPECT_EQ(com_count("x$", "x\nx", true, false), 1);
    EXPECT_EQ(com_count("x", "x x x", true, true, false), 1);
    RegexSearch search;
    // The third argument of search has the opposite sense to compile's: true makes matching
    // case-sensitive, so "AB" finds 0 in "ab Ab", while false finds 3 in "ab Ab AB". search
    // returns true even when nothing matched.
    EXPECT_TRUE(search.search("AB", "ab Ab", true));
    EXPECT_EQ(search.match_count(), 0);
    EXPECT_TRUE(search.search("AB", "ab Ab AB", false, true, true));
    EXPECT_EQ(search.match_count(), 3);
}

// submatch_text(match, group) counts both from one. An index outside the matches or groups gives
// the empty text rather than failing.
TEST(ComEngineTest, SubmatchesAreExactBytesAndEmptyOutOfRange) {
    RegexFacade re;
    ASSERT_TRUE(re.compile("id=(\\d+)&name=(.*?)&"));
    const std::string subject = S("id=12&name=", ZHONG_WEN, CH_BAR, "&id=3&name=&");
    // The lazy "(.*?)&" stops at the first "&", so the subject splits into two matches. The second
    // match's name group is empty, and the first keeps the double-byte bytes unchanged.
    ASSERT_EQ(re.execute(subject), 2);
    EXPECT_EQ(re.match_count(), 2);
    EXPECT_EQ(re.submatch_text(1, 1), "12");
    EXPECT_EQ(re.submatch_text(1, 2), S(ZHONG_WEN, CH_BAR));
    EXPECT_EQ(re.submatch_text(2, 1), "3");
    EXPECT_EQ(re.submatch_text(2, 2), "");
    EXPECT_EQ(re.submatch_text(1, 3), "");
    EXPECT_EQ(re.submatch_text(3, 1), "");
    EXPECT_EQ(re.submatch_text(0, 1), "");
    EXPECT_EQ(re.submatch_text(1, 0), "");

    // In an alternation, the group on the branch that did not match reads as empty, the same as
    // one that matched nothing.
    ASSERT_TRUE(re.compile("(a)|(b)"));
    ASSERT_EQ(re.execute("b"), 1);
    EXPECT_EQ(re.submatch_text(1, 1), "");  // took no part in the match
    EXPECT_EQ(re.submatch_text(1, 2), "b");

    // Group 2 is beyond the one group this pattern has.
    ASSERT_TRUE(re.compile("(a)"));
    ASSERT_EQ(re.execute("a"), 1);
    EXPECT_EQ(re.submatch_text(1, 2), "");
}

// The subject is overwritten and destroyed before the read, so the match texts must be held by the
// object itself.
TEST(ComEngineTest, ResultsOutliveTheSubjectAndCopiesShareThem) {
    RegexFacade re;
    ASSERT_TRUE(re.compile("v=(\\w+)"));
    {
        std::string subject = "v=first v=second";
        ASSERT_EQ(re.execute(subject), 2);
        subject.assign(subject.size(), 'x');
    }
    // The copy is taken after the two-match run. When the original later runs on "nothing" and
    // finds 0, the copy still reports 2 matches.
    const RegexFacade copy = re;
    EXPECT_EQ(copy.submatch_text(2, 1), "second");
    EXPECT_EQ(re.execute("nothing"), 0);
    EXPECT_EQ(copy.match_count(), 2);
}

// An object that was never compiled matches nothing and gives empty submatches.
TEST(ComEngineTest, UnusedOrInvalidEngineMatchesNothing) {
    RegexFacade fresh;
    EXPECT_EQ(fresh.execute("abc"), 0);
    EXPECT_EQ(fresh.submatch_text(1, 1), "");
    // compile and search both return true even for these malformed patterns. The failure shows
    // only as zero matches and empty submatches.
    for (const char* pattern : {"(", "[a", "a{2,1}", "*a", "a\\", "(?<", "a)"}) {
        RegexFacade re;
        EXPECT_TRUE(re.compile(pattern)) << pattern;
        EXPECT_EQ(re.execute("a(a[a*a\\"), 0) << pattern;
        EXPECT_EQ(re.match_count(), 0);
        EXPECT_EQ(re.submatch_text(1, 1), "");
        RegexSearch search;
        EXPECT_TRUE(search.search(pattern, "a(a[a*a\\"));
        EXPECT_EQ(search.match_count(), 0);
    }
}

// The pattern writes each quote as \", an escaped quote the engine takes literally. Each lazy
// "\d*?" is forced to take all the digits by the "," or "}" that follows it.
TEST(ComEngineTest, CatalogueStyleLookup) {
    // One value entry per object, as the category catalogue lists them.
    const std::string catalogue =
        "[{\"name_alias\":\"\xBA\xEC\xC9\xAB\",\"pid\":1627207,\"prop_name\":\"\xD1\xD5\xC9\xAB\","
        "\"sort_order\":1,\"status\":\"normal\",\"vid\":28326},"
        "{\"name_alias\":\"XL\",\"pid\":20509,\"prop_name\":\"\xB3\xDF\xC2\xEB\","
        "\"sort_order\":4,\"status\":\"normal\",\"vid\":28317}]";
    const std::string pattern =
        "name_alias\\\":\\\"\xBA\xEC\xC9\xAB\\\",\\\"pid\\\":(\\d*?),\\\"prop_name\\\":\\\""
        "\xD1\xD5\xC9\xAB\\\",\\\"sort_order\\\":.*?,\\\"status\\\":\\\".*?\\\",\\\"vid\\\"(:\\d*?)"
        "}";
    RegexFacade re;
    ASSERT_TRUE(re.compile(pattern));
    ASSERT_EQ(re.execute(catalogue), 1);
    EXPECT_EQ(re.submatch_text(1, 1), "1627207");
    EXPECT_EQ(re.submatch_text(1, 2), ":28326");
    // The lower-case "xl" finds the "XL" entry because matching ignores case, and group 1 is that
    // entry's pid.
    EXPECT_EQ(com_first("name_alias\":\"xl\",\"pid\":(\\d*?),", catalogue), "20509");
}

// The markers match without regard to case and across lines, and results keep subject order. No
// match gives an empty vector.
TEST(TextsBetweenAllTest, ReturnsEveryInnerTextInOrder) {
    EXPECT_EQ(texts_between_all("<i>1</i> x <I>2</I>\n<i>3</i>", "<i>", "</i>"),
              (std::vector<Text>{"1", "2", "3"}));
    EXPECT_EQ(texts_between_all("SRC=\"a.jpg\" src=\"b.jpg\"", "src=\"", "\""),
              (std::vector<Text>{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(texts_between_all("abc", "x", "y").empty());
}

// A "." in a marker is left unescaped, so "_50x50-jpg" still matches the right marker
// "_50x50.jpg".
TEST(TextsBetweenAllTest, DotInMarkerMatchesAnyCharacter) {
    EXPECT_EQ(
        texts_between_all("//img/a.jpg_50x50.jpg //img/b.png_50x50-jpg", "//img/", "_50x50.jpg"),
        (std::vector<Text>{"a.jpg", "b.png"}));
}

// "?", "*" and "+" in a marker are escaped and match themselves.
TEST(TextsBetweenAllTest, QuantifierCharactersAreEscapedOthersAreNot) {
    EXPECT_EQ(texts_between_all("a?b*c+1x", "a?b*c+", "x"), (std::vector<Text>{"1"}));
    // "(" is not escaped, so "x(" + "(.*?)" + "y" leaves a group unclosed and the invalid pattern
    // yields nothing.
    EXPECT_EQ(texts_between_all("x(1y", "x(", "y"), std::vector<Text>{});  // invalid pattern
    // "x((.*?))" is valid: its "(" opens a group instead of matching one.
    EXPECT_EQ(texts_between_all("x(1)", "x(", ")"), (std::vector<Text>{""}));
    // An unescaped "[" opens a class that never closes, so the pattern is invalid.
    EXPECT_EQ(texts_between_all("a[1x", "a[", "x"), std::vector<Text>{});
    // The "|" trailing byte inside the double-byte character in both markers stays part of that
    // character and is not read as an alternation.
    const std::string left = S("<", CH_BAR, ">");
    EXPECT_EQ(texts_between_all(left + "v</" + CH_BAR + ">", left, S("</", CH_BAR, ">")),
              (std::vector<Text>{"v"}));
    // "." refuses LF, so the "a" at the start cannot reach a "b". Only the final "ab" matches,
    // with an empty text between.
    EXPECT_EQ(texts_between_all("a\nb\nab", "a", "b"), (std::vector<Text>{""}));
}

// PerlRegex differs from the Com engine here: its "." also matches LF and CR, so both pairs count.
// Case folding is still ASCII-only.
TEST(PerlEngineTest, DotMatchesLineBreaksAndCaseIsIgnored) {
    const PerlRegex re("a.b");
    ASSERT_TRUE(re.valid());
    EXPECT_EQ(re.find_all("a\nb A\rB").size(), 2u);
    EXPECT_EQ(PerlRegex(FW_UPPER_A).find_all(FW_LOWER_A).size(), 0u);
    EXPECT_EQ(PerlRegex("A").find_all(CH_LOWER_A).size(), 0u);
}

// Second match: the upper-case page text still matches the lower-case pattern.
TEST(PerlEngineTest, FindAllGivesByteOffsetsAndGroups) {
    const PerlRegex re("<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target");
    const std::string page =
        S("\xD6\xD0<a title=\"", ZHONG_WEN, "\"  href=\"//x/item.htm?id=42\" target=\"_blank\">",
          "<A TITLE=\"b\"  HREF=\"?ID=7\" TARGET");
    const auto matches = re.find_all(page);
    ASSERT_EQ(matches.size(), 2u);
    // The two bytes before "<a" form one character, yet position is 2: offsets count bytes.
    EXPECT_EQ(matches[0].position, 2);
    EXPECT_EQ(matches[0].group(1), ZHONG_WEN);
    EXPECT_EQ(matches[0].group(2), "42");
    EXPECT_EQ(matches[1].group(1), "b");
    EXPECT_EQ(matches[1].group(2), "7");
    // A group number past the pattern's two groups gives the empty text. groups[0] holds the whole
    // match.
    EXPECT_EQ(matches[1].group(3), "");
    ASSERT_TRUE(matches[0].groups[0].has_value());
    EXPECT_EQ(matches[0].group(0).substr(0, 9), "<a title=");
}

struct ReplaceCase {
    std::string pattern;
    std::string subject;
    std::string format;
    std::string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << testing::printable(c.pattern) << "_by_" << testing::printable(c.format);
}

class PerlReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

// A fresh PerlRegex is built for each case, and replace_all replaces every match, not just the
// first.
TEST_P(PerlReplaceTest, ReplacesEveryMatch) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(PerlRegex(c.pattern).replace_all(c.subject, c.format), c.expected);
}

// The cases show that "$n" and "\n" both name groups, that an empty format deletes each match, and
// that a subject with no match comes back unchanged. An invalid pattern, such as the reversed
// range "[z-a]", gives the empty text rather than the subject.
INSTANTIATE_TEST_SUITE_P(
    Cases, PerlReplaceTest,
    ::testing::Values(ReplaceCase{"<a(.+?)>|</a>", "x<A href=\"y\">t</a>z", "", "xtz"},
                      ReplaceCase{"(\\d+)-(\\d+)", "1-2 33-44", "$2-\\1", "2-1 44-33"},
                      ReplaceCase{"<img size=.*?>//", "<img size=750x1000>//h/p.jpg</img>",
                                  "<img>http://", "<img>http://h/p.jpg</img>"},
                      ReplaceCase{"href=\"\"([\\s\\S]*?)\"\"", "href=\"\"a\nb\"\" q",
                                  "href=\"\"L\"\"", "href=\"\"L\"\" q"},
                      ReplaceCase{"none", "subject stays", "x", "subject stays"},
                      // Bytes between matches are copied unchanged, invalid ones included.
                      ReplaceCase{"x", S("x", ZHONG_WEN, "x\xAA\xA1x", "\xFF"), "y",
                                  S("y", ZHONG_WEN, "y\xAA\xA1y", "\xFF")},
                      // A format character whose second byte is a backslash stays literal.
                      ReplaceCase{"(b)", "abc", S(CH_BACKSLASH, "1"), S("a", CH_BACKSLASH, "1c")},
                      ReplaceCase{"(b)", "abc", S(ZHONG_WEN, "$1"), S("a", ZHONG_WEN, "bc")},
                      // Invalid patterns give the empty text.
                      ReplaceCase{"(", "abc", "x", ""}, ReplaceCase{"[z-a]", "abc", "x", ""}));

TEST(PerlEngineTest, EscapedAngleBracketsAreLiteral) {
    EXPECT_EQ(PerlRegex("\\<b\\>(.*?)\\</b\\>").find_all("<b>x</b> <b>y</b>").size(), 2u);
}

// An invalid pattern reports itself through valid(). find_all then returns nothing and replace_all
// returns the empty text, as after a runaway.
TEST(PerlEngineTest, InvalidPatternFindsNothing) {
    for (const char* pattern : {"(", "[", "a**", "\\", "(?P<x"}) {
        const PerlRegex re(pattern);
        EXPECT_FALSE(re.valid()) << pattern;
        EXPECT_TRUE(re.find_all("a((**[\\").empty());
        EXPECT_EQ(re.replace_all("abc", "x"), "");
    }
    // The moved-from temporary hands over its compiled pattern, so the new object matches.
    PerlRegex moved(PerlRegex("a"));
    EXPECT_TRUE(moved.valid());
    EXPECT_EQ(moved.find_all("aa").size(), 2u);
}

// Patterns that backtrack without end give up quickly and count as no match.
TEST(RunawayPatternTest, CountsAsNoMatchOnBothEngines) {
    // The trailing "!" makes "$" fail after exponential backtracking over 20000 letters, and "y"
    // never occurs in xs. Each run has to be cut off.
    const std::string as = std::string(20000, 'a') + "!";
    const std::string xs(20000, 'x');
    EXPECT_EQ(com_count("(a+)+$", as), 0);
    EXPECT_EQ(com_count("(x+x+)+y", xs), 0);
    EXPECT_EQ(com_count("(a*)*b", as), 0);
    const PerlRegex nested("(x+x+)+y");
    EXPECT_TRUE(nested.find_all(xs).empty());
    // A runaway replace gives the empty text, the same as an invalid pattern, not the unchanged
    // subject.
    EXPECT_EQ(nested.replace_all(xs, "z"), "");
    EXPECT_TRUE(PerlRegex("(a|aa)+$").find_all(as).empty());
    // The engine still works afterwards.
    EXPECT_EQ(com_count("a!", as), 1);
}

// Each thread builds its own subject and calls texts_between_all 20 times. Each thread writes only
// its own results slot, and the slots are read only after every join.
TEST(ComEngineTest, IndependentObjectsOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> results(4, -1);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &results] {
            std::string subject;
            // Every item is followed by a double-byte character, and each thread gets a different
            // item count, 200 + t. That way a result mixed from another thread's subject would
            // show in the size check.
            for (int i = 0; i < 200 + t; ++i) subject += "<v>" + std::to_string(i) + "</v>\xD6\xD0";
            int good = 0;
            for (int round = 0; round < 20; ++round) {
                const auto found = texts_between_all(subject, "<v>", "</v>");
                // The count and the last item must both match, so a lost item or one from another
                // thread fails the round.
                if (found.size() == static_cast<std::size_t>(200 + t) &&
                    found.back() == std::to_string(199 + t)) {
                    ++good;
                }
            }
            results[static_cast<std::size_t>(t)] = good;
        });
    }
    for (auto& th : threads) th.join();
    // Every thread has to pass all 20 rounds.
    EXPECT_EQ(results, (std::vector<int>{20, 20, 20, 20}));
}

}  // namespace
}  // namespace shelf
