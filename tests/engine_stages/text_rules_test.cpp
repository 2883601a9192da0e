// The copy rules on an item's texts: word rules with each action on each field, what matching
// never does (split a character, reach into markup or across it), the description's cleaning
// (links, contacts, the shop's name), the shipped list over the simulator's descriptions read
// back with a real HTML parser, and the price bands at their edges.

#include "engine/stages/text_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/stages/copy_rule_stage.h"
#include "engine/stages/description_stage.h"
#include "services/market_sim/market_sim.h"
#include "tests/engine_stages/item_stage_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

using testing::gbk;

// The second argument gives an empty options folder and the shipped ad-words file. A failed parse
// is reported, but the test goes on with whatever rules came back.
CopyRules rules_of(CopyRulesText text) {
    const CopyRulesParse parsed =
        parse_copy_rules(text, {{}, std::filesystem::path(SHELF_AD_WORDS_FILE)});
    EXPECT_TRUE(parsed.ok()) << gbk_to_utf8(parsed.error);
    return parsed.rules;
}

// Builds rules from word_rules text only, given in UTF-8 and converted to GBK.
CopyRules word_rules(const std::string& utf8) {
    CopyRulesText text;
    text.word_rules = gbk(utf8);
    return rules_of(text);
}

// Hosts whose links count as item pages. without_outside_links keeps links to these and removes
// the others.
const std::vector<Text> ITEM_HOSTS = {"item.shop.example", "detail.shop.example"};

/// The rules as a job applies them to one record: the copy-rule stage, the description's
/// rules, then the aliases. Returns the skip rule (UTF-8) or empty.
std::string run_rules(const CopyRules& rules, ItemRecord& record) {
    // Stops at the first stage that reports a skip rule, so later stages never run for that
    // record. The alias rules work on a copy held in an ItemWork, and the result is copied back.
    int hits = 0;
    if (Text skip = apply_copy_rules(record, rules, hits); !skip.empty()) return gbk_to_utf8(skip);
    const TextRuleOutcome outcome = apply_description_rules(record, rules, ITEM_HOSTS, "");
    if (!outcome.skip_rule.empty()) return gbk_to_utf8(outcome.skip_rule);
    ItemWork work;
    work.record = record;
    apply_alias_rules(rules, work);
    record = work.record;
    return {};
}

