// Category data, pictures, shop listings and the login cookie, read with the engine's
// markers and patterns.

#include <string>

#include "services/market_sim/pages.h"
#include "services/market_sim/pictures.h"
#include "tests/services/sim_test_support.h"
#include "text/regex.h"

namespace shelf::sim::testing {
namespace {

class CatalogueAndPictures : public SimSuite {};

TEST_F(CatalogueAndPictures, PropertyToolAnswersTheCatalogueShapes) {
    const Fetched reply =
        get("http://open.shop.example/apitools/ajax_props.do?act=props&cid=50010850");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(nlohmann::json::accept(reply.body));
    // The tool replies in UTF-8 JSON; converting it to the ANSI code page lets the gbk() literals
    // below compare with it byte for byte.
    const std::string catalogue = utf8_to_ansi(reply.body);
    // A sales value by its standard name (step 2 of the conversion).
    RegexSearch value;
    // The pattern is pinned to pid 1627207 and vid 28320, so exactly one entry can match, and
    // group 1 captures that entry's prop_name.
    value.search(
        "name_alias\":\"" + gbk("红色") +
            R"re(","pid":1627207,"prop_name":"(.[^"]*?)","sort_order":\d*?,"status":".[^"]*?","vid":28320})re",
        catalogue);
    ASSERT_EQ(value.match_count(), 1);
    EXPECT_EQ(value.submatch_text(1, 1), gbk("颜色分类"));
    // A property by its name.
    RegexSearch q;
    q.search(
        "name\":\"" + gbk("材质") + R"re(","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),)re",
        catalogue);
    ASSERT_EQ(q.match_count(), 1);
    EXPECT_EQ(q.submatch_text(1, 1), "20021");
    // A value by name under its property (lookup by value name).
    RegexSearch by_name;
    // The last group captures the colon together with the digits, so the expected text is ":28397"
    // and not "28397".
    by_name.search("name_alias\":\"" + gbk("真丝") + "\",\"pid\":(\\d*?),\"prop_name\":\"" +
                       gbk("材质") + R"re(","sort_order":.*?,"status":".*?","vid"(:\d*?)})re",
                   catalogue);
    EXPECT_EQ(by_name.submatch_text(1, 2), ":28397");
    // This reads the is_input_prop flag that follows the colour and enum flags, which must be
    // false for this category.
    EXPECT_EQ(text_between(catalogue,
                           "is_color_prop\":true,\"is_enum_prop\":true,\"is_input_prop\":", ","),
              "false");

    // Slashes written as backslash-slash; the escaped page value matches them.
    const std::string beds = utf8_to_ansi(
        get("http://open.shop.example/apitools/ajax_props.do?act=props&cid=50008163").body);
    // The raw reply escapes the slash, so the value text holds a backslash before the slash.
    EXPECT_TRUE(contains_text(beds, "1.5m\\/1.8m"));
    RegexSearch slash;
    slash.search(R"re(name_alias":"1\.5m\\\/1\.8m","pid":(\d*?),)re", beds);
    EXPECT_EQ(slash.submatch_text(1, 1), "122216507");
    // The book category holds 书名 twice.
    RegexSearch books;
    books.search(
        "name\":\"" + gbk("书名") + R"re(","parent_pid":\d*?,"parent_vid":\d*?,"pid":(\d*?),)re",
        utf8_to_ansi(
            get("http://open.shop.example/apitools/ajax_props.do?act=props&cid=50010485").body));
    // Both properties match the same pattern, so a reader taking the first match gets only one of
    // the two pids.
    EXPECT_EQ(books.match_count(), 2);
}

// Categories whose source is not "tool" are refused by the property tool, and the mirror category
// service must return the same catalogue JSON for them, gzip-compressed.
TEST_F(CatalogueAndPictures, RefusedCategoriesFallBackToTheCategoryService) {
    for (const auto& c : world().categories) {
        const Fetched tool = get("http://open.shop.example/apitools/ajax_props.do?act=props&cid=" +
                                 std::to_string(c.cid));
        // The refusal text appears exactly when the category's source is something other than
        // "tool", so categories the tool does serve must not carry it.
        EXPECT_EQ(contains_text(tool.body, "Insufficient isv permissions"), c.source != "tool")
            << c.cid;
        const Fetched packed =
            get("http://category.shelfmirror.example/cat2.aspx?cid=" + std::to_string(c.cid));
        ASSERT_EQ(packed.status, 200);
        // This check keeps the two-byte substr below within the body.
        ASSERT_GE(packed.body.size(), 2u);
        // 1F 8B is the gzip magic number, so the reply is compressed and not plain JSON.
        EXPECT_EQ(packed.body.substr(0, 2), "\x1F\x8B");
        // The unpacked body must equal the GBK bytes of the JSON that PageWriter builds for the
        // same category and config.
        EXPECT_EQ(gunzip_reply(packed.body),
                  gbk(PageWriter(world(), sim_->config()).catalogue_json(c)));
    }
}

