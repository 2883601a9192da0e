// Reading listing pages: page information, the item area and the seven templates.

#include "listing/listing_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/listing/listing_fixtures.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using listing_testing::fixture_page;
using listing_testing::FixtureItem;
using listing_testing::FixturePage;
using listing_testing::item_block;
using listing_testing::numbered_items;

// Mirrors the listing order: the whole page is first cut to the item area between the sort bar and
// the pager, and only that slice reaches the parser. Tests that call parse on a whole text
// therefore see the side bar and footer items that the cut would remove.
ListedPage parse_page(const std::string& page) {
    return ListingPageParser().parse(cut_to_item_area(page));
}

// The table is indexed from zero but numbered from one, and labels repeat: 4 and 5 share one
// label, and 1, 6 and 7 share another. Only the number identifies a template. Labels are compared
// after conversion to GBK because the table holds page-encoded text.
TEST(ListingTemplates, TableOrderAndLabels) {
    const auto& t = listing_templates();
    const char* labels[] = {"普通", "旺铺", "店铺街", "新天猫", "新天猫", "普通", "普通"};
    for (std::size_t k = 0; k < t.size(); ++k) {
        EXPECT_EQ(t[k].number, static_cast<int>(k + 1));
        EXPECT_EQ(t[k].label, utf8_to_gbk(labels[k]));
    }
    // The exact comparison pins template 3's two spaces before href and its capture order: the
    // title comes first, the id second.
    EXPECT_EQ(t[2].item_pattern, R"re(<a title="(.*?)"  href=".*?id=(.*?)" target="_blank">)re");
    EXPECT_EQ(t[5].price_pattern, utf8_to_gbk("<strong>(.*?) 元</strong>"));
}

// The same three items, with two GBK titles and one ASCII title, are rendered in each of the seven
// templates. Every template must return them in page order, with id, title and price intact, and
// report its own number.
TEST(ListingTemplates, EachTemplateGivesIdsTitlesAndPrices) {
    const std::vector<FixtureItem> items = {
        {"520001", utf8_to_gbk("纯棉T恤 男款"), "59.00"},
        {"520002", utf8_to_gbk("真丝围巾"), "128.50"},
        {"520003", "Plain title", "7.00"},
    };
    for (int tpl = 1; tpl <= 7; ++tpl) {
        FixturePage page;
        page.tpl = tpl;
        page.items = items;
        const ListedPage listed = parse_page(fixture_page(page));
        EXPECT_EQ(listed.template_number, tpl);
        ASSERT_EQ(listed.items.size(), items.size()) << "template " << tpl;
        for (std::size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(listed.items[k], (ListedItem{items[k].id, items[k].title, items[k].price}))
                << "template " << tpl << " item " << k;
        }
    }
}

// The area is searched from a sort-bar marker, and the template 2 block comes before the template
// 1 block. Template 1 still wins, so the choice follows the table order, not the position on the
// page.
TEST(ListingTemplates, TheFirstMatchingTemplateWins) {
    // Template 1 and template 2 blocks on one page: only template 1 is used.
    const std::string area = std::string(utf8_to_gbk("排序")) +
                             item_block(2, {"2001", "two", "2.00"}) +
                             item_block(1, {"1001", "one", "1.00"});
    const ListedPage listed = ListingPageParser().parse(area);
    EXPECT_EQ(listed.template_number, 1);
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].id, "1001");
    // A page no template knows adds nothing.
    const ListedPage none = ListingPageParser().parse("<a href=\"item.htm?id=5\">x</a>");
    // Template number 0 means no template matched, since real numbers start at 1.
    EXPECT_EQ(none.template_number, 0);
    EXPECT_TRUE(none.items.empty());
}

// Items are paired with prices by position. With twenty template 2 items and only eighteen prices,
// items 0 to 17 get theirs, and items 18 and 19 stay in the list with an empty price rather than
// being dropped.
TEST(ListingTemplates, TwentyItemsWithEighteenPricesLeaveTheLastTwoPricesEmpty) {
    FixturePage page;
    page.tpl = 2;
    page.items = numbered_items(20, 600000);
    page.items[18].price.clear();
    page.items[19].price.clear();
    const ListedPage listed = parse_page(fixture_page(page));
    ASSERT_EQ(listed.items.size(), 20u);
    for (std::size_t k = 0; k < 18; ++k) EXPECT_EQ(listed.items[k].price, page.items[k].price);
    EXPECT_EQ(listed.items[18].price, "");
    EXPECT_EQ(listed.items[19].price, "");
}

// With three items and no price on item 0, the prices found are those of items 1 and 2. Pairing by
// index gives item 0 the second price, item 1 the third, and leaves item 2 empty.
TEST(ListingTemplates, PricesArePairedOnlyByOrder) {
    FixturePage page;
    page.tpl = 6;
    page.items = numbered_items(3, 700000);
    page.items[0].price.clear();  // the first item shows no price: the others' move up
    const ListedPage listed = parse_page(fixture_page(page));
    ASSERT_EQ(listed.items.size(), 3u);
    EXPECT_EQ(listed.items[0].price, page.items[1].price);
    EXPECT_EQ(listed.items[1].price, page.items[2].price);
    EXPECT_EQ(listed.items[2].price, "");
}