// The cases show two things about descriptions. Matching reaches only text, never attribute
// values. A replacement is written entity-escaped, with its quotes doubled in record form.
TEST(WordRules, ActOnEachFieldTheyName) {
    struct Case {
        const char* field;
        const char* action;
        const char* before;
        const char* after;  // or the skip rule
    };
    // Record form: the package's fields double their quotes.
    const Case cases[] = {
        {"title", "remove", "顶级真丝连衣裙", "真丝连衣裙"},
        {"title", "replace=优质", "顶级真丝连衣裙", "优质真丝连衣裙"},
        {"title", "skip", "顶级真丝连衣裙", "word_rules=顶级（title）"},
        {"desc", "remove", "<p class=\"\"顶级\"\">顶级面料</p>", "<p class=\"\"顶级\"\">面料</p>"},
        {"desc", "replace=<好&\"优\">", "<p>顶级面料</p>", "<p>&lt;好&amp;\"\"优\"\"&gt;面料</p>"},
        {"desc", "skip", "<p>顶级面料</p>", "word_rules=顶级（desc）"},
        {"mobile_desc", "remove",
         "<wapDesc><img>http://img.shop.example/顶级.jpg</img><txt>顶级面料</txt></wapDesc>",
         "<wapDesc><img>http://img.shop.example/顶级.jpg</img><txt>面料</txt></wapDesc>"},
        {"mobile_desc", "skip", "<wapDesc><txt>顶级</txt></wapDesc>",
         "word_rules=顶级（mobile_desc）"},
        {"selling_point", "remove", "顶级面料 透气", "面料 透气"},
        {"selling_point", "replace=优质", "顶级面料", "优质面料"},
        {"selling_point", "skip", "顶级面料", "word_rules=顶级（selling_point）"},
        // An alias the rules empty goes, and the value shows its standard name.
        {"sku_alias", "remove", "1627207:28341:顶级黑;1627207:3232490:顶级;", "1627207:28341:黑;"},
        {"sku_alias", "replace=优质", "1627207:28341:顶级黑;", "1627207:28341:优质黑;"},
        {"sku_alias", "skip", "1627207:28341:顶级黑;", "word_rules=顶级（sku_alias）"},
        {"prop_alias", "remove", "顶级真丝,云裳;", "真丝,云裳;"},
        {"prop_alias", "replace=优质", "顶级真丝,", "优质真丝,"},
        {"prop_alias", "skip", "顶级真丝,", "word_rules=顶级（prop_alias）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.action + ": " + c.before);
        // Each case builds one rule in the form word:field:action.
        const CopyRules rules = word_rules(std::string("顶级:") + c.field + ":" + c.action);
        ItemRecord record;
        record.title = gbk("真丝");
        const std::string field = c.field;
        // Picks the field under test through a pointer to member. prop_alias falls through to
        // input_values.
        Text ItemRecord::*member = field == "title"           ? &ItemRecord::title
                                   : field == "desc"          ? &ItemRecord::description
                                   : field == "mobile_desc"   ? &ItemRecord::wireless_description
                                   : field == "selling_point" ? &ItemRecord::subtitle
                                   : field == "sku_alias"     ? &ItemRecord::property_aliases
                                                              : &ItemRecord::input_values;
        record.*member = gbk(c.before);
        // A skip must leave every field of the record unchanged, which the comparison with this
        // copy checks.
        const ItemRecord untouched = record;
        const std::string skip = run_rules(rules, record);
        if (std::string(c.action) == "skip") {
            EXPECT_EQ(skip, c.after);
            EXPECT_EQ(record, untouched);
        } else {
            EXPECT_EQ(skip, "");
            EXPECT_EQ(gbk_to_utf8(record.*member), c.after);
        }
    }
}

// A rule can name several fields separated by commas. 二手:desc:skip names only desc, which has no
// 二手. So no skip happens even though the title and mobile description contain it.
TEST(WordRules, LeaveTheFieldsTheyDoNotName) {
    const CopyRules rules = word_rules("顶级:title,selling_point:remove;二手:desc:skip");
    ItemRecord record;
    record.title = gbk("顶级二手");
    record.subtitle = gbk("顶级");
    record.description = gbk("<p>顶级</p>");
    record.wireless_description = gbk("<wapDesc><txt>顶级二手</txt></wapDesc>");
    EXPECT_EQ(run_rules(rules, record), "");
    EXPECT_EQ(gbk_to_utf8(record.title), "二手");
    EXPECT_EQ(gbk_to_utf8(record.subtitle), "");
    EXPECT_EQ(gbk_to_utf8(record.description), "<p>顶级</p>");
    EXPECT_EQ(gbk_to_utf8(record.wireless_description), "<wapDesc><txt>顶级二手</txt></wapDesc>");
}

TEST(WordMatching, ReadsTextAsAReaderDoesAndNeverMarkup) {
    struct Case {
        const char* what;
        std::string words;  // GBK, | between
        TextForm form;
        std::string text;  // GBK
        std::string expected;
    };
    const Case cases[] = {
        // 中文 is D6D0 CEC4: D0CE (形) lies across the two characters.
        {"straddling two characters", "\xD0\xCE", TextForm::plain, "\xD6\xD0\xCE\xC4",
         "\xD6\xD0\xCE\xC4"},
        {"a trail byte that is an ASCII letter", "@", TextForm::plain, gbk("丂@"),
         gbk("丂")},  // 丂 is 8140: its trail byte is "@" and stays
        {"attribute values", gbk("顶级"), TextForm::markup,
         gbk("<img alt=\"\"顶级\"\" src=\"\"http://a/顶级.jpg\"\">顶级"),
         gbk("<img alt=\"\"顶级\"\" src=\"\"http://a/顶级.jpg\"\">")},
        {"tag names", "span", TextForm::markup, "<span>span</span>", "<span></span>"},
        {"a > inside a quoted attribute", gbk("顶级"), TextForm::markup,
         gbk("<a title=\"\"x>顶级\"\">顶级</a>"), gbk("<a title=\"\"x>顶级\"\"></a>")},
        {"scripts, styles and comments", gbk("顶级"), TextForm::markup,
         gbk("<script>var a='顶级';</script><style>/*顶级*/</style><!-- 顶级 -->顶级"),
         gbk("<script>var a='顶级';</script><style>/*顶级*/</style><!-- 顶级 -->")},
        {"across markup", gbk("顶级"), TextForm::markup, gbk("顶<b>级</b>"), gbk("顶<b>级</b>")},
        {"entities read decoded", "a&b|" + gbk("你好"), TextForm::markup,
         "A&amp;B&#20320;&#x597D;!", "!"},
        {"a doubled quote is one quote", gbk("\"顶级\""), TextForm::plain, gbk("\"\"顶级\"\"好"),
         gbk("好")},
        {"ASCII letters in either case", "no.1", TextForm::plain, gbk("NO.1销量"), gbk("销量")},
        {"the longest word wins", gbk("最|最好"), TextForm::plain, gbk("最好的最"), gbk("的")},
        {"markup's < without a tag is text", gbk("特价"), TextForm::markup, gbk("<特价>"), "<>"},
    };
    // Each case builds a matcher with weight 1 for every word and deletes every hit. expected is
    // the text left over after removal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Text> words = split_text(c.words, "|");
        const WordMatcher matcher(words, std::vector<std::uint32_t>(words.size(), 1));
        std::string out;
        std::size_t last = 0;
        // The splice relies on hits coming in ascending order without overlap. last marks the end
        // of the previous hit.
        for (const WordHit& hit : matcher.find(c.text, c.form, 1)) {
            out += c.text.substr(last, hit.begin - last);
            last = hit.end;
        }
        out += c.text.substr(last);
        EXPECT_EQ(gbk_to_utf8(out), gbk_to_utf8(c.expected));
    }
}