// The simulator picks a picture's format from the seed and the path, not from the extension, so
// the test searches paths for one that yields each format.
TEST_F(CatalogueAndPictures, PicturesAreRealFilesOrTheKnownFailures) {
    struct Case {
        std::string format;
        std::string signature;
    };
    const Case cases[] = {
        {"jpg", "\xFF\xD8"}, {"png", "\x89PNG"}, {"gif", "GIF89a"}, {"bmp", "BM"}};
    for (const auto& c : cases) {
        std::string path;
        // The search tries at most 200 paths per format under seed 7 and stops at the first path
        // whose format matches.
        for (int k = 0; k < 200 && path.empty(); ++k) {
            const std::string p = "/bao/uploaded/main/1/" + std::to_string(k) + ".jpg";
            if (picture_format(7, p) == c.format) path = p;
        }
        ASSERT_FALSE(path.empty()) << c.format;
        const Fetched picture = get("http://img.shop.example" + path);
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.body.substr(0, c.signature.size()), c.signature) << c.format;
        // A NUL byte shows that the body is binary picture data and not a text page.
        EXPECT_NE(picture.body.find('\0'), std::string::npos);
        EXPECT_GT(picture.body.size(), 20u);
    }
    const Fetched blank = get("http://img.shop.example/desc/blank/1.gif");
    // The blank description picture is the fixed 49-byte placeholder GIF.
    EXPECT_EQ(blank.body.size(), 49u);
    EXPECT_EQ(blank.body, placeholder_gif());
    const Fetched missing = get("https://img.shop.example/desc/missing/1.jpg");
    EXPECT_EQ(missing.status, 404);
    // The 404 body is read only up to its first NUL byte, and that text must contain "404".
    EXPECT_NE(missing.body.substr(0, missing.body.find('\0')).find("404"), std::string::npos);
}

// With a 0.25 error rate over 1000 paths, about 250 failures are expected; the 180 to 320 bounds
// allow for the spread of a seeded choice.
TEST(PictureKnobs, ErrorRateFailsAStableShareOfPictures) {
    SimConfig config;
    config.seed = 3;
    config.knobs.picture_error_rate = 0.25;
    int failed = 0;
    for (int k = 0; k < 1000; ++k) {
        const std::string path = "/bao/uploaded/main/9/" + std::to_string(k) + ".jpg";
        const PictureOutcome first = picture_outcome(config, path);
        // The outcome must depend only on the config and the path, so asking twice for the same
        // path gives the same answer.
        EXPECT_EQ(first, picture_outcome(config, path));
        failed += first == PictureOutcome::not_found;
    }
    EXPECT_GT(failed, 180);
    EXPECT_LT(failed, 320);
}

// ---------------------------------------------------------------------------------------

// Price patterns hold "元" as its GBK bytes D4 AA.
struct Template {
    std::string items;
    std::string prices;
    int id_group;
    int title_group;
    bool id_in_link;  // rows 1, 6, 7: the id is inside the link
    bool cut_at_amp;  // rows 4, 5
};

// The seven listing layouts, tried in this order. The position of a row, plus one, is the template
// number the manifest records. Row 3 puts the title before the id, so its groups are swapped.
const std::vector<Template> TEMPLATES = {
    {"<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\\n(.*?)\\n\\s*</a>",
     "&yen;</s><strong>(.*?)</strong>\\n", 1, 2, true, false},
    {"<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", 1, 2, false, false},
    {"<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
     "<strong>(.*?) \xD4\xAA</strong>", 2, 1, false, false},
    {"<a class=\"item-name\"[\\s\\S]*?href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", 1, 2, false, true},
    {"<a class=item-name[\\s\\S]*?href=\".*?id=(.*?)\" .*?>(.*?)</a>",
     "<span class=c-price>(.*?)</span>", 1, 2, false, true},
    {"<a class=\"permalink\" href=\"(.*?)\" target=\"_blank\">(.*?)</a>",
     "<strong>(.*?) \xD4\xAA</strong>", 1, 2, true, false},
    {"<a class=permalink href=\"(.*?)\" target=_blank>(.*?)</a>", "<strong>(.*?) \xD4\xAA</strong>",
     1, 2, true, false},
};

