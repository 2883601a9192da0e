/*
 * Checks the property conversion stage against a small catalogue written in the property tool's
 * JSON form. Seller pairs such as 材质:棉 become pid:vid pairs, and values missing from the catalogue
 * become user-input properties whose ids come from a counting generator. Sales values are
 * collected from mall and marketplace page markup, and custom sales values are mapped onto
 * standard ones. catalogue_of serialises Property and Value lists into GBK JSON, and
 * dress_catalogue is the fixture most tests share. convert runs convert_properties on a fresh
 * ItemRecord that already holds one sales value.
 */
#include "engine/stages/property_conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine_stages/item_stage_support.h"

namespace shelf {
namespace {

using testing::gbk;

// ---------------------------------------------------------------------------------------------
// A catalogue in the property tool's form (GBK, as the conversion sees it).

struct Property {
    std::string name;
    long pid;
    // parent_pid and parent_vid stay 0 for a top-level property. When both are set, the property
    // is a child whose entry is chosen by that parent's value, as the 型号 entries and the second 书名
    // entry show.
    long parent_pid = 0;
    long parent_vid = 0;
    // colour and input are written out as is_color_prop and is_input_prop. Every other flag in the
    // generated JSON has the same fixed value for all properties.
    bool colour = false;
    bool input = false;
};
// One prop_values entry. pid ties it to a Property, prop_name repeats that property's name, and
// vid is the id the conversion emits when it finds the value.
struct Value {
    std::string name;  // as the tool writes it (a slash as backslash-slash)
    long pid;
    std::string prop_name;
    long vid;
};

// Builds the JSON by plain concatenation with no escaping, so a name must already be in the form
// the tool writes. The whole string is converted to GBK only once, at the end.
Text catalogue_of(const std::vector<Property>& properties, const std::vector<Value>& values) {
    std::string c = "{\"cid\":1,\"props\":[";
    // first puts a comma before every entry except the first, and it is reset before the value
    // list starts.
    bool first = true;
    for (const Property& p : properties) {
        c += first ? "" : ",";
        first = false;
        c += "{\"name\":\"" + p.name + "\",\"parent_pid\":" + std::to_string(p.parent_pid) +
             ",\"parent_vid\":" + std::to_string(p.parent_vid) +
             ",\"pid\":" + std::to_string(p.pid) +
             ",\"is_allow_alias\":false,\"is_color_prop\":" + (p.colour ? "true" : "false") +
             ",\"is_enum_prop\":true,\"is_input_prop\":" + (p.input ? "true" : "false") +
             ",\"is_sale_prop\":false,\"must\":false,\"multi\":false,\"sort_order\":1,\"status\":"
             "\"normal\"}";
    }
    c += "],\"prop_values\":[";
    first = true;
    // sort_order numbers all values from 1 in the order given, because it is pre-incremented on
    // each entry.
    int order = 0;
    for (const Value& v : values) {
        c += first ? "" : ",";
        first = false;
        c += "{\"name_alias\":\"" + v.name + "\",\"pid\":" + std::to_string(v.pid) +
             ",\"prop_name\":\"" + v.prop_name + "\",\"sort_order\":" + std::to_string(++order) +
             ",\"status\":\"normal\",\"vid\":" + std::to_string(v.vid) + "}";
    }
    return gbk(c + "]}");
}

// colour_input marks the colour property as user input. few_colours leaves 红色 as the only colour
// value, which lets the custom-to-standard tests run out of standard colours.
Text dress_catalogue(bool colour_input = false, bool few_colours = false) {
    // With few_colours off, the colour values are in the order 28320, 28341, 28332. The
    // CustomToStandard tests expect custom colours to take standard values in this catalogue
    // order.
    std::vector<Value> values = {{"青岚", 20000, "品牌", 3271001},
                                 {"云裳", 20000, "品牌", 3271002},
                                 {"红色", 1627207, "颜色分类", 28320}};
    if (!few_colours) {
        values.push_back({"黑色", 1627207, "颜色分类", 28341});
        values.push_back({"白色", 1627207, "颜色分类", 28332});
    }
    // 1.5m\/1.8m is in the tool's backslash-slash form, and CatalogueValuesBecomeIds still finds
    // it from the plain pair value 1.5m/1.8m. X1 appears under both 型号 properties with different
    // vids, so only the parent's value can choose between them.
    for (const Value& v : std::vector<Value>{
             {"S", 20509, "尺码", 28314},
             {"M", 20509, "尺码", 28315},
             {"棉", 20021, "材质", 105255},
             {"500g", 6667823, "净含量", 3279102},
             {"1.5m\\/1.8m", 122216507, "适用床尺寸", 3320101},
             {"青岚出版社", 2043191, "出版社名称", 3320001},
             {"X1", 30001, "型号", 4001},
             {"X1", 30002, "型号", 4002},
         }) {
        values.push_back(v);
    }
    // Two properties share the name 书名: the first has no parent, and the second hangs under
    // 出版社名称's value. 货号 and both 书名 entries are input properties.
    return catalogue_of({{"品牌", 20000},
                         {"颜色分类", 1627207, 0, 0, true, colour_input},
                         {"尺码", 20509},
                         {"材质", 20021},
                         {"货号", 13021751, 0, 0, false, true},
                         {"净含量", 6667823},
                         {"适用床尺寸", 122216507},
                         {"书名", 2043183, 0, 0, false, true},
                         {"书名", 2043184, 2043191, 3320001, false, true},
                         {"出版社名称", 2043191},
                         // A child property: its id depends on the brand's value.
                         {"型号", 30001, 20000, 3271001},
                         {"型号", 30002, 20000, 3271002}},
                        values);
}

/// Draws 99912345, 99912346, ... and records every range asked for.
struct CountingDraw {
    // next starts at 99912345 and goes up by one on every call, whatever range is asked for. This
    // makes the nth draw in a test predictable.
    std::int64_t next = 99912345;
    // Holds each (low, high) request in call order, so a test can check both how many draws were
    // made and their bounds.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    // The lambda captures this, so the CountingDraw must outlive every call made through the
    // returned RandomDraw.
    RandomDraw draw() {
        return [this](std::int64_t low, std::int64_t high) {
            ranges.emplace_back(low, high);
            return next++;
        };
    }
};

struct Converted {
    ItemRecord record;
    // convert_properties rewrites this text in place. The tests compare it with the pid:vid pairs
    // after conversion.
    Text pairs;
};

// source is the item page that sales values are looked up in, and mall chooses which page form is
// read. With no page given, the empty default finds nothing.
Converted convert(const std::string& pairs_utf8, const Text& catalogue, CountingDraw& draw,
                  const Text& source = {}, bool mall = true) {
    Converted c;
    c.record.is_mall = mall;
    // Every conversion starts with this one sales value, which is why each expected properties
    // string begins with 1627207:28320.
    c.record.sales_value_ids = "1627207:28320;";
    c.pairs = gbk(pairs_utf8);
    convert_properties(c.record, c.pairs, source, catalogue, Options{}, draw.draw());
    return c;
}

// ---------------------------------------------------------------------------------------------

TEST(AliasShortening, LongAliasesBecomeTheirFirstEightCharacters) {
    // The cases show the rule. When drop is set, an alias longer than 16 GBK bytes becomes its
    // first eight characters with full-width forms made half-width. One of exactly 16 bytes stays
    // whole. For example, ab超级无敌梦幻星空紫色 is 2+20=22 bytes, so a, b and six Chinese characters
    // remain. Sixteen ASCII letters stay, while twenty are cut to eight.
    struct Case {
        std::string alias;
        bool drop;
        std::string expected;
    };
    const Case cases[] = {
        {"超级无敌梦幻星空紫", true, "超级无敌梦幻星空"},     // 18 bytes
        {"abcdefghijklmnopqrst", true, "abcdefgh"},           // 20 ASCII letters
        {"超级无敌梦幻星空", true, "超级无敌梦幻星空"},       // exactly 16 bytes
        {"abcdefghijklmnop", true, "abcdefghijklmnop"},       // exactly 16 bytes
        {"超级无敌梦幻星空紫", false, "超级无敌梦幻星空紫"},  // option off
        {"Ａ款 超级无敌梦幻星空紫", true, "A款 超级无敌梦"},  // full-width A and space
        {"ab超级无敌梦幻星空紫色", true, "ab超级无敌梦幻"},   // mixed widths
        {"x,y\"z'w<v>u(t)s[]", true, "x,y\"z'w<"},            // punctuation round trip
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shorten_alias(gbk(c.alias), c.drop), gbk(c.expected)) << c.alias;
    }
}

// to_full_width maps each printable ASCII byte to a two-byte GBK full-width form and leaves a tab
// or a Chinese character alone. The loop checks that all 95 printable bytes from 0x20 to 0x7E
// survive the round trip.
TEST(AliasShortening, WidthConversionFollowsTheGbkFullWidthForms) {
    EXPECT_EQ(to_full_width("A z~!"), gbk("Ａ　ｚ～！"));
    EXPECT_EQ(to_half_width(gbk("Ａ　ｚ～！中")), gbk("A z~!中"));
    EXPECT_EQ(to_full_width(gbk("中\t")), gbk("中\t"));
    for (int c = 0x20; c < 0x7F; ++c) {
        const Text one(1, static_cast<char>(c));
        EXPECT_EQ(to_full_width(one).size(), 2u) << c;
        EXPECT_EQ(to_half_width(to_full_width(one)), one) << c;
    }
}

// escape_for_pattern puts a backslash before ( ) + * . [ ] and three before a slash.
// undo_pattern_escapes reverses all of these, but it leaves a lone \/ unchanged unless its second
// argument is true.
TEST(PatternEscapes, TableAndItsReverse) {
    EXPECT_EQ(escape_for_pattern("a(b)c/d+e*f.g[h]"), "a\\(b\\)c\\\\\\/d\\+e\\*f\\.g\\[h\\]");
    EXPECT_EQ(undo_pattern_escapes("a\\(b\\)c\\\\\\/d\\+e\\*f\\.g\\[h\\]"), "a(b)c/d+e*f.g[h]");
    EXPECT_EQ(undo_pattern_escapes("a\\/b"), "a\\/b");
    EXPECT_EQ(undo_pattern_escapes("a\\/b", true), "a/b");
}

// On a mall page, each name comes from the title attribute. A name equal to the catalogue's name
// for that id gets no alias, as 黑色 for 28341 and M for 28315 show. Other names get an alias, with
// &quot; written as two single quotes and &lt; as <. With drop_long_custom_names set, the 22-byte
// name is cut to its first eight characters.
TEST(SalesValues, StandardNamesGetNoAliasOthersDo) {
    const Text mall_page =
        gbk("<li data-value=\"1627207:28341\" title=\"黑色\">\n<a "
            "href=\"#\"><span>黑色</span></a>\n</li>\n"
            "<li data-value=\"1627207:3232490\" "
            "title=\"超级无敌梦幻星空紫色款\">\n<a><span>x</span></a>\n</li>\n"
            "<li data-value=\"-1:-1001\" "
            "title=\"&quot;定制&quot;款&lt;\">\n<a><span>x</span></a>\n</li>\n"
            "<li data-value=\"20509:28315\" title=\"M\">\n<a><span>M</span></a>\n</li>\n");
    ItemRecord record;
    record.is_mall = true;
    Options options;
    collect_sales_values(record, mall_page, dress_catalogue(), options);
    EXPECT_EQ(record.sales_value_ids, "1627207:28341;1627207:3232490;-1:-1001;20509:28315;");
    EXPECT_EQ(record.property_aliases,
              gbk("1627207:3232490:超级无敌梦幻星空紫色款;-1:-1001:''定制''款<;"));

    ItemRecord shortened;
    shortened.is_mall = true;
    options.drop_long_custom_names = true;
    collect_sales_values(shortened, mall_page, dress_catalogue(), options);
    EXPECT_EQ(shortened.property_aliases,
              gbk("1627207:3232490:超级无敌梦幻星空;-1:-1001:''定制''款<;"));
}

// In the marketplace form, the name is read from the span inside the link instead. 酒红色 differs
// from the catalogue's 红色 for 28320, so it becomes an alias even though the id is standard.
TEST(SalesValues, MarketplacePageForm) {
    const Text page = gbk(
        "<li data-value=\"1627207:28320\" class=\"J_SKU\">\n"
        "<a href=\"javascript:;\" style=\"background:url(//img/c0_30x30.jpg) center no-repeat;\">\n"
        "    <span>酒红色</span>\n</a>\n</li>\n"
        "<li data-value=\"20509:28315\" class=\"J_SKU\">\n<a href=\"javascript:;\">\n"
        "    <span>M</span>\n</a>\n</li>\n");
    ItemRecord record;
    collect_sales_values(record, page, dress_catalogue(), Options{});
    EXPECT_EQ(record.sales_value_ids, "1627207:28320;20509:28315;");
    EXPECT_EQ(record.property_aliases, gbk("1627207:28320:酒红色;"));
}

// A 3000-character catalogue name and a title with nested + quantifiers give a search that can run
// away. The test expects that search to count as not found, so the page name becomes the alias
// unchanged.
TEST(SalesValues, PageNameThatMakesARunawayPatternCountsAsNotFound) {
    std::string catalogue = "{\"name_alias\":\"" + std::string(3000, 'x') + "\",\"pid\":1}";
    const Text page = "<li data-value=\"1:2\" title=\"(x+x+)+y\">\n";
    ItemRecord record;
    record.is_mall = true;
    collect_sales_values(record, page, catalogue, Options{});
    EXPECT_EQ(record.property_aliases, "1:2:(x+x+)+y;");
}

// 重量(g) is not a catalogue property, but 500g is found as a 净含量 value, so the pair takes 净含量's
// ids. Every value is found here, so nothing is drawn and input_pids stays empty.
TEST(PropertyConversion, CatalogueValuesBecomeIds) {
    CountingDraw draw;
    const Converted c = convert("材质:棉;重量(g):500g;适用床尺寸:1.5m/1.8m;出版社名称:青岚出版社;",
                                dress_catalogue(), draw);
    EXPECT_EQ(c.pairs, "20021:105255;6667823:3279102;122216507:3320101;2043191:3320001;");
    EXPECT_EQ(c.record.properties,
              "1627207:28320;20021:105255;6667823:3279102;122216507:3320101;2043191:3320001;");
    EXPECT_EQ(c.record.input_pids, "");
    EXPECT_TRUE(draw.ranges.empty());
}

// Only 材质:棉 is added to the preset sales value. The colour and size pairs are left out whether the
// catalogue knows their values or not.
TEST(PropertyConversion, SalesPropertyPairsNeverReachTheProperties) {
    CountingDraw draw;
    const Converted c =
        convert("颜色分类:红色;颜色:黑;尺码:M;尺码:XXL;材质:棉;", dress_catalogue(), draw);
    EXPECT_EQ(c.record.properties, "1627207:28320;20021:105255;");
}

// 品牌 is found and gives 20000:3271001. 系列 has no property, so its name and value are stored
// against pid 20000, joined to the brand value with semicolons.
TEST(PropertyConversion, BrandInTheCatalogueThenAModelThatIsNot) {
    CountingDraw draw;
    const Converted c = convert("品牌:青岚;系列:云眠3;", dress_catalogue(), draw);
    EXPECT_EQ(c.record.properties, "1627207:28320;20000:3271001;");
    EXPECT_EQ(c.record.input_pids, "20000,");
    EXPECT_EQ(c.record.input_values, gbk("青岚;系列;云眠3,"));
}

// An unknown brand keeps pid 20000 but gets value 573570674, and 风格 draws 99912345 with the same
// value. input_pids and input_values list entries in reverse order of the pairs, each followed by
// a comma. So 风格's entry comes before the brand's.
TEST(PropertyConversion, BrandValueOutsideTheCatalogueThenAModel) {
    CountingDraw draw;
    const Converted c = convert("品牌:星河;系列:Nova 9;风格:简约;", dress_catalogue(), draw);
    EXPECT_EQ(c.record.properties, "1627207:28320;20000:573570674;99912345:573570674;");
    EXPECT_EQ(c.record.input_pids, "99912345,20000,");
    EXPECT_EQ(c.record.input_values, gbk("简约,星河;系列;Nova 9,"));
}

// 货号 is an input property in the catalogue and keeps 13021751. 风格 and 图案 have no property and draw
// 99912345 and 99912346 in turn. The first draw asks for the range 99900000 to 99999999.
TEST(PropertyConversion, UserInputValuesKeepTheirPropertyOrDrawAnId) {
    CountingDraw draw;
    const Converted c = convert("货号:QL-1;风格:简约;图案:纯色;", dress_catalogue(), draw);
    EXPECT_EQ(c.pairs, "13021751:573570674;99912345:573570674;99912346:573570674;");
    EXPECT_EQ(c.record.input_pids, "99912346,99912345,13021751,");
    EXPECT_EQ(c.record.input_values, gbk("纯色,简约,QL-1,"));
    ASSERT_EQ(draw.ranges.size(), 2u);
    EXPECT_EQ(draw.ranges[0], (std::pair<std::int64_t, std::int64_t>(99900000, 99999999)));
}

// The converted 品牌 value decides which 型号 child is searched. 云裳 is 3271002, so it leads to pid
// 30002 and vid 4002.
TEST(PropertyConversion, ChildPropertyFollowsItsParentsValue) {
    CountingDraw draw;
    // X1 exists under both models: the one of the converted brand's value is taken.
    EXPECT_EQ(convert("品牌:云裳;型号:X1;", dress_catalogue(), draw).pairs,
              "20000:3271002;30002:4002;");
    EXPECT_EQ(convert("品牌:青岚;型号:X1;", dress_catalogue(), draw).pairs,
              "20000:3271001;30001:4001;");
}

// Of the two 书名 properties, the one without a parent is taken. Because it is an input property,
// the title is stored as its input value and no id is drawn.
TEST(PropertyConversion, BookTitleTakesTheFirstOfItsProperties) {
    CountingDraw draw;
    const Converted c = convert("书名:山海经;", dress_catalogue(), draw);
    EXPECT_EQ(c.pairs, "2043183:573570674;");
    EXPECT_EQ(c.record.input_pids, "2043183,");
    EXPECT_EQ(c.record.input_values, gbk("山海经,"));
}

// 流行色 is not a catalogue property, but 星空紫 appears on the page as 1627207:3232490. The pair
// therefore takes those ids and the page name becomes its alias. Both page forms give the same
// result.
TEST(PropertyConversion, ValueShownOnThePageIsASalesValueWithAnAlias) {
    const Text mall_page = gbk("<li data-value=\"1627207:3232490\" title=\"星空紫\">\n");
    CountingDraw draw;
    const Converted mall = convert("流行色:星空紫;", dress_catalogue(), draw, mall_page, true);
    EXPECT_EQ(mall.pairs, "1627207:3232490;");
    EXPECT_EQ(mall.record.property_aliases, gbk("1627207:3232490:星空紫;"));

    const Text market_page =
        gbk("<li data-value=\"1627207:3232490\" class=\"J_SKU\">\n<a href=\"javascript:;\">\n"
            "    <span>星空紫</span>\n</a>\n</li>\n");
    const Converted market = convert("流行色:星空紫;", dress_catalogue(), draw, market_page, false);
    EXPECT_EQ(market.pairs, "1627207:3232490;");
    EXPECT_EQ(market.record.property_aliases, gbk("1627207:3232490:星空紫;"));
}

// Names and values full of pattern characters are escaped for the search and restored verbatim in
// input_values, slash included. Neither pair is found, so both draw ids.
TEST(PropertyConversion, EscapedCharactersAreUndoneInTheInputValues) {
    CountingDraw draw;
    const Converted c = convert("规格(cm):1/2 [大]+*.;备注:a<b>\"c\";", dress_catalogue(), draw);
    EXPECT_EQ(c.record.input_values, gbk("a<b>\"c\",1/2 [大]+*.,"));
    EXPECT_EQ(c.pairs, "99912345:573570674;99912346:573570674;");
}

// With an empty catalogue, the brand itself draws 99912345 and 材质 draws 99912346. The model still
// goes under pid 20000 and adds no pair of its own.
TEST(PropertyConversion, UnusableCatalogueMakesEveryValueUserInput) {
    CountingDraw draw;
    const Converted c = convert("品牌:青岚;系列:云眠;材质:棉;", "", draw);
    EXPECT_EQ(c.pairs, "99912345:573570674;99912346:573570674;");
    EXPECT_EQ(c.record.input_pids, "99912346,20000,99912345,");
    // The model attaches to the brand text, which stays empty.
    EXPECT_EQ(c.record.input_values, gbk("棉,;系列;云眠,青岚,"));
}

// { } ? | ^ and $ are not in the escape table. The test expects the whole pair to count as not
// found, draw one id and keep its value unchanged.
TEST(PropertyConversion, PatternCharactersOutsideTheTableCountAsNotFound) {
    CountingDraw draw;
    const Converted c = convert("尺寸{1,2}?:a|b^$;", dress_catalogue(), draw);
    EXPECT_EQ(c.pairs, "99912345:573570674;");
    EXPECT_EQ(c.record.input_values, "a|b^$,");
}

// With default options, nothing changes. remove_sales_properties clears only sku_combination, so
// properties and aliases keep the sales ids. Aliases are cleared only by remove_property_aliases.
TEST(PhaseOneOptions, RemovedSalesPropertiesKeepTheirIdsInTheProperties) {
    ItemRecord record;
    record.sku_combination = "10:1::1627207:28320;";
    record.properties = "1627207:28320;20021:105255;";
    record.property_aliases = "1627207:28320:x;";
    Options options;
    apply_phase_one_options(record, options);
    EXPECT_EQ(record.sku_combination, "10:1::1627207:28320;");
    options.remove_sales_properties = true;
    apply_phase_one_options(record, options);
    EXPECT_EQ(record.sku_combination, "");
    EXPECT_EQ(record.properties, "1627207:28320;20021:105255;");
    EXPECT_EQ(record.property_aliases, "1627207:28320:x;");
    options.remove_property_aliases = true;
    apply_phase_one_options(record, options);
    EXPECT_EQ(record.property_aliases, "");
}

// Three custom colours with the standard 28341 between them, one custom size 9999 and one
// non-sales pair. The SKU combinations and picture entries refer to the custom ids, so a mapping
// has to rewrite them too.
ItemRecord custom_record() {
    ItemRecord r;
    r.property_aliases =
        gbk("1627207:3232490:星空紫;1627207:28341:曜石黑;1627207:3232491:薄荷绿;20509:9999:特大;");
    r.properties = "1627207:3232490;1627207:28341;1627207:3232491;20509:9999;20000:3271001;";
    r.sku_combination = "10:1::1627207:3232490;20509:9999;11:2::1627207:3232491;20509:9999;";
    r.picture_entries = "abc:2:0:1627207:3232490|;def:2:0:1627207:3232491|;";
    return r;
}

TEST(CustomToStandard, CustomColoursAndSizesTakeTheStandardValues) {
    Options options;
    options.mall_custom_to_standard = true;
    ItemRecord r = custom_record();
    map_custom_sales_values(r, dress_catalogue(), options);
    // Match i takes standard value i: the first custom colour the first standard colour,
    // the third the third (28341 is standard and stays).
    EXPECT_EQ(
        r.property_aliases,
        gbk("1627207:28320:星空紫;1627207:28341:曜石黑;1627207:28332:薄荷绿;20509:28314:特大;"));
    // The size 9999 takes 28314, the first standard size. The brand pair is not a sales value and
    // is left as it was.
    EXPECT_EQ(r.properties, "1627207:28320;1627207:28341;1627207:28332;20509:28314;20000:3271001;");
    EXPECT_EQ(r.sku_combination,
              "10:1::1627207:28320;20509:28314;11:2::1627207:28332;20509:28314;");
    EXPECT_EQ(r.picture_entries, "abc:2:0:1627207:28320|;def:2:0:1627207:28332|;");
}

TEST(CustomToStandard, SurplusAliasesGetAnEmptyValueId) {
    Options options;
    options.mall_custom_to_standard = true;
    ItemRecord r = custom_record();
    map_custom_sales_values(r, dress_catalogue(false, true), options);
    // Only one standard colour: the second and third custom values lose their value ids.
    EXPECT_EQ(r.properties, "1627207:28320;1627207;1627207;20509:28314;20000:3271001;");
    // A custom value that finds no standard value is left as its bare pid with no colon, in both
    // properties and picture entries.
    EXPECT_EQ(r.picture_entries, "abc:2:0:1627207:28320|;def:2:0:1627207|;");
}

TEST(CustomToStandard, InputColoursAndTheOptionOffLeaveColoursAlone) {
    Options options;
    options.mall_custom_to_standard = true;
    ItemRecord r = custom_record();
    // When the colour property is marked as input, the colours keep their custom ids but the size
    // is still mapped. With the option off, the whole record stays equal to a fresh copy.
    map_custom_sales_values(r, dress_catalogue(true), options);
    EXPECT_EQ(r.properties,
              "1627207:3232490;1627207:28341;1627207:3232491;20509:28314;20000:3271001;");

    ItemRecord untouched = custom_record();
    map_custom_sales_values(untouched, dress_catalogue(), Options{});
    EXPECT_EQ(untouched, custom_record());
}

// &quot; becomes two single quotes and &lt; and &gt; become < and >, in both aliases and input
// values.
TEST(AliasCleanUp, EntitiesOfAliasesAndInputValues) {
    ItemRecord r;
    r.property_aliases = "1:2:&quot;a&quot;&lt;b&gt;;";
    r.input_values = "&quot;x&gt;&lt;,";
    clean_up_aliases(r);
    EXPECT_EQ(r.property_aliases, "1:2:''a''<b>;");
    EXPECT_EQ(r.input_values, "''x><,");
}

}  // namespace
}  // namespace shelf
