/*
 * Checks how one item's fields are pulled out of the raw page source and the two side replies (SKU
 * info and detail), field by field and then as a whole through apply_item_basics. Mall items and
 * marketplace items take different paths. Mall items read title, price, stock, region and SKUs
 * from the page source alone. Marketplace items take SKU prices from the page, and stocks and
 * location from the SKU-info reply. Food items come from the property pairs, whose production
 * dates are shifted into stock dates.
 */
#include "engine/stages/item_basics.h"

#include <gtest/gtest.h>

#include "engine/stages/item_texts.h"
#include "tests/engine_stages/item_stage_support.h"

namespace shelf {
namespace {

using testing::gbk;

// The length argument keeps the embedded NULs inside the string, and each of them turns into a
// space. The mall marker is matched case-sensitively, and a mall-style title by itself does not
// make the source a mall source.
TEST(ItemSource, NulBytesBecomeSpacesAndTheMallMarkerIsExact) {
    EXPECT_EQ(item_source_text(std::string("a\0b\0", 4)), "a b ");
    EXPECT_TRUE(is_mall_source(gbk("<a>天猫Tmall</a>")));
    EXPECT_FALSE(is_mall_source(gbk("<a>天猫TMALL</a>")));
    EXPECT_FALSE(is_mall_source(gbk("<title>x-tmall.com天猫</title>")));
}

// The page-title suffix is cut off, and &quot; becomes two quote characters. The listed entities
// are decoded, while &amp; and &nbsp; stay encoded.
TEST(ItemTitle, DecodesOnlyTheListedEntitiesInOrder) {
    EXPECT_EQ(extract_title(gbk("<title>Say &quot;Hi&quot; &amp; &lt;新品&gt;&middot;A&mdash;B"
                                "&rsquo;s&lsquo;&apos;&nbsp;-淘宝网</title>")),
              gbk("Say \"\"Hi\"\" &amp; <新品>·A—B’s‘'&nbsp;"));
    EXPECT_EQ(decode_title_entities("&lt;&lt;&quot;"), "<<\"\"");
}

// With 4998 spaces, the quote is the 4999th byte and "t" is the 5000th. With one space fewer, the
// marker starts too early and is not found. The search ignores case, as the "TITLE" row shows. A
// page title with the marketplace suffix wins over the JSON title, whereas with the mall suffix
// the JSON title is used.
TEST(ItemTitle, JsonTitleIsSearchedFromByte5000) {
    // The marker is title":" : after this padding and a quote its "t" is byte 5000.
    const std::string pad_to_5000(4998, ' ');
    struct Case {
        std::string source;
        Text title;
    };
    const Case cases[] = {
        {pad_to_5000 + "\"title\":\"late\"", "late"},
        {pad_to_5000.substr(1) + "\"title\":\"early\"", ""},
        {"\"title\":\"early\"" + std::string(6000, ' '), ""},
        {"\"title\":\"short\"", ""},
        {"\"title\":\"early\"" + std::string(6000, ' ') + "\"TITLE\":\"second\"", "second"},
        {gbk("<title>page-淘宝网</title>") + pad_to_5000 + "\"title\":\"json\"", "page"},
        {gbk("<title>page-tmall.com天猫</title>") + pad_to_5000 + "\"title\":\"json\"", "json"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_title(c.source), c.title) << c.source.substr(0, 40);
    }
}

// The number after "item%5f" (either case of "f" and of "ITEM") runs up to '&'. When both forms
// are present, the link marker is used before data-catid, so the result is 9.
TEST(ItemCategory, LinkMarkerFirstThenTheAttribute) {
    EXPECT_EQ(extract_category_id("<a href=\"//l/browse/item%5f50010850&amp;from=x\">"),
              "50010850");
    EXPECT_EQ(extract_category_id("<a href=\"//l/ITEM%5F77&\">"), "77");
    EXPECT_EQ(extract_category_id("<body data-catid=\"1512\">"), "1512");
    EXPECT_EQ(extract_category_id("item%5f9& data-catid=\"1512\""), "9");
    EXPECT_EQ(extract_category_id("nothing"), "");
}

// There are two entries, and the second carries a custom pair (-1:-1001).
const char* const MALL_SKU_MAP =
    R"js("valItemInfo":{"skuMap":{";1627207:28341;20509:28316;":{"price":"399.00","priceCent":39900,"skuId":"1","stock":7},";-1:-1001;20509:28316;":{"price":"459.00","priceCent":45900,"skuId":"2","stock":1}}})js";

// Each entry is written as price:stock::path with the path's trailing semicolon kept. The entries
// come out last first, and the custom pair is dropped from the second path.
TEST(MallSkus, EntriesAreReversedAndCustomPairsRemoved) {
    EXPECT_EQ(mall_sku_combination(MALL_SKU_MAP),
              "459.00:1::20509:28316;399.00:7::1627207:28341;20509:28316;");
    EXPECT_EQ(mall_sku_combination("no map"), "");
}

// This is the spaced layout, with spaces around the colons and the stock quoted as a string.
const char* const MARKET_SKU_MAP =
    "        \"skuMap\" : {\n"
    "\";1627207:28320;20509:28315;\": {\"skuId\" : \"11\",\"oversold\": \"false\", \"price\" : "
    "\"128.00\", \"stock\" : \"3\"},\n"
    "\";-1:-1002;20509:28315;\": {\"skuId\" : \"12\",\"oversold\": \"false\", \"price\" : "
    "\"138.00\", \"stock\" : \"4\"}\n"
    "        }\n";

// This compact layout has no stock field, and the test expects the same paths and prices as the
// spaced one.
const char* const MARKET_COMPACT_SKU_MAP =
    R"js("skuMap":{";1627207:28320;20509:28315;":{"price":"128.00","skuId":"11","stockStatus":1},";-1:-1002;20509:28315;":{"price":"138.00","skuId":"12","stockStatus":1}})js";

// Builds a SKU-info reply with CRLF line ends. Its sendCity is "黑龙江哈尔滨", its total dynStock is
// "7", and it holds per-path stocks of 3 and 4.
std::string sku_info_reply() {
    const std::string pad44(44, ' ');
    const std::string pad16(16, ' ');
    return "{\"deliveryFee\":{\"data\":{\"sendCity\":\"" + gbk("黑龙江哈尔滨") +
           "\",\"serviceInfo\":{}}},\r\n\"dynStock\":{\r\n        \"stock\":        \"7\",\r\n"
           "        \"sku\":{\r\n"
           "\";1627207:28320;20509:28315;\":{\r\n" +
           pad44 + "\"oversold\":\"false\",\r\n" + pad16 +
           "\"stock\": \"3\"\r\n            },\r\n"
           "\";-1:-1002;20509:28315;\":{\r\n" +
           pad44 + "\"oversold\":\"false\",\r\n" + pad16 +
           "\"stock\": \"4\"\r\n            }\r\n        }\r\n    }\r\n}}";
}

// Paths come back without their leading and trailing semicolons, in page order, each paired with
// its price.
TEST(MarketSkus, BothPageFormsGiveThePathsAndPrices) {
    const std::vector<MarketSku> expected = {{"1627207:28320;20509:28315", "128.00"},
                                             {"-1:-1002;20509:28315", "138.00"}};
    EXPECT_EQ(market_skus(MARKET_SKU_MAP), expected);
    EXPECT_EQ(market_skus(MARKET_COMPACT_SKU_MAP), expected);
    EXPECT_TRUE(market_skus("nothing").empty());
}

// Stocks are matched by path, so 138.00 gets 4 and 128.00 gets 3. The order is reversed as in the
// mall combination, but the -1 pair is kept here. With no markers in the reply, the stock field
// stays empty, giving "138.00:::".
TEST(MarketSkus, StocksComeFromTheSkuInfoReplyAndNegativePairsStay) {
    const auto skus = market_skus(MARKET_SKU_MAP);
    EXPECT_EQ(market_sku_combination(skus, sku_info_reply()),
              "138.00:4::-1:-1002;20509:28315;128.00:3::1627207:28320;20509:28315;");
    // A reply without the markers (a time-out text, say) leaves the stocks empty.
    EXPECT_EQ(market_sku_combination(skus, "timed out"),
              "138.00:::-1:-1002;20509:28315;128.00:::1627207:28320;20509:28315;");
}

// Both the double-quoted wholeSibUrl and the single-quoted sibUrl forms are accepted, and the
// protocol-relative address becomes https. Each header ends in CRLF, and the Referer is built from
// the item host and the item id.
TEST(MarketSkus, SkuInfoAddressAndHeaders) {
    EXPECT_EQ(
        sku_info_address("\"wholeSibUrl\":\"//sku.test/json/sib.htm?itemId=5&p=1\",", "sku.test"),
        "https://sku.test/json/sib.htm?itemId=5&p=1");
    EXPECT_EQ(sku_info_address("sibUrl : '//sku.test/json/sib.htm?itemId=5&p=1',", "sku.test"),
              "https://sku.test/json/sib.htm?itemId=5&p=1");
    EXPECT_EQ(sku_info_headers("sku.test", "item.test", "42"),
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Referer: https://item.test/item.htm?id=42\r\n"
              "User-Agent: Mozilla/4.0\r\n"
              "Host: sku.test\r\n"
              "Pragma: no-cache\r\n");
}

// Three-character provinces (黑龙江, 内蒙古) split after their third character and two-character ones
// after their second. "上海" alone gives the same text for state and city.
TEST(ItemLocation, ProvinceAndCitySplit) {
    struct Case {
        const char* location;
        const char* state;
        const char* city;
    };
    const Case cases[] = {
        {"黑龙江哈尔滨", "黑龙江", "哈尔滨"}, {"内蒙古呼和浩特", "内蒙古", "呼和浩特"},
        {"浙江杭州", "浙江", "杭州"},         {"上海", "上海", "上海"},
        {"北京朝阳", "北京", "朝阳"},         {"", "", ""},
    };
    for (const Case& c : cases) {
        Text state, city;
        split_location(gbk(c.location), state, city);
        EXPECT_EQ(state, gbk(c.state)) << c.location;
        EXPECT_EQ(city, gbk(c.city)) << c.location;
    }
    // The city is cut to 100 bytes, never inside a character.
    Text state, city;
    // After "浙江", the 120 ASCII bytes are cut to 100.
    split_location(gbk("浙江") + std::string(120, 'x'), state, city);
    EXPECT_EQ(city, std::string(100, 'x'));
    Text cities;
    for (int k = 0; k < 30; ++k) cities += gbk("杭州");
    // The city is "x" plus 60 two-byte characters, 121 bytes in all. The 100-byte cut would fall
    // inside a character, so it keeps 1 + 49×2 = 99 bytes.
    split_location(gbk("浙江") + "x" + cities, state, city);
    EXPECT_EQ(city.size(), 99u);
}

// Each comma-separated value piece becomes its own name:value; pair. A double comma leaves one
// comma on the first piece ("居家,"), and a semicolon inside a value becomes "//". The JSON-escaped
// quote in the size value comes out as a single plain quote.
TEST(DetailProperties, PairsSplitAtCommasWithTheDoubleCommaRule) {
    const Text reply = gbk(
        R"js({"data":{"itemInfoModel":{},"props":[{"name":"品牌","value":"青岚"},{"name":"适用场景","value":"居家,,办公;出行"},{"name":"季节","value":"春季,夏季"},{"name":"尺寸","value":"15.6\" 宽"}],"descInfo":{"x":1}}})js");
    EXPECT_EQ(
        detail_property_pairs(reply),
        gbk("品牌:青岚;适用场景:居家,;适用场景:办公//出行;季节:春季;季节:夏季;尺寸:15.6\" 宽;"));
    EXPECT_EQ(detail_property_pairs("{\"props\":[]}"), "");
}

