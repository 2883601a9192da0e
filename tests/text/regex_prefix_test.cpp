// The literal-prefix pre-filter must never change what the engines find: a pattern wrapped in
// a non-capturing group has no readable prefix and takes the plain path, so the two runs of
// every case must agree.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/gbk_text.h"
#include "text/regex.h"
#include "text/regex_prefix.h"

namespace shelf {
namespace {

using regex_detail::PrefixFinder;
using regex_detail::required_prefix;

TEST(RequiredPrefixTest, ReadsOnlyWhatEveryMatchMustBeginWith) {
    const struct {
        const char32_t* pattern;
        const char32_t* prefix;
    } cases[] = {
        {UR"(name":"x","pid":(\d*?),)", UR"(name":"x","pid":)"},
        {U"ab*c", U"a"},
        {U"abc?", U"ab"},
        {U"ab{2}", U"a"},
        {U"ab+", U"a"},
        {U"abc|xyz", U""},
        {U"ab(c|d)", U"ab"},
        {U"a[|]b|", U""},
        {U"ab[|]c", U"ab"},
        {U"a[]|]b", U"a"},
        {UR"(\(\)\/\\x)", UR"(()/\x)"},
        {UR"(\d+x)", U""},
        {U"^abc", U""},
        {U"(?i)abc", U""},
        {UR"(a\x{41})", U"a"},
        {U"a.b", U"a"},
        {U"\u7EA2\u8272:1", U"\u7EA2\u8272:1"},
        {U"ab[[:alpha:]]|c", U""},
        {U"", U""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(required_prefix(c.pattern), std::u32string(c.prefix)) << "case " << &c - cases;
    }
}

TEST(PrefixFinderTest, FindsEveryOccurrenceInOrder) {
    const std::u32string text = U"xxABaBabab\u4E41ab\u5141ab";
    const PrefixFinder folded(U"ab", true);
    std::vector<std::size_t> at;
    for (std::size_t i = folded.find(text.data(), text.size(), 0); i != PrefixFinder::npos;
         i = folded.find(text.data(), text.size(), i + 1)) {
        at.push_back(i);
    }
    EXPECT_EQ(at, (std::vector<std::size_t>{2, 4, 6, 8, 11, 14}));

    const PrefixFinder exact(U"ab", false);
    EXPECT_EQ(exact.find(text.data(), text.size(), 0), 6u);
    // Units sharing their low byte (U+4E41 and U+5141 with "A") must not be skipped over.
    const PrefixFinder wide(U"\u5141ab", false);
    EXPECT_EQ(wide.find(text.data(), text.size(), 0), 13u);
    EXPECT_EQ(exact.find(text.data(), text.size(), 15), PrefixFinder::npos);
    EXPECT_EQ(exact.find(text.data(), 1, 0), PrefixFinder::npos);
}

struct Outcome {
    int count = 0;
    std::vector<Text> groups;
};

Outcome run(const Text& pattern, const Text& subject, bool ignore_case) {
    RegexFacade facade;
    facade.compile(pattern, ignore_case);
    Outcome o;
    o.count = facade.execute(subject);
    for (int i = 1; i <= o.count; ++i) {
        o.groups.push_back(facade.submatch_text(i, 1) + "|" + facade.submatch_text(i, 2));
    }
    return o;
}

std::vector<Text> perl_run(const Text& pattern, const Text& subject) {
    std::vector<Text> out;
    for (const PerlMatch& m : PerlRegex(pattern).find_all(subject)) {
        out.push_back(std::to_string(m.position) + ":" + m.group(0) + "|" + m.group(1));
    }
    return out;
}

// Random subjects over a small alphabet (ASCII of both cases, a double-byte character, quotes
// and line breaks) and patterns that begin with a literal: both paths must agree on every one.
TEST(RegexPrefixTest, SameMatchesWithAndWithoutThePreFilter) {
    const std::vector<Text> atoms = {"a", "b", "A", "B", "\"", ":", "\n", "\xBA\xEC", ","};
    const std::vector<Text> tails = {"",          "(b*?)",   "(.*?)a",      "([^\"]*)\"",
                                     "(\\d*?),",  "b|(a)",   "(a|\\n)",     "\\b(b)",
                                     "(?=a)",     "(.)\\1",  "a{2}",        "(?!b)."};
    std::mt19937 random(7);
    auto pick = [&](const std::vector<Text>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        Text subject;
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < length; ++i) subject += pick(atoms);
        Text head;
        const int head_length = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < head_length; ++i) head += pick(atoms);
        const Text tail = pick(tails);
        const Text pattern = head + tail;
        const bool ignore_case = round % 2 == 0;

        const Outcome fast = run(pattern, subject, ignore_case);
        const Outcome plain = run("(?:" + pattern + ")", subject, ignore_case);
        ASSERT_EQ(fast.count, plain.count) << "pattern " << pattern << " subject " << subject;
        ASSERT_EQ(fast.groups, plain.groups) << "pattern " << pattern << " subject " << subject;
        ASSERT_EQ(perl_run(pattern, subject), perl_run("(?:" + pattern + ")", subject))
            << "pattern " << pattern << " subject " << subject;
        compared += fast.count;
    }
    EXPECT_GT(compared, 500);  // the cases do find things
}

}  // namespace
}  // namespace shelf
