// The "添加到列表" command over real loopback servers: single items, shop and category walks,
// the page-range question, the progress lines and the refusals.

#include "listing/item_list_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "listing/page_range.h"
#include "net/cookie_store.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"
#include "tests/listing/listing_fixtures.h"
#include "tests/listing/listing_hosts.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using listing_testing::fixture_page;
using listing_testing::FixtureItem;
using listing_testing::FixturePage;
using listing_testing::numbered_items;
using listing_testing::RecordingJobHost;
using listing_testing::ScriptedListingHost;
using shelf::testing::LoopbackServer;
using shelf::testing::TempDir;

// The host of the shop being walked. Its search pages are served under a path that repeats the
// host.
constexpr const char* SHOP = "s3.shop.example";

// Serves pages from one map through two loopback servers, one TLS and one plain. Network settings
// send requests for ports 443 and 80 to them, so the builder makes real HTTP fetches without
// leaving the machine.
class BuilderTest : public ::testing::Test {
protected:
    // Order matters here. The CA must exist before the TLS server, and both servers must be
    // started before their ports go into connect_to. The cookie file is installed so the builder's
    // requests read the system cookie store.
    void SetUp() override {
        std::string error;
        const auto ca = shelf::testing::make_test_ca(
            dir_ / "ca", shelf::testing::default_test_dns_names(), &error);
        ASSERT_TRUE(ca) << error;
        tls_ = std::make_unique<LoopbackServer>(*ca);
        // Both servers share one handler, so a page registered once is found whether it is fetched
        // over http or https.
        for (LoopbackServer* server : {tls_.get(), &plain_}) {
            server->get(".*", [this](const httplib::Request& request, httplib::Response& response) {
                serve(request, response);
            });
            ASSERT_TRUE(server->start());
        }
        NetworkSettings settings;
        // Requests to port 443 go to the TLS server and requests to port 80 go to the plain
        // server. This is how both schemes in the tests reach a page.
        settings.connect_to = {":443:127.0.0.1:" + std::to_string(tls_->port()),
                               ":80:127.0.0.1:" + std::to_string(plain_.port())};
        settings.ca_file = ca->ca_cert;
        ASSERT_TRUE(install_network_settings(settings));
        ASSERT_TRUE(install_system_cookie_file(dir_ / "cookies.txt"));
    }

    // Undoes SetUp. Pooled connections are released before the servers stop. Empty settings and no
    // cookie file are then installed so later tests do not reach the stopped ports.
    void TearDown() override {
        release_thread_connections();
        tls_->stop();
        plain_.stop();
        install_network_settings(NetworkSettings{});
        install_system_cookie_file({});
    }

    /// Serves `body` for `host` + `target` (path and query as the request sends them).
    void page(const std::string& host, const std::string& target, const std::string& body) {
        // The server threads read the map while a test may still register pages, hence the lock.
        std::lock_guard lock(pages_mutex_);
        pages_[host + target] = body;
    }
    void shop_page(const std::string& query, const std::string& body) {
        // Shop search pages live under /<host>/search.htm, followed by the query.
        page(SHOP, std::string("/") + SHOP + "/search.htm?" + query, body);
    }

    /// log_time_text + the UTF-8 line in GBK.
    Text line(const std::string& utf8) const { return log_time_text(clock_) + utf8_to_gbk(utf8); }

    /// Targets the shop's server received, in order.
    std::vector<std::string> shop_targets() const {
        // The TLS server records requests in arrival order. Tests that need only the latest walk
        // clear the record first.
        std::vector<std::string> targets;
        for (const auto& r : tls_->requests()) targets.push_back(r.target);
        return targets;
    }

    TempDir dir_;
    std::unique_ptr<LoopbackServer> tls_;
    LoopbackServer plain_;
    std::mutex pages_mutex_;
    std::map<std::string, std::string> pages_;