// The factory address holds an ASCII comma, and the last pair is not a food field.
const char* const FOOD_PAIRS =
    "品牌:青岚;厂名:青岚食品厂;厂址:呼和,浩特;厂家联系方式:0471;配料表:核桃;储藏方法:常温;"
    "保质期:365;食品添加剂:无;生产许可证编号:SC1;产品标准号:GB/T1;水果种类:苹果;";

// The params come out sorted by key, and the ASCII comma in the factory address becomes a
// full-width comma. supplier repeats the factory name. The stock dates run from the end date plus
// one day (2015-12-29) to the end date plus eight (2016-01-05). Food pairs leave remaining_pairs,
// while the fruit-type pair stays there.
TEST(FoodFields, ParamsWithTheDateBlockAndThePairsRemoved) {
    const FoodFields food = food_fields(gbk(FOOD_PAIRS), {"2015-03-07", "2015-12-28"});
    EXPECT_EQ(food.food_params,
              gbk("contact:0471;design_code:GB/T1;factory:青岚食品厂;factory_site:呼和，浩特;"
                  "food_additive:无;mix:核桃;period:365;plan_storage:常温;prd_license_no:SC1;"
                  "product_date_end:2015-12-28;product_date_start:2015-03-07;"
                  "stock_date_end:2016-01-05;stock_date_start:2015-12-29;supplier:青岚食品厂;"));
    EXPECT_EQ(food.remaining_pairs, gbk("品牌:青岚;水果种类:苹果;"));
}