TEST(ListingTemplates, IdRules) {
    const std::string sort = utf8_to_gbk("排序");
    // Templates 1, 6, 7: the id sits between "id=" (any case) and the next "&"; a link whose
    // id has no "&" after it gives no row, but its price keeps its place in the pairing.
    std::string area =
        sort +
        "<a class=\"permalink\" href=\"//i/item.htm?ID=11&x=1\" target=\"_blank\">a</a><strong>1 " +
        utf8_to_gbk("元") + "</strong>" +
        "<a class=\"permalink\" href=\"//i/item.htm?id=12\" target=\"_blank\">b</a><strong>2 " +
        utf8_to_gbk("元") + "</strong>" +
        "<a class=\"permalink\" href=\"//i/item.htm?id=13&y\" target=\"_blank\">c</a><strong>3 " +
        utf8_to_gbk("元") + "</strong>";
    // The three links carry ids 11 (written "ID=", followed by "&"), 12 (no "&") and 13. Only 11
    // and 13 come back. Item 13 is paired with price "3", not "2", because the dropped link's
    // price still took the second slot.
    ListedPage listed = ListingPageParser().parse(area);
    EXPECT_EQ(listed.template_number, 6);
    ASSERT_EQ(listed.items.size(), 2u);
    EXPECT_EQ(listed.items[0], (ListedItem{"11", "a", "1"}));
    EXPECT_EQ(listed.items[1], (ListedItem{"13", "c", "3"}));

    // Template 4 cuts the id before "&"; template 2 keeps group 1 whole.
    listed = ListingPageParser().parse(sort + item_block(4, {"41", "t", "4.00"}));
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].id, "41");
    listed = ListingPageParser().parse(
        sort + "<a class=\"item-name\" href=\"//i/item.htm?id=21&rn=1\" target=\"_blank\">t</a>");
    ASSERT_EQ(listed.items.size(), 1u);
    // Template 2 returns its captured group unchanged, so the "&rn=1" tail stays part of the id.
    EXPECT_EQ(listed.items[0].id, "21&rn=1");
    // Template 3: the title attribute is the name.
    listed = ListingPageParser().parse(sort + item_block(3, {"31", utf8_to_gbk("标题"), ""}));
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0], (ListedItem{"31", utf8_to_gbk("标题"), ""}));
}

// Each page carries four listed items plus one side-bar item before the sort bar and one footer
// item after the pager. After the cut only the four listed items remain, in order and with their
// prices. Parsing the uncut text finds six, which shows the extra blocks do match the template and
// only the cut keeps them out.
TEST(ItemArea, ItemsAboveTheSortBarOrBelowThePagerAreNeverListed) {
    for (int tpl = 1; tpl <= 7; ++tpl) {
        FixturePage page;
        page.tpl = tpl;
        page.items = numbered_items(4, 800000);
        page.side_bar = {{"99990001", "side", "1.00"}};
        page.footer = {{"99990002", "footer", "2.00"}};
        const std::string text = fixture_page(page);
        const ListedPage listed = parse_page(text);
        ASSERT_EQ(listed.items.size(), 4u) << "template " << tpl;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(listed.items[k].id, page.items[k].id);
            EXPECT_EQ(listed.items[k].price, page.items[k].price);
        }
        // Without the cut all six would be found.
        EXPECT_EQ(ListingPageParser().parse(text).items.size(), 6u) << "template " << tpl;
    }
}

TEST(ItemArea, CutBeforeThePagerThenFromTheSortBar) {
    const std::string sort = utf8_to_gbk("排序");
    const std::string pager = utf8_to_gbk("到第");
    // The cut first truncates at the first pager marker, then starts at the sort bar within what
    // is left. "a sort b pager c pager d" becomes "sort b".
    EXPECT_EQ(cut_to_item_area("a" + sort + "b" + pager + "c" + pager + "d"), sort + "b");
    // If the sort bar lies after the pager, it is removed with the tail, so the area starts at the
    // beginning of the text: "ab".
    EXPECT_EQ(cut_to_item_area("ab" + pager + "c" + sort), "ab");
    EXPECT_EQ(cut_to_item_area("a" + sort + "b"), sort + "b");
    EXPECT_EQ(cut_to_item_area("plain"), "plain");
    // The bytes of "到第" starting on a trail byte are not the marker.
    const std::string shifted = "\xC4\xB5\xBD\xB5\xDA\xA1";
    // The marker search steps over whole double-byte characters, so bytes that only look like the
    // marker when read from mid-character cut nothing.
    EXPECT_EQ(cut_to_item_area("x" + shifted + "y"), "x" + shifted + "y");
}

// Each of the four written forms of the page information must give the same "2/36". The page count
// is the part after "/", here 36, and the result count of 715 is read independently of the form.
TEST(PageInformation, FourWrittenFormsAndTheResultCount) {
    for (int form = 0; form < 4; ++form) {
        FixturePage page;
        page.page_info = "2/36";
        page.info_form = form;
        page.result_count = "715";
        const std::string text = fixture_page(page);
        EXPECT_EQ(page_info_text(text), "2/36") << form;
        EXPECT_EQ(page_count_text(text), "36") << form;
        EXPECT_EQ(result_count_text(text), "715") << form;
    }
    // The first form that gives a text is used.
    const std::string both = "<b class=ui-page-s-len>1/9</b><span class=\"page-info\">1/3</span>";
    // The page-info span gives 3 although the ui-page-s-len form comes first on the page, so the
    // forms are tried in a fixed order with page-info ahead.
    EXPECT_EQ(page_count_text(both), "3");
    // Page information without "/" gives an empty count, and so does a page with no information at
    // all.
    EXPECT_EQ(page_count_text("<span class=\"page-info\">7</span>"), "");
    EXPECT_EQ(page_count_text("no information"), "");
    EXPECT_EQ(result_count_text("no count"), "");
}

}  // namespace
}  // namespace shelf