// The cases cover several forms. Full-width letters and digits, spaced or dashed numbers and
// labels before the id all go, while surrounding text stays. A 12-digit 货号, a 13-digit run and
// words that only start like a label stay.
TEST(DescriptionContacts, EveryPatternFormGoesAndLookalikesStay) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"微信：abc123", ""},
        {"加微信号: abc_123 咨询", "加 咨询"},
        {"薇信 abcdef", ""},
        {"ｖｘ：ａｂｃ１２３４", ""},
        {"WeChat: Shop_2020", ""},
        {"V信13800138000", ""},
        {"Q Q 12345678", ""},
        {"QQ:123456", ""},
        {"ＱＱ号：１２３４５６７８９", ""},
        {"扣扣 1234567", ""},
        {"企鹅号=98765", ""},
        {"１３８ ００１３ ８０００", ""},
        {"138-0013-8000", ""},
        {"13800138000包邮", "包邮"},
        {"+86 13800138000", ""},
        {"电话：0571-88886666", ""},
        {"联系电话 13912345678", ""},
        {"热线0571-88886666", ""},
        {"tel:0571-8888666", ""},
        {"邮箱 shop.x@example.com 联系", "邮箱  联系"},
        {"ｓｈｏｐ＠ｅｘａｍｐｌｅ．ｃｏｍ", ""},
        // Lookalikes: model numbers, prices, years, longer numbers, words that only begin
        // like a label.
        {"2020款 型号X9 价格138.00", "2020款 型号X9 价格138.00"},
        {"货号 123456789012", "货号 123456789012"},
        {"1380013800012", "1380013800012"},
        {"wxyz123456", "wxyz123456"},
        {"qqq 12", "qqq 12"},
        {"加微信咨询", "加微信咨询"},
        {"尺码 12345", "尺码 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        int removed = 0;
        const Text after = without_contacts(gbk(c.before), TextForm::markup, removed);
        EXPECT_EQ(gbk_to_utf8(after), c.after);
        // removed must be positive exactly when the text changed.
        EXPECT_EQ(removed > 0, std::string(c.before) != c.after);
    }
    // Markup is never searched: an attribute that holds a number stays.
    int removed = 0;
    const Text tag = gbk("<a title=\"\"微信：abc123\"\" data-tel=\"\"13800138000\"\">店</a>");
    EXPECT_EQ(without_contacts(tag, TextForm::markup, removed), tag);
    EXPECT_EQ(removed, 0);
}