// Without an end date, the start fields are also left empty even though a start date was given.
TEST(FoodFields, WithoutAnEndDateTheFixedBlockLeavesTwoSemicolons) {
    const FoodFields food = food_fields(gbk(FOOD_PAIRS), {"2015-03-07", ""});
    EXPECT_NE(food.food_params.find(
                  gbk("product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;;"
                      "supplier:青岚食品厂;")),
              Text::npos);
}

// A factory name and a shelf life alone do not mark an item as food. The fruit-type pair does,
// even with no dates.
TEST(FoodFields, OnlyFoodMarkersMakeAFoodItem) {
    const Text pairs = gbk("品牌:青岚;厂名:某厂;保质期:365;");
    const FoodFields food = food_fields(pairs, {"2015-03-07", "2015-12-28"});
    EXPECT_EQ(food.food_params, "");
    EXPECT_EQ(food.remaining_pairs, pairs);
    EXPECT_NE(food_fields(gbk("水果种类:苹果;"), {}).food_params, "");
}

// The mall layout spreads the dates over CRLF and tab runs, while the market layout has them on
// one line. Reading the market layout with the mall flag loses the end date.
TEST(FoodFields, ProductionDatesByBranch) {
    const std::string tabs10(10, '\t');
    const Text mall = gbk("<div>生产日期: \r\n" + tabs10 + "    2015-03-07 " + tabs10 +
                          "     至 2015-12-28" + std::string(9, '\t') + "</div>");
    const ProductionDates m = production_dates(mall, true);
    EXPECT_EQ(m.start, "2015-03-07");
    EXPECT_EQ(m.end, "2015-12-28");

    const Text market = gbk("<div>生产日期: 2015-01-02 至 2015-04-05\n" + std::string(20, ' ') +
                            "\n" + std::string(16, ' ') + "\n" + std::string(16, ' ') + "</div>");
    const ProductionDates k = production_dates(market, false);
    EXPECT_EQ(k.start, "2015-01-02");
    EXPECT_EQ(k.end, "2015-04-05");
    EXPECT_EQ(production_dates(market, true).end, "");
}