struct Row {
    std::string id, title, price;
};

/// One page as the listing reads it: the page count, the template that matched, the rows.
struct ListedPage {
    int pages = 0;
    int template_number = 0;
    std::vector<Row> rows;
};

// Reads a shop search page the way the collection engine does: page count from the page-info text,
// then rows from the first template whose item pattern matches.
ListedPage read_listing_page(const std::string& page) {
    ListedPage out;
    std::string info = text_between(page, "<span class=\"page-info\">", "</span>");
    // Four page-info markers are tried in turn, quoted and unquoted forms of two layouts, and the
    // first non-empty text is used.
    if (info.empty()) info = text_between(page, "<span class=page-info>", "</span>");
    if (info.empty()) info = text_between(page, "<b class=\"ui-page-s-len\">", "</b>");
    if (info.empty()) info = text_between(page, "<b class=ui-page-s-len>", "</b>");
    // For a page-info text such as 1/3, the part after the last slash, 3, becomes the page count.
    // A page with no page-info marker gives an empty text and a count of 0.
    const std::string n = text_after_last(info, "/");
    out.pages = n.empty() ? 0 : std::atoi(n.c_str());
    std::string p = page;
    // Text from the page-jump marker onward is dropped, and below, text before the sort marker is
    // dropped, so decoy items outside the item area are never matched.
    if (contains_text(p, gbk("到第"))) p = text_before(p, gbk("到第"));
    if (contains_text(p, gbk("排序")))
        p = p.substr(static_cast<std::size_t>(find_text(p, gbk("排序")) - 1));
    for (std::size_t t = 0; t < TEMPLATES.size(); ++t) {
        const auto items = PerlRegex(TEMPLATES[t].items).find_all(p);
        const auto prices = PerlRegex(TEMPLATES[t].prices).find_all(p);
        // A template with no item matches is skipped even if its price pattern matched.
        if (items.empty()) continue;
        out.template_number = static_cast<int>(t) + 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string id = items[i].group(static_cast<std::size_t>(TEMPLATES[t].id_group));
            // For these templates the group holds the whole link, and the id is the text between
            // "id=" and the next "&".
            if (TEMPLATES[t].id_in_link) id = text_between(id, "id=", "&");
            if (TEMPLATES[t].cut_at_amp && contains_text(id, "&")) id = text_before(id, "&");
            // Prices are paired with items by position; an item with no price at its index gets an
            // empty price.
            out.rows.push_back({id,
                                items[i].group(static_cast<std::size_t>(TEMPLATES[t].title_group)),
                                i < prices.size() ? prices[i].group(1) : ""});
        }
        // Only the first matching template is used, even if a later one would also match.
        break;
    }
    return out;
}

class Listings : public SimSuite {};

// Each public, non-synthetic shop in the manifest is listed page by page, and the joined rows must
// match the manifest's rows in order.
TEST_F(Listings, EachTemplateShopListsItsRowsPageByPage) {
    std::set<int> templates, forms;
    for (const auto& shop : manifest()["shops"]) {
        // Shops that need a login or are synthetic are left to their own tests.
        if (shop["login_required"].get<bool>() || shop["synthetic"].get<bool>()) continue;
        const std::string host = shop["host"];
        const std::string first = "https://" + host + "/" + host + "/search.htm?search=y";
        const Fetched page1 = get(first);
        ASSERT_EQ(page1.status, 200);
        // The result count printed in the page header must equal the number of manifest rows for
        // the shop.
        EXPECT_EQ(trim_spaces(text_between(page1.body, gbk("共搜索到<span>"),
                                           gbk("</span>个符合条件的商品。"))),
                  std::to_string(shop["rows"].size()));
        const ListedPage head = read_listing_page(page1.body);
        EXPECT_EQ(head.pages, shop["pages"].get<int>()) << host;
        std::vector<Row> rows;
        // Page 1 is fetched a second time with an explicit pageNum, and every page must be read
        // with the shop's recorded template.
        for (int n = 1; n <= head.pages; ++n) {
            const ListedPage page =
                read_listing_page(get("https://" + host + "/" + host +
                                      "/search.htm?search=y&pageNum=" + std::to_string(n))
                                      .body);
            EXPECT_EQ(page.template_number, shop["template"].get<int>()) << host;
            rows.insert(rows.end(), page.rows.begin(), page.rows.end());
        }
        ASSERT_EQ(rows.size(), shop["rows"].size()) << host;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k].id, shop["rows"][k]["item_id"]) << host;
            EXPECT_EQ(rows[k].title, gbk(shop["rows"][k]["name"])) << host;
            EXPECT_EQ(rows[k].price, shop["rows"][k]["price"]) << host;
        }
        templates.insert(shop["template"].get<int>());
        forms.insert(shop["page_info_form"].get<int>());
    }
    // Between them, the shops must cover all seven templates and all four page-info forms that
    // read_listing_page knows.
    EXPECT_EQ(templates.size(), 7u);
    EXPECT_EQ(forms.size(), 4u);
}