    // Fixed clock so that line() builds the same time prefix the builder writes.
    FixedClock clock_{LocalTime{2015, 11, 18, 9, 5, 7, 0}};
    ItemList items_;
    RecordingJobHost job_host_;
    ScriptedListingHost host_;
    // Declared after items_, job_host_, host_ and clock_, so those members are built first and the
    // builder's references to them are valid.
    ItemListBuilder builder_{ListingSetup{items_, job_host_, host_, clock_}};

private:
    // A host and target not in the map gets a 404 with an empty body. The refusal tests rely on
    // that.
    void serve(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(pages_mutex_);
        const auto it = pages_.find(request.get_header_value("Host") + request.target);
        if (it == pages_.end()) {
            response.status = 404;
            return;
        }
        // The charset is declared as GBK because every body is already GBK bytes.
        response.set_content(it->second, "text/html; charset=gbk");
    }
};

// --- single items ---------------------------------------------------------------------------

TEST_F(BuilderTest, SingleItemsByEachIdMarker) {
    struct Case {
        std::string page;
        std::string id;
        std::string title;
    };
    // Each page uses a different id marker: itemId in double quotes, itemId in single quotes, an
    // item_id input and a J_itemId input, followed by the ordering and cleanup rules.
    const Case cases[] = {
        {"<title>" + utf8_to_gbk("纯棉T恤-淘宝网") + "</title>\nvar g = {itemId:\"101\",x:1}",
         "101", utf8_to_gbk("纯棉T恤-淘宝网")},
        {"<TITLE>Two</TITLE>\nitemId:'102', sellerId:'9',", "102", "Two"},
        {"<title >Three</title>\n<input name=\"item_id\" value=\"103\"/>", "103", "Three"},
        {"<title>Four</title>\n<input id=\"J_itemId\" value='104'/>", "104", "Four"},
        // The first marker that gives an id wins; id and title stay untrimmed.
        {"<title> Five </title> itemId:\" 105 \", itemId:'999',", " 105 ", " Five "},
        // An empty first marker falls through to the next.
        {"<title>Six</title> itemId:\"  \", item_id\" value=\"106\"/>", "106", "Six"},
        // Zero bytes in the page become spaces.
        {std::string("<title>Se\0ven</title> itemId:'107',", 35), "107", "Se ven"},
    };
    std::vector<ItemEntry> expected;
    int n = 0;
    for (const Case& c : cases) {
        // Numbering the targets gives each case its own page in the map.
        const std::string target = "/item.htm?n=" + std::to_string(++n);
        page("item.shop.example", target, c.page);
        // As typed, without scheme: fetched over http, kept as typed.
        const std::string address = "item.shop.example" + target;
        const ListingReport report = builder_.add_to_list(address);
        EXPECT_EQ(report.outcome, ListingOutcome::added) << c.id;
        EXPECT_EQ(report.rows_added, 1u);
        // Single items are stored with an empty price. Only title, the address as typed, and id
        // come from the page.
        expected.push_back({c.title, "", address, c.id});
    }
    std::vector<ItemEntry> rows;
    for (const auto& row : items_.rows()) rows.push_back(row.entry);
    EXPECT_EQ(rows, expected);
    // Adding single items logs nothing. counts gets the list size after each add, so the last
    // count equals the number of cases.
    EXPECT_TRUE(job_host_.lines.empty());
    ASSERT_EQ(job_host_.counts.size(), std::size(cases));
    EXPECT_EQ(job_host_.counts.back(), std::size(cases));
}

// No duplicate check is made: the same address added twice gives two rows.
TEST_F(BuilderTest, TheSameItemTwiceGivesTwoRows) {
    page("item.shop.example", "/item.htm?id=5", "<title>T</title> itemId:\"5\",");
    EXPECT_EQ(builder_.add_to_list("http://item.shop.example/item.htm?id=5").outcome,
              ListingOutcome::added);
    EXPECT_EQ(builder_.add_to_list("http://item.shop.example/item.htm?id=5").outcome,
              ListingOutcome::added);
    EXPECT_EQ(items_.size(), 2u);
}

TEST_F(BuilderTest, SingleItemRefusals) {
    page("item.shop.example", "/noid", "<title>T</title> no id here");
    page("item.shop.example", "/notitle", "itemId:\"5\", <title>   </title>");
    page("item.shop.example", "/emptytitle", "itemId:\"5\", <title></title><title >  </title>");
    // Every refusal, whether no id, a blank title, an empty title, a 404 or a malformed address,
    // logs exactly one "address wrong" line and adds no row.
    for (const char* address : {"http://item.shop.example/noid", "http://item.shop.example/notitle",
                                "http://item.shop.example/emptytitle",
                                "http://item.shop.example/missing",  // 404, empty body
                                " item.shop.example/noid"}) {        // leading space: bad address
        job_host_.lines.clear();
        const ListingReport report = builder_.add_to_list(address);
        EXPECT_EQ(report.outcome, ListingOutcome::refused) << address;
        EXPECT_EQ(job_host_.lines, std::vector<Text>{line("  地址输入不正确，未识别到宝贝！\r\n")})
            << address;
    }
    EXPECT_TRUE(items_.empty());
    EXPECT_TRUE(job_host_.counts.empty());
}

