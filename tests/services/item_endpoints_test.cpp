// The item-side endpoints read with the engine's own markers and patterns: item pages, the
// three item-source providers, SKU information, the mobile interfaces and descriptions.

#include <string>

#include "services/market_sim/pages.h"
#include "tests/services/sim_test_support.h"
#include "text/regex.h"

namespace shelf::sim::testing {
namespace {

// Spaced SKU map of a marketplace page: group 1 is the SKU path between semicolons and group 2 its
// price. The whitespace between fields may vary.
const std::string MARKET_SKUS =
    R"re(";(.*?);":\s*?{\s*?"skuId" : ".*?",\s*?"oversold":\s*?"false"\s*?,\s*?"price" : "(.*?)",\s*?"stock" :\s*?".*?"\s*?\s*?})re";
// Compact SKU map with no spaces: group 1 is the path and group 2 the price.
const std::string MARKET_SKUS_COMPACT = R"re(";(.*?);":{"price":"(.*?)","skuId":")re";
// Mall SKU map: group 1 is the path, group 2 the price and group 3 the stock.
const std::string MALL_SKUS =
    R"re(";(.*?);":{.*?"price":"(.*?)","priceCent":.*?,"skuId":.*?,"stock":(.*?)})re";
// Mall sales values: group 1 is the value id and group 3 the shown name.
const std::string MALL_VALUES = R"re(<li data-value="(.*?)"(.*?)[ae][=n][>"](.*?)[<|"])re";
// Marketplace sales values: group 1 is the value id and group 3 the name inside the span. The
// second alternative lets the name sit after an anchor spread over several lines.
const std::string MARKET_VALUES =
    R"re(<li data-value="(.*?)(".*?|".*?\s.*?<a.*?\s.*?)<span>(.*?)</span>)re";