// The three address forms, by scid, by catId and by a category path, must each list the category's
// first manifest item first.
TEST_F(Listings, CategoryAddressesNarrowTheListing) {
    const auto& shop = manifest()["shops"][1];
    const std::string host = shop["host"];
    const auto& category = shop["categories"][1];
    const std::string scid = category["scid"];
    const std::vector<std::string> addresses = {
        "https://" + host + "/" + host + "/search.htm?&search=y&scid=" + scid +
            "&viewType=grid&orderType=_hotsell&pageNum=1",
        "https://" + host + "/" + host + "/search.htm?&search=y&catId=" + scid +
            "&viewType=grid&orderType=_hotsell&pageNum=1",
        "https://" + host + "/" + host + "/category-" + scid +
            ".htm?search=y&categoryp=50010850&scid=" + scid + "&pageNum=1"};
    for (const auto& address : addresses) {
        const ListedPage page = read_listing_page(get(address).body);
        ASSERT_FALSE(page.rows.empty()) << address;
        EXPECT_EQ(page.rows.front().id, category["item_ids"][0]) << address;
    }
    // scid=1 names no category, so the page has no page-info marker and the count read is 0.
    const ListedPage none = read_listing_page(
        get("https://" + host + "/" + host + "/search.htm?&search=y&scid=1&viewType=grid&pageNum=1")
            .body);
    EXPECT_EQ(none.pages, 0);
}

// The big shop reports 40 pages but lists 5 rows on page 1. The decoy ids are in the body yet stay
// outside the item area that read_listing_page cuts out.
TEST_F(Listings, BigShopHasMoreThan35PagesAndDecoysStayOutsideTheItemArea) {
    const Fetched page =
        get("https://shop9000.shop.example/shop9000.shop.example/search.htm?search=y");
    const ListedPage listed = read_listing_page(page.body);
    EXPECT_EQ(listed.pages, 40);
    EXPECT_EQ(listed.rows.size(), 5u);
    for (const auto& row : listed.rows) {
        EXPECT_NE(row.id, std::to_string(DECOY_TOP_ID));
        EXPECT_NE(row.id, std::to_string(DECOY_BOTTOM_ID));
    }
    EXPECT_TRUE(contains_text(page.body, std::to_string(DECOY_TOP_ID)));
    EXPECT_TRUE(contains_text(page.body, std::to_string(DECOY_BOTTOM_ID)));
}

TEST_F(Listings, MembersOnlyShopListsAfterTheLoginCookie) {
    // The loop does not stop early, so the last shop marked login_required is the one used.
    const nlohmann::json* members = nullptr;
    for (const auto& shop : manifest()["shops"])
        if (shop["login_required"].get<bool>()) members = &shop;
    ASSERT_NE(members, nullptr);
    const std::string host = (*members)["host"];
    const std::string first = "https://" + host + "/" + host + "/search.htm?search=y";
    // Without the cookie the listing has no page-info, so the count read is 0.
    EXPECT_EQ(read_listing_page(get(first).body).pages, 0);

    const Fetched login = get("https://login.shop.example/member/login.htm");
    ASSERT_EQ(login.status, 200);
    const std::string cookie =
        std::string(LOGIN_COOKIE) + "=" + manifest()["login_cookie"]["value"].get<std::string>();
    // The login page must set the cookie for the whole .shop.example domain with path /, using the
    // name and value the manifest records.
    EXPECT_NE(login.headers.find("Set-Cookie: " + cookie + "; Domain=.shop.example; Path=/"),
              std::string::npos);
    FetchOptions with_cookie;
    with_cookie.cookie = cookie;
    // With the cookie sent, the same address lists the shop's pages and rows.
    const ListedPage listed = read_listing_page(get(first, with_cookie).body);
    EXPECT_EQ(listed.pages, (*members)["pages"].get<int>());
    EXPECT_FALSE(listed.rows.empty());
}

}  // namespace
}  // namespace shelf::sim::testing