TEST_F(BuilderTest, AnEmptyAddressDoesNothing) {
    // In every mode, an empty address and one of only blank characters are ignored without any log
    // line or request.
    for (CollectMode mode : {CollectMode::single, CollectMode::list, CollectMode::shop}) {
        builder_.set_collect_mode(mode);
        EXPECT_EQ(builder_.add_to_list("").outcome, ListingOutcome::ignored);
        EXPECT_EQ(builder_.add_to_list("  \xA1\xA1 ").outcome, ListingOutcome::ignored);
    }
    EXPECT_TRUE(job_host_.lines.empty());
    EXPECT_EQ(plain_.request_count() + tls_->request_count(), 0u);
}

// --- shop walks -------------------------------------------------------------------------------

TEST_F(BuilderTest, ThreePagesAreWalkedFetchingPageOneTwice) {
    FixturePage first;
    first.tpl = 2;
    first.page_info = "1/3";
    first.result_count = "52";
    first.items = numbered_items(20, 1000);
    // The first page is served both bare and as pageNum=1. The builder fetches the bare page to
    // read the count and page info, then fetches pageNum=1 as the first page of the walk.
    shop_page("search=y", fixture_page(first));
    shop_page("search=y&pageNum=1", fixture_page(first));
    FixturePage second = first;
    second.page_info = "2/3";
    second.items = numbered_items(20, 2000);
    shop_page("search=y&pageNum=2", fixture_page(second));
    FixturePage third = first;
    third.page_info = "3/3";
    third.items = numbered_items(12, 3000);
    shop_page("search=y&pageNum=3", fixture_page(third));

    // Five rows are already in the list. The progress counts 25, 45 and 57 are list sizes (5+20,
    // +20, +12), while rows_added counts only the 52 new rows.
    for (int k = 0; k < 5; ++k) items_.append({"old", "", "", std::to_string(k)});
    builder_.set_collect_mode(CollectMode::shop);
    const ListingReport report =
        builder_.add_to_list(std::string("https://") + SHOP + "/index.htm");
    EXPECT_EQ(report.outcome, ListingOutcome::listed);
    EXPECT_EQ(report.rows_added, 52u);

    const std::string base = std::string("/") + SHOP + "/search.htm?search=y";
    EXPECT_EQ(shop_targets(), (std::vector<std::string>{base, base + "&pageNum=1",
                                                        base + "&pageNum=2", base + "&pageNum=3"}));
    const std::vector<Text> expected_lines = {
        line("  正在分析地址……\r\n"),
        line("  共搜索到：52 个商品\r\n"),
        line("  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！\r\n"),
        line("  线程：1  正在读取宝贝列表 第：  1 /3 页\r\n"),
        line("  线程：1  读取成功，成功提取了：  25  个宝贝\r\n"),
        line("  线程：1  正在读取宝贝列表 第：  2 /3 页\r\n"),
        line("  线程：1  读取成功，成功提取了：  45  个宝贝\r\n"),
        line("  线程：1  正在读取宝贝列表 第：  3 /3 页\r\n"),
        line("  线程：1  读取成功，成功提取了：  57  个宝贝\r\n"),
        line("  宝贝下载完成 【共提取了：  57  个宝贝】\r\n"),
    };
    EXPECT_EQ(job_host_.lines, expected_lines);
    EXPECT_EQ(job_host_.counts, (std::vector<std::size_t>{25, 45, 57}));
    // Events run after each fetch, each row and each page.
    EXPECT_EQ(host_.pumps, 3 + 52 + 3);
    EXPECT_TRUE(host_.asked.empty());

    const auto rows = items_.rows();
    // 5 old rows plus 52 new ones. Index 5 is the first new row and carries the fixture's title,
    // price, item address and id.
    ASSERT_EQ(rows.size(), 57u);
    EXPECT_EQ(rows[5].entry, (ItemEntry{utf8_to_gbk("测试宝贝1000"), "10.50",
                                        "http://item.shop.example/item.htm?id=1000", "1000"}));
    EXPECT_EQ(rows[56].entry.id, "3011");
    // The range covers pages 3 to 3 of 3, since no question was asked.
    EXPECT_EQ(builder_.page_range(), (PageRange{3, 3}));
    EXPECT_EQ(builder_.target().shop_host, SHOP);
    EXPECT_EQ(builder_.target().listing_form, ListingForm::no_form);
}

