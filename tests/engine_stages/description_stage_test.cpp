// The description stage's extraction and normalisation, on texts as the interfaces return
// them.

#include "engine/stages/description_stage.h"

#include <gtest/gtest.h>

#include "tests/engine_stages/picture_test_support.h"

namespace shelf {
namespace {

using testing::gbk_of;

// One row of the normalisation table: the name is streamed on failure so the failing row can be
// told apart, and raw and normalised are compared whole.
struct NormaliseCase {
    std::string name;
    std::string raw;
    std::string normalised;
};

// In the expected texts every attribute quote comes out doubled, and a protocol-relative or https
// address is rewritten to http. The "_.webp" suffix is dropped so that "a.jpg_.webp" ends as
// "a.jpg". Quotes in plain text are doubled too, while an apostrophe is left as it is.
TEST(NormaliseDescription, LeavesPictureAddressesInTheHttpForm) {
    const NormaliseCase cases[] = {
        {"protocol-relative webp picture", "<img src=\"//host/a.jpg_.webp\">",
         "<img src=\"\"http://host/a.jpg\"\">"},
        {"https made http", "<IMG src=\"https://host/b.jpg\" />",
         "<IMG src=\"\"http://host/b.jpg\"\" />"},
        {"background attribute", "<td background=\"//host/bg.jpg\">",
         "<td background=\"\"http://host/bg.jpg\"\">"},
        // Quotes are doubled before backslashes go: the escaped quote ends as two quotes.
        {"escaped quote of a script string", "<p>15.6\\\" wide</p>", "<p>15.6\"\" wide</p>"},
        {"plain text stays", "<p>a'b</p>", "<p>a'b</p>"},
        {"empty", "", ""},
    };
    for (const NormaliseCase& c : cases)
        EXPECT_EQ(normalise_description(c.raw), c.normalised) << c.name;
}

TEST(WirelessDescription, JoinsPagesAndWritesPicturesAsImgElements) {
    EXPECT_EQ(
        wireless_description_of(
            "{\"data\":{\"pages\":[\"<img size=750x1000>//h/p.jpg</img>\",\"<txt>x</txt>\"]}}"),
        "<wapDesc><img>http://h/p.jpg</img><txt>x</txt></wapDesc>");
    // Only the protocol-relative form loses its size; "https://" is then made "http://".
    EXPECT_EQ(wireless_description_of("{\"pages\":[\"<img size=1x1>https://h/q.jpg</img>\"]}"),
              "<wapDesc><img size=1x1>http://h/q.jpg</img></wapDesc>");
    // Unlike normalise_description, a JSON-escaped quote keeps its backslash here and only the
    // quote is doubled, so \"hi\" becomes \""hi\"".
    EXPECT_EQ(wireless_description_of("{\"pages\":[\"<txt>say \\\"hi\\\"</txt>\"]}"),
              "<wapDesc><txt>say \\\"\"hi\\\"\"</txt></wapDesc>");
    // A reply without pages (or no reply at all): the two tags alone.
    EXPECT_EQ(wireless_description_of(""), "<wapDesc></wapDesc>");
    EXPECT_EQ(wireless_description_of("{\"pages\":[]}"), "<wapDesc></wapDesc>");
}

// Subtitles are trimmed of tabs, spaces and the full-width space on both sides, while inner spaces
// stay. A page without the market subtitle class gives an empty result.
TEST(DescriptionSources, SubtitlesAndDescriptionsBetweenTheirMarkers) {
    EXPECT_EQ(mall_subtitle(gbk_of("<h1>t</h1>\n<p>\t\t\t  年货 礼盒\t\t</p>")),
              gbk_of("年货 礼盒"));
    EXPECT_EQ(market_subtitle(gbk_of("<p class=\"tb-subtitle\">　防水 耐磨 </p>")),
              gbk_of("防水 耐磨"));
    EXPECT_EQ(market_subtitle("<p>no selling point</p>"), "");

    // The protocol-relative descUrl value gets "http:" put in front, and the query string is kept.
    EXPECT_EQ(mall_description_address("{\"descUrl\":\"//desc.example/i7/1/desc.htm?var=desc\",}"),
              "http://desc.example/i7/1/desc.htm?var=desc");
    // No address on the page: the bare scheme, which no request reaches.
    EXPECT_EQ(mall_description_address("<html></html>"), "http:");
    EXPECT_EQ(market_description_address("m.example", "42"),
              "http://m.example/cache/wdesc/5.0?id=42");
    EXPECT_EQ(mobile_description_address("m.example", "42"),
              "http://m.example/cache/mdesc/5.0?id=42");

    // The mall and market descriptions are the text between the single quotes that follow their
    // markers. A market script without tfsContent gives an empty text.
    EXPECT_EQ(mall_description_of("var desc='<p>d</p>';"), "<p>d</p>");
    EXPECT_EQ(
        market_description_of("var data = {itemId:\"1\", tfsContent : '<p>d</p>', hasDesc:true};"),
        "<p>d</p>");
    EXPECT_EQ(market_description_of("var data = {itemId:\"1\"};"), "");
}

// The worker number, the item number and the total fill the line, which is compared as GBK and
// ends in CRLF. The two calls differ only in the start or success word, and this line has two
// spaces after the count.
TEST(DescriptionLine, CarriesWorkerItemAndTotal) {
    testing::PictureStageContext context;
    context.worker_ = 3;
    context.item_ = 7;
    context.total_ = 12;
    EXPECT_EQ(description_line(context, false),
              gbk_of("2015年11月18日17时线程：3  开始获取 第：7/12  个宝贝   描述信息！\r\n"));
    EXPECT_EQ(description_line(context, true),
              gbk_of("2015年11月18日17时线程：3  成功获取 第：7/12  个宝贝   描述信息！\r\n"));
}

}  // namespace
}  // namespace shelf
