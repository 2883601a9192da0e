// The end-of-job passes over the package text: promotion tables and hyperlinks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stages/description_stage.h"
#include "tests/engine_stages/picture_test_support.h"

namespace shelf {
namespace {

using testing::gbk_of;

/// One package row in the package-text form: title, a plain field, description and mobile
/// description, field quotes written as the placeholder.
Text row(const Text& description, const Text& wireless = "<wapDesc></wapDesc>") {
    // Fields follow in order: title, a fixed field, description, a fixed field and mobile
    // description. Each field is closed by |*| and the row ends with CRLF. Putting two rows side
    // by side lets a test check that no pass reaches across a field or row border.
    return "|*|T|*|,50010850,|*|" + description + "|*|,0,|*|" + wireless + "|*|\r\n";
}

// One table row of a test: a name streamed into the failure message, the package text given to the
// pass, and the text the pass must return.
struct PassCase {
    std::string name;
    Text before;
    Text after;
};

// Tables match in any letter case, each up to its nearest closing tag, and only when that closing
// tag lies in the same field. A tag name that merely begins with table, such as tablet, is not a
// table.
TEST(PromotionTables, RemovesTablesWithinTheirOwnField) {
    const PassCase cases[] = {
        {"a table between paragraphs",
         row("<p>a</p><table width=\"\"750\"\"><tr><td>sale</td></tr></table><p>b</p>"),
         row("<p>a</p><p>b</p>")},
        {"any letter case, several tables, nearest closing tag",
         row("<TABLE>x</TABLE>k<Table\r\nclass=\"\"p\"\">y</tAbLe>"), row("k")},
        {"a name that only begins with table", row("<tablet>x</table>"), row("<tablet>x</table>")},
        {"rows on their own", row("<table>1</table>a") + row("b<table>2</table>"),
         row("a") + row("b")},
        // The opening tag of the first row has no closing tag in its field: nothing may be cut
        // from there to the closing tag of the next row.
        {"a table without its closing tag in its own row",
         row("<p>keep</p><table><tr><td>open") + row("<p>next</p></table><p>tail</p>"),
         row("<p>keep</p><table><tr><td>open") + row("<p>next</p></table><p>tail</p>")},
        {"opening tag in the description, closing tag in the mobile description",
         row("<table>x", "<wapDesc></table></wapDesc>"),
         row("<table>x", "<wapDesc></table></wapDesc>")},
        {"no table", row("<p>plain</p>"), row("<p>plain</p>")},
    };
    for (const PassCase& c : cases)
        EXPECT_EQ(without_promotion_tables(c.before), c.after) << c.name;
}

// The anchor's opening and closing tags go while the text between them stays. An area tag is taken
// too, since its name begins with a, but the map around it is kept.
TEST(LinkHandling, RemoveDropsAnchorTagsAndKeepsTheirContent) {
    const PassCase cases[] = {
        {"an anchor around a picture leaves the img element",
         row("<a href=\"\"http://x/\"\" target=\"\"_blank\"\"><img "
             "src=\"\"file:///p/a.jpg\"\"></a>"),
         row("<img src=\"\"file:///p/a.jpg\"\">")},
        {"an area element also begins with a",
         row("<map><area shape=\"\"rect\"\" href=\"\"http://x/\"\"></map>"), row("<map></map>")},
        {"upper-case names", row("<A HREF=\"\"http://x/\"\">buy</A>"), row("buy")},
        {"a tag across a line break", row("<a\r\nhref=\"\"http://x/\"\">buy</a>"), row("buy")},
        {"an anchor tag cut short stays within its field", row("<a") + row("<p>b</p>"),
         row("<a") + row("<p>b</p>")},
    };
    for (const PassCase& c : cases)
        EXPECT_EQ(with_links_handled(c.before, LinkHandling::remove, ""), c.after) << c.name;
}

// Only values written between doubled quotes are replaced, and the attribute name comes out as
// lower-case href. Single-quoted and unquoted values are left alone, while an empty doubled-quote
// value is filled.
TEST(LinkHandling, ReplaceRetargetsDoubleQuotedHrefValues) {
    const Text link = "http://shop.example/new";
    const PassCase cases[] = {
        {"double-quoted value", row("<a href=\"\"http://old/\"\">t</a>"),
         row("<a href=\"\"http://shop.example/new\"\">t</a>")},
        // When the pass runs (the normal end tests "href" in any case), upper-case attribute
        // names are re-targeted as well.
        {"upper-case attribute name", row("<A HREF=\"\"http://old/\"\">t</A>"),
         row("<A href=\"\"http://shop.example/new\"\">t</A>")},
        {"single-quoted and unquoted values stay",
         row("<a href='http://old/'>t</a><a href=x>u</a>"),
         row("<a href='http://old/'>t</a><a href=x>u</a>")},
        {"an empty value", row("<a href=\"\"\"\">t</a>"),
         row("<a href=\"\"http://shop.example/new\"\">t</a>")},
    };
    for (const PassCase& c : cases)
        EXPECT_EQ(with_links_handled(c.before, LinkHandling::replace, link), c.after) << c.name;
    // The replacement link is taken literally.
    EXPECT_EQ(
        with_links_handled(row("<a href=\"\"o\"\">t</a>"), LinkHandling::replace, "http://x/$1\\0"),
        row("<a href=\"\"http://x/$1\\0\"\">t</a>"));
    // keep leaves the text as it was even when a link is given.
    EXPECT_EQ(with_links_handled(row("<a href=\"\"o\"\">t</a>"), LinkHandling::keep, link),
              row("<a href=\"\"o\"\">t</a>"));
}

TEST(EndOfJobPasses, WriteTheirTwoLinesAroundTheWork) {
    // A fixed clock gives every line the same timestamp, so the lines can be compared whole.
    const FixedClock clock(LocalTime{2015, 11, 18, 9, 5, 7, 0});
    std::vector<Text> lines;
    // The context hands each log line to this callback, which gathers the lines in call order.
    const PassContext context{clock, [&lines](const Text& line) { lines.push_back(line); }};

    Text package = row("<table>x</table><a href=\"\"h\"\">y</a>");
    // The pass edits the package in place; only the table goes, and the anchor is left for the
    // next pass.
    strip_promotion_tables(package, context);
    EXPECT_EQ(package, row("<a href=\"\"h\"\">y</a>"));
    apply_link_handling(package, LinkHandling::remove, "", context);
    EXPECT_EQ(package, row("y"));
    // Each pass writes one line before its work and one after, in GBK with CRLF. The time 9:05:07
    // appears as 9时5分7秒, with no leading zeros.
    EXPECT_EQ(lines,
              (std::vector<Text>{
                  gbk_of("2015年11月18日9时5分7秒  根据设置，正在进行去除促销表格处理……\r\n"),
                  gbk_of("2015年11月18日9时5分7秒  促销表格处理完毕\r\n"),
                  gbk_of("2015年11月18日9时5分7秒  根据设置，正在进行描述超链接处理……\r\n"),
                  gbk_of("2015年11月18日9时5分7秒  描述超链接处理完毕\r\n"),
              }));
}

}  // namespace
}  // namespace shelf