// Items 18 and 19 have no price. Their rows get empty prices, and the earlier rows keep their own
// prices, so prices are not shifted onto the wrong items.
TEST_F(BuilderTest, TwentyItemsAndEighteenPricesOverTheWire) {
    FixturePage first;
    first.tpl = 2;
    first.items = numbered_items(20, 5000);
    first.items[18].price.clear();
    first.items[19].price.clear();
    shop_page("search=y", fixture_page(first));
    shop_page("search=y&pageNum=1", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/").rows_added, 20u);
    const auto rows = items_.rows();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[17].entry.price, first.items[17].price);
    EXPECT_EQ(rows[18].entry.price, "");
    EXPECT_EQ(rows[19].entry.price, "");
    EXPECT_EQ(rows[19].entry.id, "5019");
}

TEST_F(BuilderTest, MoreThan35PagesAskForARange) {
    FixturePage first;
    first.page_info = "1/36";
    shop_page("search=y", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    // 36 pages exceed the 35-page limit, so the host is asked once with {36, 0}. This answer
    // narrows the range to pages 33 to 36.
    host_.answer = [](PageRange range) -> std::optional<PageRange> {
        EXPECT_EQ(apply_page_range_entry(range, "33", "36"), PageRangeVerdict::accepted);
        return range;
    };
    // The later pages are missing (404): each still gets its two lines and adds nothing.
    const ListingReport report = builder_.add_to_list(std::string("https://") + SHOP + "/");
    EXPECT_EQ(report.outcome, ListingOutcome::listed);
    EXPECT_EQ(report.rows_added, 0u);
    EXPECT_EQ(host_.asked, (std::vector<PageRange>{{36, 0}}));
    const std::string base = std::string("/") + SHOP + "/search.htm?search=y";
    EXPECT_EQ(shop_targets(),
              (std::vector<std::string>{base, base + "&pageNum=33", base + "&pageNum=34",
                                        base + "&pageNum=35", base + "&pageNum=36"}));
    // 3 opening lines (analysing, found, range), then two lines for each of the 4 pages, then the
    // closing line.
    EXPECT_EQ(job_host_.lines.size(), 3u + 4u * 2u + 1u);
    EXPECT_EQ(job_host_.lines[3], line("  线程：1  正在读取宝贝列表 第：  33 /36 页\r\n"));
    EXPECT_EQ(job_host_.lines.back(), line("  宝贝下载完成 【共提取了：  0  个宝贝】\r\n"));
}

TEST_F(BuilderTest, ThirtyFivePagesDoNotAsk) {
    FixturePage first;
    first.page_info = "1/35";
    shop_page("search=y", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/").outcome,
              ListingOutcome::listed);
    EXPECT_TRUE(host_.asked.empty());
    // Exactly 35 pages asks nothing. 36 requests means the bare first page plus pageNum=1 to 35.
    EXPECT_EQ(tls_->request_count(), 36u);
}

TEST_F(BuilderTest, ADeclinedOrInvalidRangeAbandonsTheListing) {
    FixturePage first;
    first.page_info = "1/40";
    first.items = numbered_items(3, 10);
    shop_page("search=y", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    const std::string address = std::string("https://") + SHOP + "/";
    // The first call runs with no answer set and is declined. The second answer, spanning 40
    // pages, is declined as well. In both cases only the bare first page is fetched.
    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::range_declined);
    host_.answer = [](PageRange) -> std::optional<PageRange> {
        return PageRange{40, 0};
    };  // 40 pages
    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::range_declined);
    EXPECT_EQ(host_.asked.size(), 2u);
    EXPECT_EQ(tls_->request_count(), 2u);  // the first page, twice
    EXPECT_TRUE(items_.empty());
}