// 2015-12-28 plus 8 crosses into 2016, and 2016-02-28 plus 1 is the leap day. Slash and
// Chinese-unit inputs come out zero-padded with dashes. An impossible day, a non-date or an empty
// text each give an empty result.
TEST(FoodFields, DatesAreShiftedAcrossMonthsAndYears) {
    EXPECT_EQ(shifted_date_text("2015-12-28", 8), "2016-01-05");
    EXPECT_EQ(shifted_date_text("2016-02-28", 1), "2016-02-29");
    EXPECT_EQ(shifted_date_text("2015/3/7", 0), "2015-03-07");
    EXPECT_EQ(shifted_date_text(gbk("2015年3月7日"), 1), "2015-03-08");
    EXPECT_EQ(shifted_date_text("2015-02-30", 0), "");
    EXPECT_EQ(shifted_date_text("soon", 0), "");
    EXPECT_EQ(shifted_date_text("", 1), "");
}

// The title comes from the page title, the price from the current_price input, and the quantity
// from the reply's total dynStock. The location comes from sendCity. The stale input_pids is
// cleared, and the source is kept in the work.
TEST(ItemBasics, MarketplaceFieldsFromTheThreeReplies) {
    ItemWork work;
    work.record.item_id = "5";
    work.record.input_pids = "stale";
    BasicsReplies replies;
    replies.item_source = gbk("<title>连衣裙-淘宝网</title><body data-catid=\"50010850\">"
                              "<input name=\"current_price\" value= \"128.00\"/>") +
                          MARKET_SKU_MAP;
    replies.sku_info_reply = sku_info_reply();
    replies.detail_reply = gbk(R"js({"props":[{"name":"品牌","value":"青岚"}],"descInfo":{}})js");
    apply_item_basics(work, replies);
    const ItemRecord& r = work.record;
    EXPECT_FALSE(r.is_mall);
    EXPECT_EQ(r.title, gbk("连衣裙"));
    EXPECT_EQ(r.category_id, "50010850");
    EXPECT_EQ(r.price, "128.00");
    EXPECT_EQ(r.quantity, "7");
    EXPECT_EQ(r.location_state, gbk("黑龙江"));
    EXPECT_EQ(r.location_city, gbk("哈尔滨"));
    EXPECT_EQ(r.sku_combination,
              "138.00:4::-1:-1002;20509:28315;128.00:3::1627207:28320;20509:28315;");
    EXPECT_EQ(r.input_pids, "");
    EXPECT_EQ(r.food_params, "");
    EXPECT_EQ(work.property_pairs, gbk("品牌:青岚;"));
    EXPECT_EQ(work.item_source, replies.item_source);

    // The other location form of the reply.
    replies.sku_info_reply = "{location:'" + gbk("上海") + "'}";
    apply_item_basics(work, replies);
    EXPECT_EQ(work.record.location_state, gbk("上海"));
    EXPECT_EQ(work.record.location_city, gbk("上海"));
}

