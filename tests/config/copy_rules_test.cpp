// The [RULES] section: decimals as typed, the checks with their messages, and the section
// saved and loaded with the options (absent when no rule is set).

#include "config/copy_rules.h"

#include <gtest/gtest.h>

#include "config/options_file.h"
#include "tests/support/temp_dir.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

// Checks the copy rules from typed text to stored options: parse_decimal turns a decimal as typed
// into a scaled integer, parse_copy_rules turns the per-key texts of CopyRulesText into active
// rules or an error, and the options file saves and loads the [RULES] section. Messages and stored
// texts are GBK, so the gbk helper converts UTF-8 literals before comparing. The fixture rewrites
// the default options text before each test. Its save helper first loads that file into a page
// state, so each save changes only the rules.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// parse_decimal returns the value times ten to the power decimals, or nothing when refused:
// "1,299.00" at 2 decimals gives 129900, and "1.5" at 4 gives 15000. Commas pass only as whole
// thousands groups, so "1,,000" and ",100" are refused.
TEST(CopyRulesParse, DecimalsAsPagesListsAndPeopleWriteThem) {
    struct Case {
        const char* text;
        int decimals;
        bool negative;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"0012.50", 2, false, 1250},
        {"1,299.00", 2, false, 129900},
        {" 7 ", 2, false, 700},
        {"1.5", 4, false, 15000},
        {"-3.5", 2, true, -350},
        {".5", 2, false, 50},
        {"-3.5", 2, false, {}},
        {"12.345", 2, false, {}},
        {"", 2, false, {}},
        {"1,,000", 2, false, {}},
        {",100", 2, false, {}},
        {"1e3", 2, false, {}},
        {"-", 2, true, {}},
        {".", 2, false, {}},
        {"9999999999999", 2, false, {}},
        {"000000000000001.00", 2, false, 100},  // leading zeros are no digits of size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The third argument allows a leading minus: "-3.5" gives -350 with it and is refused
        // without it.
        EXPECT_EQ(parse_decimal(c.text, c.decimals, c.negative), c.expected);
    }
    // cents_text writes a cents count with two decimals and its sign, so 5 becomes "0.05" and -305
    // becomes "-3.05".
    EXPECT_EQ(cents_text(5), "0.05");
    EXPECT_EQ(cents_text(129900), "1299.00");
    EXPECT_EQ(cents_text(-305), "-3.05");
}

// Each case sets one key and expects its message prefix followed by the value; for title_replace
// only the broken pair is appended, as "c-d" from "a=>b|c-d".
TEST(CopyRulesParse, EveryBadKeyIsRefusedWithItsOwnMessage) {
    struct Case {
        Text CopyRulesText::*field;
        const char* value;
        std::string_view message;
        const char* named = nullptr;  // what the message names, when not the whole value
    };
    const Case cases[] = {
        {&CopyRulesText::price_factor, "0", MESSAGE_RULE_FACTOR},
        {&CopyRulesText::price_factor, "-1.5", MESSAGE_RULE_FACTOR},
        {&CopyRulesText::price_factor, "abc", MESSAGE_RULE_FACTOR},
        {&CopyRulesText::price_factor, "1.23456", MESSAGE_RULE_FACTOR},
        {&CopyRulesText::price_add, "2.345", MESSAGE_RULE_ADD},
        {&CopyRulesText::price_round, "x.95", MESSAGE_RULE_ROUND},
        {&CopyRulesText::price_min, "-1", MESSAGE_RULE_MIN},
        {&CopyRulesText::price_max, "lots", MESSAGE_RULE_MAX},
        {&CopyRulesText::title_replace, "a=>b|c-d", MESSAGE_RULE_REPLACE, "c-d"},
        {&CopyRulesText::title_replace, "=>b", MESSAGE_RULE_REPLACE},
        {&CopyRulesText::title_limit, "sixty", MESSAGE_RULE_LIMIT},
        {&CopyRulesText::quantity_set, "-1", MESSAGE_RULE_QUANTITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CopyRulesText text;
        // The pointer to member lets one loop fill a different key per case, leaving every other
        // key empty.
        text.*c.field = c.value;
        const CopyRulesParse parsed = parse_copy_rules(text);
        EXPECT_EQ(parsed.error, Text(c.message) + (c.named ? c.named : c.value));
    }
    // A minimum above the maximum is refused with the bare bounds message and no value appended.
    CopyRulesText bounds;
    bounds.price_min = "100";
    bounds.price_max = "10";
    EXPECT_EQ(parse_copy_rules(bounds).error, MESSAGE_RULE_BOUNDS);
    EXPECT_EQ(MESSAGE_RULE_REPLACE,
              gbk("复制规则：标题替换每一对写成 旧=>新，多对用 | 分隔，这一对缺少 =>："));

    // Nothing set: no rules at all; one key set: rules, the others at their defaults.
    EXPECT_FALSE(parse_copy_rules(CopyRulesText()).rules.active);
    // A prefix of spaces alone counts as unset, so the rules stay inactive.
    CopyRulesText spaces;
    spaces.title_prefix = "  ";
    EXPECT_FALSE(parse_copy_rules(spaces).rules.active);
    CopyRulesText one;
    one.price_round = "X.99";
    const CopyRulesParse parsed = parse_copy_rules(one);
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.rules.active);
    EXPECT_EQ(parsed.rules.rounding, PriceRounding::ends_99);
    // The keys left empty keep their defaults: a factor of FACTOR_SCALE, which is a factor of one,
    // and the default title limit.
    EXPECT_EQ(parsed.rules.factor, FACTOR_SCALE);
    EXPECT_EQ(parsed.rules.title_limit, DEFAULT_TITLE_LIMIT);
}