TEST_F(BuilderTest, ShopRefusals) {
    builder_.set_collect_mode(CollectMode::shop);
    const Text refused = line("  店铺地址输入不正确，未识别到宝贝！\r\n");
    const Text analysing = line("  正在分析地址……\r\n");
    struct Case {
        std::string address;
        std::vector<Text> lines;
    };
    FixturePage no_count;
    no_count.page_info = "";
    no_count.result_count = "0";
    // An empty body stops the walk with only the analysing and refusal lines, before any found
    // line.
    page("empty.shop.example", "/empty.shop.example/search.htm?search=y", "");
    page("none.shop.example", "/none.shop.example/search.htm?search=y", fixture_page(no_count));
    FixturePage words;
    // A page count that is not a number gives a found line and then the shop's no-items line, not
    // the address refusal.
    words.page_info = "1/abc";
    page("words.shop.example", "/words.shop.example/search.htm?search=y", fixture_page(words));
    const Case cases[] = {
        {"https://s3.shop.example", {analysing, refused}},
        {"https://item.shop.example/item.htm?id=1", {analysing, refused}},
        {"http://detail.shop.example/item.htm?id=1", {analysing, refused}},
        {"https://empty.shop.example/", {analysing, refused}},
        {"https://none.shop.example/",
         {analysing, line("  共搜索到：0 个商品\r\n"), line("  该店铺未识别到宝贝！\r\n")}},
        {"https://words.shop.example/",
         {analysing, line("  共搜索到：1 个商品\r\n"), line("  该店铺未识别到宝贝！\r\n")}},
    };
    for (const Case& c : cases) {
        job_host_.lines.clear();
        EXPECT_EQ(builder_.add_to_list(c.address).outcome, ListingOutcome::refused) << c.address;
        EXPECT_EQ(job_host_.lines, c.lines) << c.address;
    }
    EXPECT_TRUE(items_.empty());
}

// --- category walks --------------------------------------------------------------------------

TEST_F(BuilderTest, CategoryFormsWalkTheirOwnPages) {
    FixturePage p;
    p.tpl = 5;
    p.items = numbered_items(2, 70);
    p.page_info = "1/2";
    const std::string body = fixture_page(p);
    // The scid and catId forms use the fixed search path with grid view and hot-sell order. The
    // address form instead appends pageNum to the typed address, without its "#bd".
    const std::string category = std::string("/") + SHOP + "/search.htm?&search=y&";
    const std::string grid = "&viewType=grid&orderType=_hotsell&pageNum=";
    for (const char* key : {"scid=12", "catId=12"}) {
        // Pages 1 and 2 are registered for both keys, so each form finds its own pages.
        for (const char* n : {"1", "2"}) page(SHOP, category + key + grid + n, body);
    }
    page(SHOP, std::string("/") + SHOP + "/category-12.htm?a=1&scid=12&pageNum=1", body);
    page(SHOP, std::string("/") + SHOP + "/category-12.htm?a=1&scid=12&pageNum=2", body);

    builder_.set_collect_mode(CollectMode::list);
    const std::string h = std::string("https://") + SHOP;
    struct Case {
        std::string address;
        ListingForm form;
        std::string first_target;
    };
    const Case cases[] = {
        {h + "/search.htm?spm=1&scid=12&x=1", ListingForm::by_scid,
         category + "scid=12" + grid + "1"},
        {h + "/category-12-3.htm?spm=1", ListingForm::by_cat_id,
         category + "catId=12" + grid + "1"},
        {h + "/category-12.htm?a=1&scid=12#bd", ListingForm::by_address,
         std::string("/") + SHOP + "/category-12.htm?a=1&scid=12&pageNum=1"},
    };
    // Each form fetches page 1 twice (once for the count, once as a walked page) and then page 2.
    // Two items on each of the two pages gives 4 rows.
    for (const Case& c : cases) {
        tls_->clear_requests();
        const ListingReport report = builder_.add_to_list(c.address);
        EXPECT_EQ(report.outcome, ListingOutcome::listed) << c.address;
        EXPECT_EQ(report.rows_added, 4u) << c.address;
        EXPECT_EQ(builder_.target().listing_form, c.form);
        const auto targets = shop_targets();
        ASSERT_EQ(targets.size(), 3u) << c.address;
        EXPECT_EQ(targets[0], c.first_target);
        EXPECT_EQ(targets[1], c.first_target);
        // Replaces the trailing "1" of the first target with "2".
        EXPECT_EQ(targets[2], c.first_target.substr(0, c.first_target.size() - 1) + "2");
    }
}