// The mall title "Silk" lies past the 5000-byte padding, in the itemDO JSON. Price and quantity
// come from itemDO and the location from the region input.
TEST(ItemBasics, MallFieldsComeFromTheSourceAlone) {
    ItemWork work;
    BasicsReplies replies;
    replies.item_source = gbk("<title>x-tmall.com天猫</title><a>天猫Tmall</a>"
                              "<input name=\"region\" value=\"内蒙古呼和浩特\" />") +
                          std::string(5000, ' ') +
                          R"js("itemDO":{"quantity":8,"reservePrice":"399.00","title":"Silk"},)js" +
                          MALL_SKU_MAP;
    replies.sku_info_reply = sku_info_reply();  // not read for mall items
    apply_item_basics(work, replies);
    const ItemRecord& r = work.record;
    EXPECT_TRUE(r.is_mall);
    EXPECT_EQ(r.title, "Silk");
    EXPECT_EQ(r.price, "399.00");
    EXPECT_EQ(r.quantity, "8");
    EXPECT_EQ(r.location_state, gbk("内蒙古"));
    EXPECT_EQ(r.location_city, gbk("呼和浩特"));
    EXPECT_EQ(r.sku_combination, "459.00:1::20509:28316;399.00:7::1627207:28341;20509:28316;");
}

// Unlike the description line, this one has a single space after the count, and its success word
// order is "获取成功".
TEST(ItemBasics, ProgressLinesAreExact) {
    testing::FakeStageContext context;
    context.worker_ = 3;
    context.item_ = 7;
    context.total_ = 12;
    EXPECT_EQ(basics_line(context, false),
              gbk("2015年11月18日17时线程：3  开始获取 第：7/12 个宝贝   基本信息！\r\n"));
    EXPECT_EQ(basics_line(context, true),
              gbk("2015年11月18日17时线程：3  获取成功 第：7/12 个宝贝   基本信息！\r\n"));
}

}  // namespace
}  // namespace shelf