// Group 2 is a value's picture address, cut at ".jpg" before the size suffix that starts with "_".
const std::string VALUE_PICTURES =
    R"re(<li data-value="(.*?)".*?>\s*?<a.*?style="background:url\((.*?jpg)_.*? center no-repeat;">)re";

// Mall items answer on the detail host and the others on the item host; the other host redirects,
// as tested below.
std::string item_url(const Item& item) {
    return std::string("http://") + (item.mall ? "detail" : "item") +
           ".shop.example/item.htm?id=" + std::to_string(item.id);
}

// Builds a SKU path by joining pid:vid pairs with ";" in the order of sku.values, which index
// item.sales_values. Values 1627207:28320 and 20509:28315 give "1627207:28320;20509:28315".
std::string sku_path(const Item& item, const Sku& sku) {
    std::string p;
    for (int v : sku.values) {
        const SalesValue& sv = item.sales_values[static_cast<std::size_t>(v)];
        p += (p.empty() ? "" : ";") + std::to_string(sv.pid) + ":" + std::to_string(sv.vid);
    }
    return p;
}

/// The SKU-information request exactly as the engine sends it.
Fetched sku_info(const std::string& source, const Item& item, bool with_referer = true) {
    // The page's wholeSibUrl field is preferred. Otherwise the address is rebuilt from the fixed
    // base and the text that follows it up to the next single quote.
    std::string address = text_between(source, "wholeSibUrl\":\"", "\"");
    if (address.empty()) {
        const std::string base = "//sku.shop.example/json/sib.htm";
        address = base + text_between(source, base, "'");
    }
    FetchOptions o;
    o.headers = {"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                 "User-Agent: Mozilla/4.0", "Host: sku.shop.example", "Pragma: no-cache"};
    // The Referer goes second, after Accept, matching the engine's header order; the service
    // refuses the request without it.
    if (with_referer)
        o.headers.insert(o.headers.begin() + 1, "Referer: https://item.shop.example/item.htm?id=" +
                                                    std::to_string(item.id));
    // The address is protocol-relative ("//sku..."), so a scheme is prepended.
    return SimSuite::get("https:" + address, o);
}

class ItemEndpoints : public SimSuite {};

// Item 699000000001 is hand-written to use the compact SKU map, so the spaced pattern must find
// nothing while the compact one finds both SKUs.
TEST_F(ItemEndpoints, MarketplacePageCarriesEveryMarkerOfItsShape) {
    // The hand-written item uses the compact SKU map, the fallback SKU address and location:''.
    const Item* item = world().find_item(699000000001);
    ASSERT_NE(item, nullptr);
    const Fetched page = get(item_url(*item));
    ASSERT_EQ(page.status, 200);
    const std::string& src = page.body;
    EXPECT_FALSE(contains_text(src, gbk("天猫Tmall")));
    EXPECT_EQ(text_between(src, "<title>", gbk("-淘宝网</title>")),
              gbk("Say &quot;Hi&quot; &amp; &lt;新品&gt;&middot;连衣裙&mdash;A&rsquo;s"));
    EXPECT_EQ(text_between(src, "item%5f", "&"), "50010850");
    EXPECT_EQ(text_between(src, "current_price\" value= \"", "\""), "128.00");
    EXPECT_EQ(text_between(src, "item_id\" value=\"", "\"/>"), "699000000001");
    EXPECT_EQ(text_between(src, "subtitle\">", "</p>"), gbk("  手工定制 "));

    RegexSearch spaced;
    // The search itself must succeed even though it finds no match.
    ASSERT_TRUE(spaced.search(MARKET_SKUS, src));
    EXPECT_EQ(spaced.match_count(), 0);
    RegexSearch compact;
    compact.search(MARKET_SKUS_COMPACT, src);
    ASSERT_EQ(compact.match_count(), 2);
    EXPECT_EQ(compact.submatch_text(1, 1), "1627207:28320;20509:28315");
    // The second SKU's path starts with the pair -1:-1002, which the engine later strips in the
    // mall form.
    EXPECT_EQ(compact.submatch_text(2, 1), "-1:-1002;20509:28315");
    EXPECT_EQ(compact.submatch_text(2, 2), "138.00");

    // SKU information with the exact header lines; per-SKU stock through the built pattern.
    const Fetched sib = sku_info(src, *item);
    ASSERT_EQ(sib.status, 200);
    // sendCity is empty on this reply, so a reader falls back to the location:'...' form.
    EXPECT_EQ(text_between(sib.body, "sendCity\":\"", "\""), "");
    EXPECT_EQ(text_between(sib.body, "location:'", "'"), gbk("黑龙江哈尔滨"));
    EXPECT_EQ(text_between(sib.body, "stock\":        \"", "\""), "7");
    for (int k = 1; k <= 2; ++k) {
        // The stock pattern is built from the SKU path with the reply's exact line breaks and runs
        // of 44 and 16 spaces; any change in that spacing makes the search miss.
        const std::string pattern = compact.submatch_text(k, 1) + ";\":{\r\n" +
                                    std::string(44, ' ') + "\"oversold\":\"false\",\r\n" +
                                    std::string(16, ' ') + "\"stock\": \"(.*?)\"";
        RegexSearch stock;
        stock.search(pattern, sib.body);
        // Matches come in the same order as item->skus, so match k pairs with SKU k-1.
        EXPECT_EQ(stock.submatch_text(1, 1),
                  std::to_string(item->skus[static_cast<std::size_t>(k - 1)].stock));
    }

    // Sales values: ids, names and the one picture.
    RegexSearch values;
    values.search(MARKET_VALUES, src);
    ASSERT_EQ(values.match_count(), 3);
    EXPECT_EQ(values.submatch_text(1, 1), "1627207:28320");
    EXPECT_EQ(values.submatch_text(1, 3), gbk("酒红色"));
    EXPECT_EQ(values.submatch_text(2, 1), "-1:-1002");
    RegexSearch pictures;
    pictures.search(VALUE_PICTURES, src);
    ASSERT_EQ(pictures.match_count(), 1);
    EXPECT_EQ(pictures.submatch_text(1, 2),
              "//img.shop.example/bao/uploaded/sku/699000000001/c0.jpg");
    EXPECT_EQ(texts_between_all(src, "<img data-src=\"", "_50x50.jpg"),
              std::vector<Text>{"//img.shop.example/bao/uploaded/main/699000000001/0.jpg"});
}

// At most four generated marketplace items with spaced SKU maps are checked; checked > 0 shows
// that at least one such item exists.
TEST_F(ItemEndpoints, SpacedSkuMapAndSkuInformationAgreeForGeneratedItems) {
    int checked = 0;
    for (const auto& item : world().items) {
        if (item.mall || item.skus.empty() || item.shape.compact_skus || !item.fixture.empty())
            continue;
        const Fetched page = get(item_url(item));
        RegexSearch skus;
        skus.search(MARKET_SKUS, page.body);
        ASSERT_EQ(skus.match_count(), static_cast<int>(item.skus.size())) << item.id;
        const Fetched sib = sku_info(page.body, item);
        ASSERT_EQ(sib.status, 200) << item.id;
        // The item's shape chooses which location form the SKU reply uses, so only that form is
        // read.
        const std::string location = item.shape.sib_location_form
                                         ? text_between(sib.body, "location:'", "'")
                                         : text_between(sib.body, "sendCity\":\"", "\"");
        EXPECT_EQ(location, gbk(item.location));
        for (int k = 1; k <= skus.match_count(); ++k) {
            const Sku& sku = item.skus[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(skus.submatch_text(k, 1), sku_path(item, sku));
            EXPECT_EQ(skus.submatch_text(k, 2), sku.price);
            RegexSearch stock;
            stock.search(skus.submatch_text(k, 1) + ";\":{\r\n" + std::string(44, ' ') +
                             "\"oversold\":\"false\",\r\n" + std::string(16, ' ') +
                             "\"stock\": \"(.*?)\"",
                         sib.body);
            EXPECT_EQ(stock.submatch_text(1, 1), std::to_string(sku.stock));
        }
        if (++checked == 4) break;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ItemEndpoints, SkuInformationNeedsTheItemPageAsReferer) {
    const Item* item = world().find_item(699000000001);
    const Fetched page = get(item_url(*item));
    // Without the Referer the service answers 403, and no stock marker is present.
    const Fetched refused = sku_info(page.body, *item, false);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(text_between(refused.body, "stock\":        \"", "\""), "");
}

TEST_F(ItemEndpoints, MallPageCarriesTheMallMarkers) {
    const Item* item = world().find_item(699000000002);
    ASSERT_NE(item, nullptr);
    const Fetched page = get(item_url(*item));
    ASSERT_EQ(page.status, 200);
    const std::string& src = page.body;
    EXPECT_TRUE(contains_text(src, gbk("天猫Tmall")));
    // Only the script's title, after byte 5000, names the item.
    EXPECT_EQ(text_between(src, "<title>", gbk("-淘宝网</title>")), "");
    // find_text returns a 1-based position or -1, and the search starts at byte 5000.
    const int at = find_text(src, "title\":\"", 5000, true);
    ASSERT_GT(at, 5000);
    // at is 1-based and the title":" marker is 8 bytes long, so at - 1 + 8 is the 0-based start of
    // the name. A marker at 5001 gives a start of 5008.
    const std::string rest = src.substr(static_cast<std::size_t>(at - 1 + 8));
    EXPECT_EQ(rest.substr(0, rest.find('"')), gbk("云裳&quot;经典&quot;真丝连衣裙"));
    EXPECT_EQ(text_between(src, "data-catid=\"", "\""), "50010850");
    EXPECT_EQ(text_between(src, "region\" value=\"", "\""), gbk("浙江杭州"));
    EXPECT_EQ(text_between(src, "reservePrice\":\"", "\""), "399.00");
    EXPECT_EQ(text_between(src, "quantity\":", ","), "10");
    EXPECT_EQ(text_between(src, "itemId:\"", "\","), "699000000002");
    EXPECT_EQ(text_between(src, "<p>", "</p>"), gbk("\t\t\t真丝面料 透气舒适\t\t"));

    RegexSearch skus;
    skus.search(MALL_SKUS, src);
    ASSERT_EQ(skus.match_count(), 3);
    std::string combination;
    // Each SKU becomes "price:stock::path;" and is put in front of the previous text, so the
    // combination lists SKUs in reverse match order.
    for (int k = 1; k <= 3; ++k)
        combination = skus.submatch_text(k, 2) + ":" + skus.submatch_text(k, 3) +
                      "::" + skus.submatch_text(k, 1) + ";" + combination;
    // This removes each negative pair, so an entry ending "::-1:-1002;20509:28315;" becomes one
    // ending "::20509:28315;".
    EXPECT_EQ(PerlRegex(R"re(-\d*?:-\d*?;)re").replace_all(combination, ""),
              expected(699000000002)["sku_combination"].get<std::string>());

    RegexSearch values;
    values.search(MALL_VALUES, src);
    ASSERT_EQ(values.match_count(), 4);
    EXPECT_EQ(values.submatch_text(2, 1), "1627207:3232490");
    EXPECT_EQ(values.submatch_text(2, 3), gbk("超级无敌梦幻星空紫色款"));
    EXPECT_EQ(values.submatch_text(3, 3), gbk("&quot;定制&quot;款"));
    // The mall page shows two main pictures in the 60x60 thumbnail form.
    EXPECT_EQ(texts_between_all(src, "<a href=\"#\"><img src=\"", "_60x60q90.jpg").size(), 2u);

    // The description script named by the page.
    const std::string address = trim_spaces(text_between(src, "descUrl\":\"", "\""));
    const Fetched desc = get("http:" + address);
    ASSERT_EQ(desc.status, 200);
    EXPECT_EQ(text_between(desc.body, "var desc='", "';"), gbk(item->description));
}

TEST_F(ItemEndpoints, ItemPagesAnswerOnTheirOwnHostAndRefuseUnknownIds) {
    const Item* mall = world().find_item(699000000002);
    // A mall item asked for on the item host is redirected with a 302 to the detail host.
    const Fetched moved = get("http://item.shop.example/item.htm?id=" + std::to_string(mall->id));
    EXPECT_EQ(moved.status, 302);
    EXPECT_NE(moved.headers.find("Location: http://detail.shop.example/item.htm?id=699000000002"),
              std::string::npos);
    const Fetched missing = get("http://item.shop.example/item.htm?id=1");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(text_between(missing.body, "itemId:\"", "\","), "");
    // Single-item pages: each of the four id markers, in their order of trial, is used by some item.
    const char* lefts[] = {"itemId:\"", "itemId:'", "item_id\" value=\"", "J_itemId\" value='"};
    const char* rights[] = {"\",", "',", "\"/>", "'/>"};
    for (int form = 0; form < 4; ++form) {
        // find returns an item whose shape uses this marker form, or null if none does.
        const Item* item = find([form](const Item& i) { return i.shape.id_marker == form; });
        ASSERT_NE(item, nullptr) << form;
        const Fetched page = get(item_url(*item));
        EXPECT_EQ(text_between(page.body, lefts[form], rights[form]), std::to_string(item->id))
            << form;
        EXPECT_EQ(text_between(page.body, "<title>", "</title>"),
                  gbk(expected(item->id)["page_title"].get<std::string>()));
    }
}

// Item 699000000003 puts its JSON title before byte 5000, where the engine's search from byte 5000
// cannot reach it, so the manifest marks the item as an expected failure.
TEST_F(ItemEndpoints, EarlyJsonTitleIsBeforeByte5000) {
    const Fetched page = get("http://item.shop.example/item.htm?id=699000000003");
    EXPECT_EQ(text_between(page.body, "<title>", gbk("-淘宝网</title>")), "");
    EXPECT_LT(find_text(page.body, "title\":\"", 1, true), 5000);
    EXPECT_EQ(find_text(page.body, "title\":\"", 5000, true), -1);
    EXPECT_TRUE(expected(699000000003)["expect_failure"].get<bool>());
}

TEST_F(ItemEndpoints, ProductionDatesUseTheMarkersOfEachBranch) {
    const Fetched mall = get("http://detail.shop.example/item.htm?id=699000000004");
    const std::string tabs10(10, '\t');
    // The mall branch brackets each date with exact runs of tabs and spaces, so the end marker
    // must hold 10 tabs and 5 spaces.
    const std::string end_left = " " + tabs10 + "     " + gbk("至") + " ";
    EXPECT_EQ(text_between(mall.body, end_left, std::string(9, '\t') + "</div>"), "2015-12-28");
    EXPECT_EQ(text_between(mall.body, gbk("生产日期: ") + "\r\n" + tabs10 + "    ", end_left),
              "2015-03-07");

    // Any non-mall food item that has an end date is used for the marketplace branch.
    const Item* food =
        find([](const Item& i) { return !i.mall && i.food && !i.production_end.empty(); });
    ASSERT_NE(food, nullptr);
    const Fetched page = get(item_url(*food));
    // The marketplace end date is followed by this newline-and-space run before </div>.
    const std::string tail = "\n" + std::string(20, ' ') + "\n" + std::string(16, ' ') + "\n" +
                             std::string(16, ' ') + "</div>";
    EXPECT_EQ(text_between(page.body, gbk(" 至 "), tail), food->production_end);
    EXPECT_EQ(text_between(page.body, gbk("生产日期: "), gbk(" 至 ")), food->production_start);
}

TEST_F(ItemEndpoints, MobileDetailGivesThePropertiesAsUtf8Json) {
    const Item* item = world().find_item(699000000001);
    const Fetched reply = get("http://m.shop.example/cache/wdetail/5.0/?id=699000000001");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(nlohmann::json::accept(reply.body));
    // The reply is UTF-8 JSON and is converted before comparing. props is cut out between its key
    // and the descInfo key.
    std::string j = text_between(utf8_to_ansi(reply.body), "\"props\":", ",\"descInfo");
    // Semicolons inside values are turned into "//" before matching. The fifth property shows both
    // the kept ",," and the converted semicolon.
    j = replace_all(j, ";", "//");
    RegexSearch props;
    props.search(R"re(\{"name":"(.*?)","value":"(.*?)"\})re", j);
    ASSERT_EQ(props.match_count(), static_cast<int>(item->properties.size()));
    EXPECT_EQ(props.submatch_text(5, 1), gbk("适用场景"));
    EXPECT_EQ(props.submatch_text(5, 2), gbk("居家,,办公//出行"));
}

TEST_F(ItemEndpoints, DescriptionInterfacesHoldTheDescriptionAndMobilePages) {
    const Item* item = world().find_item(699000000001);
    const Fetched desc = get("http://m.shop.example/cache/wdesc/5.0?id=699000000001");
    ASSERT_EQ(desc.status, 200);
    const std::string d = text_between(desc.body, "tfsContent : '", "',");
    EXPECT_EQ(d, gbk(item->description));
    // The description keeps its escaped quote and "_.webp" suffixes here; read_item strips them
    // afterwards.
    EXPECT_TRUE(contains_text(d, "15.6\\\""));
    EXPECT_TRUE(contains_text(d, "_.webp"));
    const Fetched mobile = get("http://m.shop.example/cache/mdesc/5.0?id=699000000001");
    const std::string w = text_between(mobile.body, "pages\":[\"", "\"]");
    EXPECT_EQ(
        w, "<img size=750x1000>//img.shop.example/mdesc/699000000001/p.jpg</img>\",\"<txt>x</txt>");
    // The manifest's wireless description is a wapDesc document with http addresses, while the
    // page holds protocol-relative ones.
    EXPECT_EQ(expected(699000000001)["wireless_description"],
              "<wapDesc><img>http://img.shop.example/mdesc/699000000001/p.jpg</img><txt>x</txt></"
              "wapDesc>");
}

TEST_F(ItemEndpoints, ItemFetchServiceChecksM) {
    const SimCredential& c = sim_->config().credentials[0];
    // This check pins the credential the test relies on to the one whose key ends in "99" from
    // index 6.
    ASSERT_EQ(c.key.substr(6), "99");
    FetchOptions o;
    o.post = true;
    // m is the hex MD5 of the id followed by the credential's secret.
    o.post_body = "_id=699000000001&m=" + md5_hex("699000000001" + c.secret);
    const Fetched good = get("http://itemget.shelfmirror.example/item_get", o);
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(text_between(good.body, "item_id\" value=\"", "\"/>"), "699000000001");
    o.post_body = "_id=699000000001&m=" + md5_hex("699000000001" + std::string("wrong"));
    const Fetched bad = get("http://itemget.shelfmirror.example/item_get", o);
    // A wrong m gives no item page, so no <title> is present.
    EXPECT_FALSE(contains_text(bad.body, "<title>"));
    EXPECT_EQ(get("http://src.shelfmirror.example/?id=699000000006").status, 200);
}

/// The signed open-interface address, built as the engine builds it.
std::string open_interface_url(const SimCredential& c, const std::string& id, bool encode) {
    const std::string fields =
        "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,"
        "input_pids,"
        "seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,has_"
        "discount,"
        "has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,postage_"
        "id,location,"
        "freight_payer,post_fee,express_fee,ems_fee,has_warranty,item_weight,item_size,features,"
        "food_security,"
        "wireless_desc ";
    std::vector<std::pair<std::string, std::string>> p = {{"app_key", c.key},
                                                          {"fields", fields},
                                                          {"format", "xml"},
                                                          {"method", "taobao.item.get"},
                                                          {"num_iid", id},
                                                          {"sign_method", "md5"},
                                                          {"timestamp", "2015-03-03 09:05:07"},
                                                          {"v", "2.0"}};
    std::string text = c.secret;
    for (const auto& [k, v] : p) text += k + v;
    text += c.secret;
    std::string query;
    for (const auto& [k, v] : p) {
        std::string value = v;
        if (encode) {
            // Only the query values are URL-escaped with curl; the signed text uses the raw
            // values.
            char* e = curl_easy_escape(nullptr, v.c_str(), static_cast<int>(v.size()));
            value = e;
            curl_free(e);
        }
        query += (query.empty() ? "" : "&") + k + "=" + value;
    }
    return "http://gw.shop.example/router/rest?" + query + "&sign=" + to_upper_ascii(md5_hex(text));
}

TEST_F(ItemEndpoints, OpenInterfaceVerifiesTheSignature) {
    const SimCredential& c = sim_->config().credentials[2];
    const Fetched good = get(open_interface_url(c, "699000000002", true));
    EXPECT_EQ(good.status, 200);
    EXPECT_TRUE(contains_text(good.body, gbk("天猫Tmall")));
    EXPECT_EQ(text_between(good.body, "reservePrice\":\"", "\""), "399.00");
    SimCredential wrong = c;
    // Changing the first character of the secret spoils the signature, and the gateway answers
    // with an error_response and no item page.
    wrong.secret[0] = wrong.secret[0] == 'a' ? 'b' : 'a';
    const Fetched bad = get(open_interface_url(wrong, "699000000002", true));
    EXPECT_TRUE(contains_text(bad.body, "<error_response>"));
    EXPECT_FALSE(contains_text(bad.body, gbk("天猫Tmall")));
}

/// Basic fields of one item read the way the collection engine reads them.
struct ReadItem {
    std::string title, category, state, city, price, quantity, skus, sales_ids, subtitle,
        description;
    std::size_t main_pictures = 0;
};

// Reads one item's basic fields as the collection engine does: from the item page, then the SKU
// reply for marketplace items or the page's own fields for mall items, then the description
// source.
ReadItem read_item(const Item& item) {
    ReadItem r;
    const std::string src = SimSuite::get(item_url(item)).body;
    const bool mall = contains_text(src, gbk("天猫Tmall"));
    r.title = text_between(src, "<title>", gbk("-淘宝网</title>"));
    // The script title is searched only when the plain title is missing and the page is at least
    // 5000 bytes long.
    if (r.title.empty() && src.size() >= 5000) {
        const int at = find_text(src, "title\":\"", 5000, true);
        if (at > 0) {
            const std::string rest = src.substr(static_cast<std::size_t>(at - 1 + 8));
            r.title = rest.substr(0, rest.find('"'));
        }
    }
    // Entities are replaced in this order. &quot; becomes two double quotes, and &amp; is left as
    // it is.
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"&apos;", "'"},
                                                          {"&lt;", "<"},
                                                          {"&gt;", ">"},
                                                          {"&middot;", gbk("·")},
                                                          {"&rsquo;", gbk("’")},
                                                          {"&mdash;", gbk("—")},
                                                          {"&lsquo;", gbk("‘")},
                                                          {"&quot;", "\"\""}})
        r.title = replace_all(r.title, from, to);
    r.category = text_between(src, "item%5f", "&");
    // Marketplace pages carry the category in item%5f; mall pages carry it in data-catid.
    if (r.category.empty()) r.category = text_between(src, "data-catid=\"", "\"");
    std::string location;
    if (mall) {
        RegexSearch skus;
        skus.search(MALL_SKUS, src);
        for (int k = 1; k <= skus.match_count(); ++k)
            r.skus = skus.submatch_text(k, 2) + ":" + skus.submatch_text(k, 3) +
                     "::" + skus.submatch_text(k, 1) + ";" + r.skus;
        r.skus = PerlRegex(R"re(-\d*?:-\d*?;)re").replace_all(r.skus, "");
        location = text_between(src, "region\" value=\"", "\"");
        r.price = text_between(src, "reservePrice\":\"", "\"");
        r.quantity = text_between(src, "quantity\":", ",");
    } else {
        RegexSearch skus;
        skus.search(MARKET_SKUS, src);
        // The spaced SKU map is tried first and the compact one only if it finds nothing.
        if (skus.match_count() == 0) skus.search(MARKET_SKUS_COMPACT, src);
        const std::string reply = sku_info(src, item).body;
        for (int k = 1; k <= skus.match_count(); ++k) {
            RegexSearch stock;
            stock.search(skus.submatch_text(k, 1) + ";\":{\r\n" + std::string(44, ' ') +
                             "\"oversold\":\"false\",\r\n" + std::string(16, ' ') +
                             "\"stock\": \"(.*?)\"",
                         reply);
            // Each entry is "price:stock::path;", prepended as in the mall branch; the stock comes
            // from the SKU reply.
            r.skus = skus.submatch_text(k, 2) + ":" + stock.submatch_text(1, 1) +
                     "::" + skus.submatch_text(k, 1) + ";" + r.skus;
        }
        location = text_between(reply, "sendCity\":\"", "\"");
        if (location.empty()) location = text_between(reply, "location:'", "'");
        r.price = text_between(src, "current_price\" value= \"", "\"");
        r.quantity = text_between(reply, "stock\":        \"", "\"");
    }
    // In GBK each of these characters is two bytes. A three-character province takes 6 bytes and
    // others 4, so "黑龙江哈尔滨" splits into 黑龙江 and 哈尔滨.
    const bool long_name =
        contains_text(location, gbk("黑龙江")) || contains_text(location, gbk("内蒙古"));
    r.state = location.substr(0, long_name ? 6 : 4);
    r.city = location.size() > (long_name ? 6u : 4u) ? location.substr(long_name ? 6 : 4, 100) : "";
    // A location with nothing after the province uses the province as the city too.
    if (r.city.empty()) r.city = r.state;

    RegexSearch values;
    values.search(mall ? MALL_VALUES : MARKET_VALUES, src);
    for (int k = 1; k <= values.match_count(); ++k) {
        const std::string v = values.submatch_text(k, 1);
        // The first and last colon-separated parts are kept, so "1627207:28320" gives
        // "1627207:28320;".
        r.sales_ids += v.substr(0, v.find(':')) + ":" + v.substr(v.rfind(':') + 1) + ";";
    }
    std::string d;
    if (mall) {
        r.subtitle =
            trim_spaces(replace_all(trim_spaces(text_between(src, "<p>", "</p>")), "\t", ""));
        d = text_between(
            SimSuite::get("http:" + trim_spaces(text_between(src, "descUrl\":\"", "\""))).body,
            "var desc='", "';");
    } else {
        r.subtitle = trim_spaces(text_between(src, "subtitle\">", "</p>"));
        d = text_between(
            SimSuite::get("http://m.shop.example/cache/wdesc/5.0?id=" + std::to_string(item.id))
                .body,
            "tfsContent : '", "',");
    }
    d = replace_all(d, "\"", "\"\"");
    d = replace_all(d, "=\"\"//", "=\"\"http://");
    d = replace_all(d, "https://", "http://");
    // Backslashes are removed after the quote steps, which drops the escape in front of 15.6\".
    d = replace_all(d, "\\", "");
    r.description = replace_all(d, "_.webp", "");
    r.main_pictures =
        mall ? texts_between_all(src, "<a href=\"#\"><img src=\"", "_60x60q90.jpg").size()
             : texts_between_all(src, "<img data-src=\"", "_50x50.jpg").size();
    return r;
}

// For each item in the world, every field read from the pages must equal the manifest's expected
// value.
TEST_F(ItemEndpoints, ManifestAgreesWithWhatThePagesSayForEveryItem) {
    for (const auto& item : world().items) {
        const auto& e = expected(item.id);
        const ReadItem r = read_item(item);
        const std::string id = std::to_string(item.id);
        EXPECT_EQ(r.title, gbk(e["title"])) << id;
        EXPECT_EQ(r.category, e["category_id"]) << id;
        EXPECT_EQ(r.state, gbk(e["location_state"])) << id;
        EXPECT_EQ(r.city, gbk(e["location_city"])) << id;
        EXPECT_EQ(r.price, e["price"]) << id;
        EXPECT_EQ(r.quantity, e["quantity"]) << id;
        EXPECT_EQ(r.skus, e["sku_combination"]) << id;
        EXPECT_EQ(r.sales_ids, e["sales_value_ids"]) << id;
        EXPECT_EQ(r.subtitle, gbk(e["subtitle"])) << id;
        EXPECT_EQ(r.description, gbk(e["description"])) << id;
        EXPECT_EQ(r.main_pictures, e["main_pictures"].size()) << id;
    }
}

}  // namespace
}  // namespace shelf::sim::testing