TEST_F(BuilderTest, CategoryRefusalsAndTheResetOfTheTarget) {
    builder_.set_collect_mode(CollectMode::list);
    // "scid=" right after the "?" is refused. The target still keeps the shop host and the scid
    // form, with an empty key.
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/search.htm?scid=12").outcome,
              ListingOutcome::refused);
    EXPECT_EQ(job_host_.lines,
              (std::vector<Text>{line("  正在分析地址……\r\n"),
                                 line("  分类地址输入不正确，未识别到宝贝！\r\n")}));
    EXPECT_EQ(builder_.target(), (ListingTarget{SHOP, ListingForm::by_scid, ""}));

    // A category whose first page has no page count; then one whose fetch fails.
    FixturePage no_count;
    no_count.page_info = "";
    // A first page without a page count ends in the category's no-items line.
    page(SHOP,
         std::string("/") + SHOP +
             "/search.htm?&search=y&catId=5&viewType=grid&orderType=_hotsell&pageNum=1",
         fixture_page(no_count));
    job_host_.lines.clear();
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/category-5.htm").outcome,
              ListingOutcome::refused);
    EXPECT_EQ(job_host_.lines.back(), line("  该分类未识别到宝贝！\r\n"));
    job_host_.lines.clear();
    // category-6 has no page, so the fetch gets a 404 and ends in the address refusal line
    // instead.
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/category-6.htm").outcome,
              ListingOutcome::refused);
    EXPECT_EQ(job_host_.lines.back(), line("  分类地址输入不正确，未识别到宝贝！\r\n"));

    // Shop mode afterwards: the category part of the target is reset, the host overwritten.
    builder_.set_collect_mode(CollectMode::shop);
    // The shop mode resets the category part of the target and overwrites the host.
    builder_.add_to_list("https://other.shop.example/");
    EXPECT_EQ(builder_.target(), (ListingTarget{"other.shop.example", ListingForm::no_form, ""}));
}

// --- cookies and re-entry -------------------------------------------------------------------

TEST_F(BuilderTest, ListingRequestsCarryTheStoredCookies) {
    Cookie login;
    login.name = "member";
    login.value = "yes";
    login.domain = ".shop.example";
    login.http_only = true;
    // A parent-domain, http-only cookie must be sent on both requests of a one-page walk: the bare
    // page and pageNum=1.
    ASSERT_TRUE(system_cookie_store().add_cookie(login));
    FixturePage first;
    first.page_info = "1/1";
    shop_page("search=y", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    builder_.add_to_list(std::string("https://") + SHOP + "/");
    const auto requests = tls_->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_NE(r.header("Cookie").find("member=yes"), std::string::npos) << r.target;
    }
}

TEST_F(BuilderTest, ACommandGivenDuringAWalkIsIgnored) {
    FixturePage first;
    first.page_info = "1/2";
    first.items = numbered_items(2, 40);
    shop_page("search=y", fixture_page(first));
    shop_page("search=y&pageNum=1", fixture_page(first));
    shop_page("search=y&pageNum=2", fixture_page(first));
    builder_.set_collect_mode(CollectMode::shop);
    std::vector<ListingOutcome> nested;
    // on_events runs while the builder pumps events during the walk. Every nested add must return
    // busy and leave the target and the walk untouched.
    host_.on_events = [&] {
        nested.push_back(builder_.add_to_list("https://other.shop.example/").outcome);
    };
    EXPECT_EQ(builder_.add_to_list(std::string("https://") + SHOP + "/").rows_added, 4u);
    ASSERT_FALSE(nested.empty());
    for (ListingOutcome o : nested) EXPECT_EQ(o, ListingOutcome::busy);
    EXPECT_EQ(builder_.target().shop_host, SHOP);
    // Cleared before nested goes out of scope, because the lambda holds a reference to it.
    host_.on_events = nullptr;
}

}  // namespace
}  // namespace shelf