// Links to ITEM_HOSTS stay, matched without regard to case. Other absolute, protocol-relative and
// mailto links lose their tags but keep their content, while a fragment-only link stays. An area
// with an outside href disappears, and script content is not read as markup.
TEST(DescriptionLinks, OnlyLinksOutsideItemPagesGoAndTheirTextStays) {
    struct Case {
        const char* before;
        const char* after;
        int removed;
    };
    const Case cases[] = {
        {"<p><a href=\"\"http://item.shop.example/item.htm?id=2\"\" "
         "target=\"\"_blank\"\">搭配</a></p>",
         "<p><a href=\"\"http://item.shop.example/item.htm?id=2\"\" "
         "target=\"\"_blank\"\">搭配</a></p>",
         0},
        {"<a href=\"\"http://DETAIL.shop.example/item.htm?id=3\"\">x</a>",
         "<a href=\"\"http://DETAIL.shop.example/item.htm?id=3\"\">x</a>", 0},
        {"<p><a href=\"\"http://shop123.shop.example/\"\">进店</a>看看</p>", "<p>进店看看</p>", 1},
        {"<A HREF=\"\"https://other.example/x\"\">去</A>", "去", 1},
        {"<a href='http://other.example/'>单引号</a>", "单引号", 1},
        {"<a href=\"\"mailto:a@b.example\"\">写信</a>", "写信", 1},
        {"<a href=\"\"#top\"\">顶部</a>", "<a href=\"\"#top\"\">顶部</a>", 0},
        {"<a href=\"\"//evil.example/\"\"><img src=\"\"http://img.shop.example/a.jpg\"\"></a>",
         "<img src=\"\"http://img.shop.example/a.jpg\"\">", 1},
        {"<map><area shape=\"\"rect\"\" href=\"\"http://x.example/\"\"></map>", "<map></map>", 1},
        {"<a href=\"\"http://x.example/\"\">a</a><a href=\"\"#b\"\">b</a>",
         "a<a href=\"\"#b\"\">b</a>", 1},
        {"<abbr>缩写</abbr><script>var s='<a href=\"\"http://x.example\"\">';</script>",
         "<abbr>缩写</abbr><script>var s='<a href=\"\"http://x.example\"\">';</script>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        int removed = 0;
        EXPECT_EQ(gbk_to_utf8(without_outside_links(gbk(c.before), ITEM_HOSTS, removed)), c.after);
        EXPECT_EQ(removed, c.removed);
    }
}

// shop_name_of reads shopName from the page's g_config script and gives empty text when there is
// none. The name is removed from description text and the subtitle but not from the class
// attribute. That makes two hits.
TEST(DescriptionShopName, ComesFromTheItemPageAndGoesFromTheTexts) {
    const Text page =
        gbk("<script>var g_config = {\n    shopId:\"2000001\",\n    shopName:\"云裳旗舰店\",\n");
    EXPECT_EQ(gbk_to_utf8(shop_name_of(page)), "云裳旗舰店");
    EXPECT_EQ(shop_name_of("<html></html>"), "");

    CopyRulesText text;
    text.desc_shop_name = "remove";
    const CopyRules rules = rules_of(text);
    ItemRecord record;
    record.title = gbk("云裳旗舰店 真丝裙");
    record.description = gbk("<p class=\"\"云裳旗舰店\"\">云裳旗舰店出品</p>");
    record.subtitle = gbk("云裳旗舰店 包邮");
    const TextRuleOutcome outcome =
        apply_description_rules(record, rules, ITEM_HOSTS, shop_name_of(page));
    EXPECT_EQ(gbk_to_utf8(record.description), "<p class=\"\"云裳旗舰店\"\">出品</p>");
    EXPECT_EQ(gbk_to_utf8(record.subtitle), "包邮");
    EXPECT_EQ(gbk_to_utf8(record.title), "云裳旗舰店 真丝裙");  // the title has its own rules
    EXPECT_EQ(outcome.total_hits(), 2);
    // A page without a name removes nothing.
    ItemRecord nameless;
    nameless.description = gbk("<p>出品</p>");
    EXPECT_EQ(apply_description_rules(nameless, rules, ITEM_HOSTS, "").total_hits(), 0);
}

#if defined(SHELF_PYTHON3) && defined(SHELF_DESCRIPTION_HTML_CHECK)
// Runs only when both a Python 3 interpreter and the HTML check script are configured at build
// time.
TEST(DescriptionRules, SimulatorDescriptionsStayWellFormedWithTheirPicturesAndLoseEveryListWord) {
    sim::SimConfig config;
    config.seed = 7;
    config.item_count = 30;
    sim::MarketSim sim(config);
    ASSERT_FALSE(sim.world().items.empty());

    CopyRulesText text;
    text.ad_words = "remove";
    text.desc_links = "remove";
    text.desc_contacts = "remove";
    const CopyRules rules = rules_of(text);
    ASSERT_FALSE(rules.word_rules.empty());

    // What a source shop writes, put into every description the simulator serves.
    const std::string extra =
        "<p style=\"color:red\" title=\"最好\">最好的面料，全网最低价！国家级工艺，顶级品质"
        "&nbsp;微信：abc123 <a href=\"https://shop9.shop.example/\">进店看看</a></p>"
        "<table><tr><td background=\"//img.shop.example/desc/bg/x.jpg\">NO.1 极品</td></tr>"
        "</table>";
    // Writes words.txt with the last word rule's words one per line, plus numbered before and
    // after HTML files for each description, all for the checker to read.
    testing::TempDir folder;
    std::string words;
    for (const Text& word : rules.word_rules.back().words) words += gbk_to_utf8(word) + "\n";
    ASSERT_TRUE(testing::write_file_bytes(folder / "words.txt", words));
    int total_hits = 0;
    int n = 0;
    for (const auto& item : sim.world().items) {
        ItemRecord record;
        record.title = gbk("标题");
        record.description = normalise_description(utf8_to_gbk(item.description + extra));
        const Text before = record.description;
        const TextRuleOutcome outcome = apply_description_rules(record, rules, ITEM_HOSTS, "");
        ASSERT_EQ(outcome.skip_rule, "");
        total_hits += outcome.total_hits();
        // The contact id from the extra fragment must be gone from every description.
        EXPECT_EQ(find_text(record.description, "abc123"), -1);
        // Back to HTML as a browser gets it: the package's doubled quotes single.
        auto html = [](const Text& t) { return gbk_to_utf8(replace_all(t, "\"\"", "\"")); };
        const std::string name = std::to_string(++n);
        ASSERT_TRUE(testing::write_file_bytes(folder / (name + ".before.html"), html(before)));
        ASSERT_TRUE(
            testing::write_file_bytes(folder / (name + ".after.html"), html(record.description)));
    }
    // Requires at least eight hits per description on average across all n descriptions.
    EXPECT_GE(total_hits, 8 * n);
    // Both paths are quoted, and stderr is merged into the output so a failure message reaches the
    // assertion.
    const std::string command = std::string("\"") + SHELF_PYTHON3 + "\" \"" +
                                SHELF_DESCRIPTION_HTML_CHECK + "\" \"" + folder.path().string() +
                                "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    // Splitting the output on " ok\n" gives n+1 pieces only when it holds exactly n such lines,
    // one per description.
    EXPECT_EQ(split_text(output, " ok\n").size(), static_cast<std::size_t>(n) + 1) << output;
}
#endif

// A band includes its lower edge and excludes its upper one. So 5.00 falls in 5-15 and becomes
// 15.00, and 15.00 falls in 15- and becomes 22.50. With rounding set to none, 19.90*1.5 stays
// 29.85.
TEST(PriceBands, ChooseByTheSourcePriceAtTheirEdges) {
    CopyRulesText text;
    text.price_bands = "0-5:*2; 5-15:+10; 15-:*1.5";
    text.price_round = "none";
    const CopyRules rules = rules_of(text);
    ASSERT_EQ(rules.price_bands.size(), 3u);
    const std::pair<const char*, const char*> cases[] = {
        {"0.01", "0.02"},   {"4.99", "9.98"},   {"5.00", "15.00"},
        {"14.99", "24.99"}, {"15.00", "22.50"}, {"19.90", "29.85"},
    };
    for (const auto& [price, expected] : cases) {
        EXPECT_EQ(ruled_price(price, rules).text, expected) << price;
    }
    // SKU prices each by their own band, and the rounding after the band.
    EXPECT_EQ(ruled_sku_combination("4.00:3::1627207:28341;20.00:1::1627207:28342;", rules).text,
              "8.00:3::1627207:28341;30.00:1::1627207:28342;");
    // Rounding runs after the band: 14.99+10 gives 24.99, which x.90 turns into 25.90.
    text.price_round = "x.90";
    EXPECT_EQ(ruled_price("14.99", rules_of(text)).text, "25.90");
}

TEST(CopyRuleTexts, RefusalsNameTheirKey) {
    struct Case {
        Text CopyRulesText::*field;
        const char* value;
        const char* key;
    };
    // The band cases cover an overlap, a gap, no band from 0, no open end, an unknown operator and
    // a reversed range. The word-rule cases cover a missing action, an unknown field or action, an
    // empty word and word files that cannot be used.
    const Case cases[] = {
        {&CopyRulesText::price_bands, "0-5:*2;4-15:+10;15-:*1.5", "price_bands"},  // overlap
        {&CopyRulesText::price_bands, "0-5:*2;6-:+1", "price_bands"},              // gap
        {&CopyRulesText::price_bands, "1-5:*2;5-:+1", "price_bands"},    // nothing below 1
        {&CopyRulesText::price_bands, "0-5:*2;5-15:+1", "price_bands"},  // no open end
        {&CopyRulesText::price_bands, "0-5:x2;5-:+1", "price_bands"},
        {&CopyRulesText::price_bands, "5-0:*2", "price_bands"},
        {&CopyRulesText::word_rules, "最:title", "word_rules"},
        {&CopyRulesText::word_rules, "最:titel:remove", "word_rules"},
        {&CopyRulesText::word_rules, "最:title:delete", "word_rules"},
        {&CopyRulesText::word_rules, ":title:remove", "word_rules"},
        {&CopyRulesText::word_rules, "@/no/such/words.txt:all:remove", "word_rules"},
        {&CopyRulesText::word_rules, "@/dev/zero:all:remove", "word_rules"},
        {&CopyRulesText::ad_words, "on", "ad_words"},
        {&CopyRulesText::desc_links, "replace", "desc_links"},
        {&CopyRulesText::desc_contacts, "yes", "desc_contacts"},
        {&CopyRulesText::desc_shop_name, "1", "desc_shop_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CopyRulesText text;
        text.*c.field = c.value;
        const CopyRulesParse parsed = parse_copy_rules(text);
        EXPECT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.problem.key, c.key);
        EXPECT_NE(find_text(parsed.error, c.key), -1) << gbk_to_utf8(parsed.error);
    }
    // Giving both price_bands and price_factor is refused, and the problem is reported under
    // price_bands.
    CopyRulesText both;
    both.price_bands = "0-:*2";
    both.price_factor = "1.5";
    EXPECT_EQ(parse_copy_rules(both).problem.key, "price_bands");
}

// Switch values are compared without regard to case or surrounding spaces. KEEP and " keep " both
// count as the default, so no rule becomes active.
TEST(CopyRuleTexts, SwitchesAtTheirDefaultsSetNoRule) {
    CopyRulesText text;
    text.ad_words = "off";
    text.desc_links = "keep";
    text.desc_contacts = "KEEP";
    text.desc_shop_name = " keep ";
    const CopyRulesParse parsed = parse_copy_rules(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed.rules.active);
}

TEST(CopyRuleTexts, WordFilesAndTheShippedListAreRead) {
    testing::TempDir folder;
    // UTF-8 with its mark, a comment, blank lines and spaces around words.
    ASSERT_TRUE(testing::write_file_bytes(folder / "mine.txt",
                                          "\xEF\xBB\xBF# 我的词\n\n  二手 \r\n全新\n"));
    CopyRulesText text;
    text.word_rules = "@mine.txt:title:skip";
    const CopyRulesParse parsed = parse_copy_rules(text, {folder.path(), {}});
    ASSERT_TRUE(parsed.ok()) << gbk_to_utf8(parsed.error);
    ASSERT_EQ(parsed.rules.word_rules.size(), 1u);
    EXPECT_EQ(parsed.rules.word_rules[0].words, (std::vector<Text>{gbk("二手"), gbk("全新")}));

    // The shipped list: UTF-8, a header of comments, the words the law's wording names.
    text = {};
    text.ad_words = "skip";
    const CopyRules shipped = rules_of(text);
    ASSERT_EQ(shipped.word_rules.size(), 1u);
    const std::vector<Text>& words = shipped.word_rules[0].words;
    for (const char* word : {"最", "第一", "国家级", "顶级", "极品", "独家"}) {
        EXPECT_NE(std::find(words.begin(), words.end(), gbk(word)), words.end()) << word;
    }
    // skip_rule_of names the list, the matched word and the field, here the title.
    EXPECT_EQ(skip_rule_of(gbk("国家级工艺茶具"), "", shipped), gbk("ad_words=国家级（title）"));
    // A list of the user's own in the options folder wins.
    ASSERT_TRUE(testing::write_file_bytes(folder / "ad_words.txt", "# mine\n茶具\n"));
    const CopyRulesParse own = parse_copy_rules(text, {folder.path(), {}});
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(own.rules.word_rules[0].words, std::vector<Text>{gbk("茶具")});
}

}  // namespace
}  // namespace shelf