// Unlike the cases above, these also fill a structured problem naming the key, the value as typed
// and a suggested value. A comma as decimal mark is refused even where parse_decimal would read it
// as grouping, as in "1,000". The upper bounds are a factor of 100 and an addition of 100000
// either way.
TEST(CopyRulesParse, CommasAndOutOfBoundValuesAreRefusedNamingTheKeyAndTheFix) {
    struct Case {
        Text CopyRulesText::*field;
        const char* value;
        RuleProblem problem;
        const char* key;
        const char* suggestion;
    };
    const Case cases[] = {
        {&CopyRulesText::price_factor, "1,5", RuleProblem::comma, "price_factor", "1.5"},
        {&CopyRulesText::price_factor, " 1,25 ", RuleProblem::comma, "price_factor", "1.25"},
        {&CopyRulesText::price_add, "1,000", RuleProblem::comma, "price_add", "1000"},
        {&CopyRulesText::price_add, "-2,5", RuleProblem::comma, "price_add", "-2.5"},
        {&CopyRulesText::price_min, "1,299.00", RuleProblem::comma, "price_min", "1299.00"},
        {&CopyRulesText::price_max, "1,2,3", RuleProblem::comma, "price_max", "123"},
        {&CopyRulesText::quantity_set, "1,000", RuleProblem::comma, "quantity_set", "1000"},
        {&CopyRulesText::title_limit, "6,0", RuleProblem::comma, "title_limit", "60"},
        // No fix in sight: an example of the form.
        {&CopyRulesText::price_factor, "1,5x", RuleProblem::comma, "price_factor", "1.5"},
        {&CopyRulesText::price_factor, "100.0001", RuleProblem::too_large, "price_factor", "100"},
        {&CopyRulesText::price_factor, "99999999", RuleProblem::too_large, "price_factor", "100"},
        {&CopyRulesText::price_add, "100000.01", RuleProblem::too_large, "price_add", "100000"},
        {&CopyRulesText::price_add, "-100001", RuleProblem::too_large, "price_add", "-100000"},
    };
    // The suggestions follow the value: "1,5" becomes "1.5", "1,000" becomes "1000", "1,2,3"
    // becomes "123", and "1,5x" only gets an example of the form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CopyRulesText text;
        text.*c.field = c.value;
        const CopyRulesParse parsed = parse_copy_rules(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.problem.problem, c.problem);
        EXPECT_EQ(parsed.problem.key, c.key);
        // The value is kept exactly as typed, surrounding spaces included, as " 1,25 " shows.
        EXPECT_EQ(parsed.problem.value, c.value);
        EXPECT_EQ(parsed.problem.suggestion, c.suggestion);
        // The message names the key as the file writes it and what to write instead.
        EXPECT_NE(parsed.error.find(Text(c.key) + "=" + c.value), std::string::npos)
            << gbk_to_utf8(parsed.error);
        EXPECT_NE(parsed.error.find(c.suggestion), std::string::npos);
    }
    // The bounds themselves are accepted.
    CopyRulesText edge;
    // The bounds are inclusive: a factor of 100 is stored as 100 * FACTOR_SCALE and an addition of
    // -100000 as -10000000 cents.
    edge.price_factor = "100";
    edge.price_add = "-100000";
    const CopyRulesParse parsed = parse_copy_rules(edge);
    ASSERT_TRUE(parsed.ok()) << gbk_to_utf8(parsed.error);
    EXPECT_EQ(parsed.rules.factor, 100 * FACTOR_SCALE);
    EXPECT_EQ(parsed.rules.add_cents, -10000000);
    EXPECT_EQ(parse_copy_rules(edge).problem.problem, RuleProblem::none);
    // rule_value_error joins the message prefix, key=value and the suggestion into one GBK line.
    EXPECT_EQ(rule_value_error(MESSAGE_RULE_COMMA, "price_factor", "1,5", "1.5"),
              gbk("复制规则：price_factor=1,5：小数点请用“.”，不能写逗号，请写成 1.5"));
}

// Each test starts from a file holding the default options, so every load and save sees all
// sections but [RULES].
class CopyRulesFileTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir / "options.ini";
    void SetUp() override { ASSERT_TRUE(write_file_bytes(file, Text(DEFAULT_OPTIONS_TEXT))); }
    // Loading first keeps the file's other options, and only the rules of the page are replaced
    // before saving; the loaded Options are thrown away.
    SaveOptionsResult save(const CopyRulesText& rules, Options& saved) {
        OptionsPageState page;
        Options ignored;
        load_options(file, page, ignored);
        page.rules = rules;
        return save_options(file, page, saved);
    }
};

