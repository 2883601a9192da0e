// The copy rules on one item: exact price arithmetic with every rounding, SKU prices, bounds,
// the title rules with the GBK byte limit, and the stage's skip line.

#include "engine/stages/copy_rule_stage.h"

#include <gtest/gtest.h>

#include "engine/stages/item_basics.h"
#include "tests/engine_stages/item_stage_support.h"

namespace shelf {
namespace {

using testing::gbk;

CopyRules rules_of(CopyRulesText text) {
    const CopyRulesParse parsed = parse_copy_rules(text);
    EXPECT_TRUE(parsed.ok()) << gbk_to_utf8(parsed.error);
    return parsed.rules;
}

CopyRules price_rules(const char* factor, const char* add, const char* round, const char* min = "",
                      const char* max = "") {
    CopyRulesText text;
    text.price_factor = factor;
    text.price_add = add;
    text.price_round = round;
    text.price_min = min;
    text.price_max = max;
    return rules_of(text);
}

TEST(CopyRulePrices, AreExactDecimalWithEveryRoundingAndBound) {
    struct Case {
        const char* factor;
        const char* add;
        const char* round;
        const char* min;
        const char* max;
        const char* price;
        const char* expected;  // the price written, or the start of the skip rule
        bool skipped;
    };
    const Case cases[] = {
        // factor and addition, to the cent half up
        {"1.5", "2", "", "", "", "19.90", "31.85", false},
        {"1.1", "", "", "", "", "0.05", "0.06", false},  // 0.055: binary floats give 0.05
        {"1.5", "", "", "", "", "1.05", "1.58", false},  // 1.575
        {"1.0001", "", "", "", "", "100.00", "100.01", false},
        {"", "-3.5", "", "", "", "10.00", "6.50", false},
        {"", "-3.5", "", "", "", "3.00", "price", true},  // -0.50: not positive
        {"", "-3.5", "", "", "", "3.50", "price", true},  // 0.00
        // whole yuan, from the exact value (8.33 × 1.5 = 12.495, not 12.50 first)
        {"", "", "1", "", "", "12.49", "12.00", false},
        {"", "", "1", "", "", "12.50", "13.00", false},
        {"1.5", "", "1", "", "", "8.33", "12.00", false},
        {"1.5", "", "1", "", "", "0.33", "price", true},  // 0.495 rounds to nothing
        // the smallest .90 / .99 not below the computed price
        {"1.5", "2", "x.90", "", "", "19.90", "31.90", false},
        {"1.5", "2", "x.90", "", "", "12.60", "20.90", false},  // exactly 20.90 stays
        {"", "", "x.90", "", "", "20.91", "21.90", false},
        {"", "", "x.99", "", "", "20.00", "20.99", false},
        {"", "", "x.99", "", "", "20.99", "20.99", false},
        {"", "", "x.99", "", "", "21.00", "21.99", false},
        {"1.0001", "", "x.90", "", "", "0.90", "1.90", false},  // 0.90009 is above 0.90
        // prices as pages and lists write them
        {"2", "", "", "", "", "0012.50", "25.00", false},
        {"", "1", "", "", "", "1,299.00", "1300.00", false},
        {"", "1", "", "", "", " 7 ", "8.00", false},
        {"2", "", "", "", "", "", "", false},  // nothing to change
        {"2", "", "", "", "", "abc", "price", true},
        {"2", "", "", "", "", "12.345", "price", true},
        {"2", "", "", "", "", "99.00-199.00", "price", true},
        // at most 1,000,000.00 after the rules: a larger price is a typo's, never written
        {"100", "", "", "", "", "10000.00", "1000000.00", false},
        {"100", "", "", "", "", "10000.01", "price", true},
        {"", "100000", "", "", "", "900000.01", "price", true},
        {"", "", "x.90", "", "", "999999.95", "price", true},  // rounds up past the limit
        // bounds, on the changed price; bounds alone keep the copied text
        {"1.5", "2", "", "20", "100", "10.00", "price_min=20.00", true},
        {"1.5", "2", "", "20", "100", "66.00", "price_max=100.00", true},
        {"1.5", "2", "", "20", "100", "12.00", "20.00", false},  // on the bound
        {"", "", "", "10", "", "0012.50", "0012.50", false},
        {"", "", "", "", "10", "0012.50", "price_max=10.00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.factor) + " " + c.add + " " + c.round + " [" + c.min + "," +
                     c.max + "] " + c.price);
        const CopyRules rules = price_rules(c.factor, c.add, c.round, c.min, c.max);
        ItemRecord record;
        record.title = "t";
        record.price = c.price;
        const ItemRecord before = record;
        const Text skip = apply_copy_rules(record, rules);
        if (c.skipped) {
            EXPECT_EQ(skip.rfind(c.expected, 0), 0u) << gbk_to_utf8(skip);
            EXPECT_EQ(record, before);  // a skipped item is left as it was
        } else {
            EXPECT_EQ(skip, "");
            EXPECT_EQ(record.price, c.expected);
        }
    }
}

TEST(CopyRulePrices, EverySkuPriceTakesTheSameRule) {
    const CopyRules rules = price_rules("1.5", "2", "x.90");
    ItemRecord record;
    record.title = "t";
    record.price = "19.90";
    // Two SKUs, the first with a two-value path, as the basics write them (mall pairs too).
    record.sku_combination = "19.90:5::1627207:28341;20509:28314;25.00:0::1627207:28342;";
    EXPECT_EQ(apply_copy_rules(record, rules), "");
    EXPECT_EQ(record.price, "31.90");
    EXPECT_EQ(record.sku_combination, "31.90:5::1627207:28341;20509:28314;39.90:0::1627207:28342;");

    ItemRecord broken = record;
    broken.sku_combination = "19.90:5::1:2;n/a:3::1:3;";
    const ItemRecord before = broken;
    EXPECT_NE(apply_copy_rules(broken, rules).find("SKU"), std::string::npos);
    EXPECT_EQ(broken, before);

    // Without a price rule the SKU list is never touched, not even reformatted.
    ItemRecord plain = before;
    EXPECT_EQ(apply_copy_rules(plain, price_rules("", "", "", "1", "")), "");
    EXPECT_EQ(plain.sku_combination, before.sku_combination);
}

TEST(CopyRulePrices, APriceAboveTheLimitSkipsTheItemSayingWhy) {
    ItemRecord record;
    record.title = "t";
    record.price = "182489.99";
    const ItemRecord before = record;
    EXPECT_EQ(gbk_to_utf8(apply_copy_rules(record, price_rules("100", "", ""))),
              "price（换算后为 18248999.00，超过 1000000.00）");
    EXPECT_EQ(record, before);
    // A SKU price alone over the limit skips the item too.
    record.price = "10.00";
    record.sku_combination = "10.00:1::1:1;20000.00:1::1:2;";
    EXPECT_EQ(gbk_to_utf8(apply_copy_rules(record, price_rules("100", "", ""))),
              "price（换算后为 2000000.00，超过 1000000.00）");
}

TEST(CopyRuleQuantity, SetsEverySkuStockAndTheItemToTheirSum) {
    CopyRulesText text;
    text.quantity_set = "5";
    const CopyRules rules = rules_of(text);
    struct Case {
        const char* what;
        const char* skus;
        const char* expected_skus;
        const char* expected_quantity;
    };
    const Case cases[] = {
        {"no SKUs: the item's own number", "", "", "5"},
        {"two SKUs", "19.90:11::1627207:28341;19.90:10::1627207:28342;",
         "19.90:5::1627207:28341;19.90:5::1627207:28342;", "10"},
        {"a two-value path keeps its second piece",
         "19.90:11::1627207:28341;20509:28314;25.00:0::1627207:28342;",
         "19.90:5::1627207:28341;20509:28314;25.00:5::1627207:28342;", "10"},
        {"without a final separator", "1.00:3::1:2", "1.00:5::1:2", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemRecord record;
        record.title = "t";
        record.price = "19.90";
        record.quantity = "21";
        record.sku_combination = c.skus;
        EXPECT_EQ(apply_copy_rules(record, rules), "");
        EXPECT_EQ(record.sku_combination, c.expected_skus);
        EXPECT_EQ(record.quantity, c.expected_quantity);
    }
    // Prices and stocks change together.
    text.price_factor = "2";
    ItemRecord record;
    record.title = "t";
    record.price = "1.00";
    record.quantity = "21";
    record.sku_combination = "1.00:11::1:1;2.00:10::1:2;";
    EXPECT_EQ(apply_copy_rules(record, rules_of(text)), "");
    EXPECT_EQ(record.sku_combination, "2.00:5::1:1;4.00:5::1:2;");
    EXPECT_EQ(record.quantity, "10");
}

TEST(CopyRuleTitles, ReplaceRemovePrefixSuffixAndTheGbkByteLimit) {
    struct Case {
        const char* what;
        CopyRulesText text;
        std::string title;     // UTF-8, record form
        std::string expected;  // UTF-8
    };
    CopyRulesText words;
    words.title_replace = gbk("旧款=>新款|2023=>2024");
    words.title_remove = gbk("特价 | 爆款");
    words.title_prefix = gbk("【精选】");
    words.title_suffix = gbk(" 包邮");
    auto limit = [](const char* bytes) {
        CopyRulesText text;
        text.title_limit = bytes;
        return text;
    };
    CopyRulesText quoted;
    quoted.title_prefix = "\"A\" ";
    CopyRulesText only_skip;
    only_skip.skip_words = "zzz";
    const std::string sixty_one(61, 'a');
    const Case cases[] = {
        {"all title rules", words, "特价旧款连衣裙2023爆款", "【精选】新款连衣裙2024 包邮"},
        {"a cut never splits a character", limit("8"), "ab连衣裙x", "ab连衣裙"},
        {"the next character does not fit", limit("3"), "ab连衣", "ab"},
        {"full-width text", limit("8"), "【新品】连衣裙", "【新品】"},
        {"a doubled quote is one byte", limit("3"), "a\"\"bc", "a\"\"b"},
        {"and is never split", limit("2"), "a\"\"bc", "a\"\""},
        {"limit 0 cuts nothing", limit("0"), sixty_one, sixty_one},
        {"60 bytes by default once rules are set", only_skip, sixty_one, std::string(60, 'a')},
        {"typed quotes take the record form", quoted, "x", "\"\"A\"\" x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gbk_to_utf8(ruled_title(gbk(c.title), rules_of(c.text))), c.expected);
    }
    // No rules: not even the length changes.
    ItemRecord record;
    record.title = Text(sixty_one);
    EXPECT_EQ(apply_copy_rules(record, CopyRules()), "");
    EXPECT_EQ(record.title, sixty_one);
}

TEST(CopyRuleSkips, SkipWordsFirstThenPriceAndQuantityIsSet) {
    CopyRulesText text;
    text.skip_words = gbk("二手|iPhone|手");
    text.quantity_set = "50";
    text.price_min = "10";
    const CopyRules rules = rules_of(text);
    struct Case {
        std::string title;
        const char* price;
        std::string skip;  // UTF-8
    };
    const Case cases[] = {
        {"二手相机", "5.00", "skip_words=二手"},
        {"IPHONE 壳", "20.00", "skip_words=iPhone"},  // ASCII letters in any case
        {"相机", "5.00", "price_min=10.00（价格 5.00）"},
        {"相机", "20.00", ""},
        // 笆中 is B0 CA D6 D0: the bytes of 手 (CA D6) across two characters are no match.
        {"笆中", "20.00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ItemRecord record;
        record.title = gbk(c.title);
        record.price = c.price;
        record.quantity = "7";
        EXPECT_EQ(gbk_to_utf8(apply_copy_rules(record, rules)), c.skip);
        EXPECT_EQ(record.quantity, c.skip.empty() ? "50" : "7");
    }
}

TEST(CopyRuleStage, LogsTheSkippedItemWithItsRuleAndLeavesUntitledItemsAlone) {
    testing::FakeStageContext context;
    CopyRulesText text;
    text.skip_words = gbk("二手");
    LiveOptions options;
    options.copy_rules = rules_of(text);
    context.options_ = options;

    ItemWork work;
    work.record.item_id = "42";
    work.record.title = gbk("二手相机");
    work.listed_name = gbk("二手相机");
    apply_copy_rule_stage(context, work);
    EXPECT_EQ(gbk_to_utf8(work.skipped_rule), "skip_words=二手");
    ASSERT_EQ(context.log().size(), 1u);
    const std::string line = gbk_to_utf8(context.log()[0]);
    EXPECT_NE(line.find("按复制规则跳过"), std::string::npos) << line;
    EXPECT_NE(line.find("skip_words=二手"), std::string::npos) << line;
    EXPECT_NE(line.find("（ID：42）"), std::string::npos) << line;

    ItemWork failed;  // no title: a failure of its own, never a skip
    failed.listed_name = gbk("二手");
    apply_copy_rule_stage(context, failed);
    EXPECT_EQ(failed.skipped_rule, "");
}

TEST(CopyRuleListRows, ShowNameAndPriceAsTheJobWouldWriteThem) {
    CopyRulesText text;
    text.price_factor = "2";
    text.title_prefix = "N ";
    text.skip_words = gbk("二手");
    const CopyRules rules = rules_of(text);
    const RuledListRow row = ruled_list_row({"a", "1.25", "addr", "1"}, rules);
    EXPECT_EQ(row.name, "N a");
    EXPECT_EQ(row.price, "2.50");
    EXPECT_EQ(row.skip_rule, "");
    EXPECT_EQ(ruled_list_row({gbk("二手"), "", "addr", "2"}, rules).skip_rule,
              gbk("skip_words=二手"));
    const RuledListRow plain = ruled_list_row({"a", "1.25", "addr", "1"}, CopyRules());
    EXPECT_EQ(plain.price, "1.25");
}

TEST(CopyRuleListRows, AgreeWithTheJobOnNamesHoldingEntities) {
    // Lists keep the page's entities; the job decodes the title first. Each row's preview must
    // be what the job does with the page of the same title.
    CopyRulesText text;
    text.skip_words = gbk("<新品>");
    text.title_prefix = gbk("【精选】");
    text.title_limit = "14";
    const CopyRules rules = rules_of(text);
    struct Case {
        std::string name;      // UTF-8, as the listing wrote it
        std::string expected;  // the title written, or the skip rule
        bool skipped;
    };
    const Case cases[] = {
        {"<新品>连衣裙", "skip_words=<新品>", true},
        {"&lt;新品&gt;连衣裙", "skip_words=<新品>", true},
        {"&quot;A&quot; 裙", "【精选】\"\"A\"\" 裙", false},
        // 8 bytes of prefix leave 6: "&amp;" stays encoded, and is kept whole or not at all.
        {"abc&amp;def", "【精选】abc", false},
        {"a&amp;bcdef", "【精选】a&amp;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RuledListRow row = ruled_list_row({gbk(c.name), "10.00", "addr", "1"}, rules);
        ItemRecord record;
        record.title = extract_title("<title>" + gbk(c.name) + gbk("-淘宝网</title>"));
        record.price = "10.00";
        const Text job_skip = apply_copy_rules(record, rules);
        EXPECT_EQ(row.skip_rule, job_skip);
        if (c.skipped) {
            EXPECT_EQ(gbk_to_utf8(job_skip), c.expected);
        } else {
            EXPECT_EQ(job_skip, "");
            EXPECT_EQ(gbk_to_utf8(record.title), c.expected);
            EXPECT_EQ(row.name, record.title);
        }
    }
}

}  // namespace
}  // namespace shelf