TEST_F(CopyRulesFileTest, RulesAreSavedLoadedAndClearedWithTheOptions) {
    // Without rules, saving adds no section.
    Options saved;
    // Empty rules write no [RULES] section and leave copy_rules inactive.
    ASSERT_EQ(save(CopyRulesText(), saved).outcome, SaveOutcome::saved);
    EXPECT_EQ(read_file_bytes(file).find("[RULES]"), std::string::npos);
    EXPECT_FALSE(saved.copy_rules.active);

    CopyRulesText rules;
    rules.price_factor = "1.5";
    rules.price_round = "x.90";
    rules.title_prefix = gbk("【精选】 ");  // its space is kept
    rules.title_replace = gbk("旧=>新");
    ASSERT_EQ(save(rules, saved).outcome, SaveOutcome::saved);
    EXPECT_TRUE(saved.copy_rules.active);
    // A factor of 1.5 is stored with four decimals: 15000.
    EXPECT_EQ(saved.copy_rules.factor, 15000);

    OptionsPageState page;
    Options loaded;
    load_options(file, page, loaded);
    // The page keeps the texts as typed while the options keep the parsed rules, and both come
    // back unchanged from the file.
    EXPECT_EQ(page.rules, rules);
    EXPECT_EQ(loaded.copy_rules, saved.copy_rules);
    EXPECT_EQ(read_copy_rules_text(file), rules);

    // Cleared boxes empty the keys: no rules on the next load.
    ASSERT_EQ(save(CopyRulesText(), saved).outcome, SaveOutcome::saved);
    load_options(file, page, loaded);
    EXPECT_FALSE(loaded.copy_rules.active);
    EXPECT_FALSE(saved.copy_rules.active);
}

TEST_F(CopyRulesFileTest, BadRulesStopTheSaveAndChangeNeitherFileNorSavedRules) {
    CopyRulesText good;
    good.price_add = "2";
    Options saved;
    ASSERT_EQ(save(good, saved).outcome, SaveOutcome::saved);
    const std::string before = read_file_bytes(file);

    CopyRulesText bad = good;
    bad.price_add = "5";
    bad.title_replace = "a-b";
    // One bad key refuses the whole save: the file keeps its bytes, and saved keeps add_cents 200
    // rather than the 5 in the refused page.
    const SaveOptionsResult result = save(bad, saved);
    EXPECT_EQ(result.outcome, SaveOutcome::invalid_rules);
    EXPECT_EQ(result.message.text, Text(MESSAGE_RULE_REPLACE) + "a-b");
    EXPECT_EQ(result.message.caption, CAPTION_INFO);
    EXPECT_EQ(read_file_bytes(file), before);
    EXPECT_EQ(saved.copy_rules.add_cents, 200);

    // A file someone edited by hand: the rules it cannot read are not applied.
    ASSERT_TRUE(write_profile_string(file, SECTION_RULES, "price_factor", "1,5x"));
    OptionsPageState page;
    Options loaded;
    load_options(file, page, loaded);
    EXPECT_FALSE(loaded.copy_rules.active);
    EXPECT_EQ(page.rules.price_factor, "1,5x");
}

// The options and the rules are both read from a UTF-8 file with their texts converted to GBK, and
// the next save rewrites the whole file in GBK.
TEST_F(CopyRulesFileTest, AUtf8FileKeepsWorkingAndTheNextSaveWritesItInGbk) {
    // The documented example pasted into an editor that saves UTF-8.
    ASSERT_TRUE(write_file_bytes(file, gbk_to_utf8(Text(DEFAULT_OPTIONS_TEXT)) +
                                           "\r\n[RULES]\r\ntitle_prefix=【精选】\r\n"
                                           "skip_words=床品\r\n"));
    OptionsPageState page;
    Options loaded;
    load_options(file, page, loaded);
    EXPECT_TRUE(page.download_description_pictures);  // download=真, in UTF-8
    ASSERT_TRUE(loaded.copy_rules.active);
    EXPECT_EQ(loaded.copy_rules.title_prefix, gbk("【精选】"));
    EXPECT_EQ(loaded.copy_rules.skip_words, std::vector<Text>{gbk("床品")});

    Options saved;
    ASSERT_EQ(save_options(file, page, saved).outcome, SaveOutcome::saved);
    const std::string bytes = read_file_bytes(file);
    EXPECT_NE(bytes.find(gbk("title_prefix=【精选】")), std::string::npos);
    EXPECT_NE(bytes.find(gbk("download=真")), std::string::npos);
    // The UTF-8 bytes of the bracket would remain only if some text had not been converted.
    EXPECT_EQ(bytes.find("【"), std::string::npos);  // no UTF-8 left
    EXPECT_EQ(read_copy_rules_text(file), page.rules);
}

}  // namespace
}  // namespace shelf
