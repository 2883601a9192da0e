// End to end over loopback: the marketplace simulator's shops and categories, in each of the
// seven listing templates, listed by the builder and compared with the simulator's manifest.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "listing/item_list_builder.h"
#include "listing/page_range.h"
#include "net/cookie_store.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"
#include "services/market_sim/sim_harness.h"
#include "tests/listing/listing_hosts.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using listing_testing::RecordingJobHost;
using listing_testing::ScriptedListingHost;
using nlohmann::json;

// One simulator harness with a fixed seed is started per suite and shared through static pointers,
// together with the manifest it writes. Before each test, the simulator's network settings and a
// per-test cookie file are installed. Each test gets a fresh builder wired to an ItemList, a job
// host that records the lines written, and a listing host whose range answers are scripted.
class SimListing : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // The suite hooks are static, so the shared objects live on the heap and TearDownTestSuite
        // deletes them.
        dir_ = new shelf::testing::TempDir();
        sim::HarnessOptions options;
        options.config.seed = 11;
        // Eight regular shops of about 45 items each: one, two, three and four pages.
        options.config.item_count = 360;
        options.options_dir = dir_->path() / "options";
        options.with_maker = false;
        std::string error;
        // release() hands ownership to the static pointer. An ASSERT here only leaves this
        // function, which is why SetUp checks harness_ again before each test.
        harness_ = sim::SimHarness::start(options, error).release();
        ASSERT_NE(harness_, nullptr) << error;
        std::ifstream in(harness_->manifest_file());
        // The manifest describes each shop: label, address, host, template, page-info form, page
        // counts, categories and expected rows. It also lists decoy ids and the login cookie.
        manifest_ = new json(json::parse(in));
    }
    static void TearDownTestSuite() {
        delete harness_;
        delete manifest_;
        delete dir_;
        harness_ = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_NE(harness_, nullptr);
        const NetworkSettingsLoad load =
            load_network_settings(harness_->network_ini().parent_path());
        // A settings file that loads with warnings fails the test here, rather than letting
        // listings run against partial settings.
        ASSERT_TRUE(load.warnings.empty());
        ASSERT_TRUE(install_network_settings(load.settings));
        // Each test has its own temporary folder, so a login cookie added in one test cannot reach
        // another.
        ASSERT_TRUE(install_system_cookie_file(test_dir_ / "cookies.txt"));
    }
    void TearDown() override {
        // The connections kept by this thread are dropped before the settings are cleared, so the
        // next test does not reuse sockets opened under this test's settings, such as a dead
        // proxy.
        release_thread_connections();
        install_network_settings(NetworkSettings{});
        install_system_cookie_file({});
    }

    // Searches the shops by label. An unknown label returns a static null json, so the mistake
    // surfaces in the caller's assertions rather than here.
    static const json& shop(const std::string& label) {
        for (const auto& s : (*manifest_)["shops"])
            if (s["label"] == label) return s;
        static const json none;
        return none;
    }
    // Turns manifest rows in the range from, to into ItemEntry values of name, price, address and
    // item id. The UTF-8 name is converted to GBK to match listed text, and a range past the end
    // is clipped by the loop.
    static std::vector<ItemEntry> manifest_rows(const json& shop, std::size_t from = 0,
                                                std::size_t to = SIZE_MAX) {
        std::vector<ItemEntry> rows;
        const auto& all = shop["rows"];
        for (std::size_t k = from; k < all.size() && k < to; ++k) {
            const auto& r = all[k];
            rows.push_back({utf8_to_gbk(r["name"].get<std::string>()), r["price"], r["address"],
                            r["item_id"]});
        }
        return rows;
    }
    std::vector<ItemEntry> listed() const {
        std::vector<ItemEntry> rows;
        for (const auto& row : items_.rows()) rows.push_back(row.entry);
        return rows;
    }
    // Counts both served shop pages and login-wall answers, giving the number of shop pages the
    // builder requested.
    int shop_hits() const {
        return harness_->sim().hits("shop_page") + harness_->sim().hits("shop_login_wall");
    }

    static inline sim::SimHarness* harness_ = nullptr;
    static inline json* manifest_ = nullptr;
    static inline shelf::testing::TempDir* dir_ = nullptr;

    shelf::testing::TempDir test_dir_;
    ItemList items_;
    RecordingJobHost job_host_;
    ScriptedListingHost host_;
    // Declared last, so the list and both hosts it refers to are already built.
    ItemListBuilder builder_{ListingSetup{items_, job_host_, host_}};
};

// Lists every shop that needs no login and is not synthetic, each from an empty list. For each, it
// checks the rows against the manifest, the number of page fetches, and that no decoy id appears.
// The sets then show that the shops covered all seven templates, all four page-info forms and a
// three-page shop. An empty host_.asked shows that none of these shops led to a range question.
TEST_F(SimListing, EveryTemplateShopListsTheManifestRows) {
    std::set<int> templates;
    std::set<int> page_counts;
    std::set<int> info_forms;
    builder_.set_collect_mode(CollectMode::shop);
    for (const auto& s : (*manifest_)["shops"]) {
        if (s["login_required"].get<bool>() || s["synthetic"].get<bool>()) continue;
        items_.clear();
        const int hits_before = shop_hits();
        const ListingReport report = builder_.add_to_list(s["address"].get<std::string>());
        const std::string label = s["label"];
        EXPECT_EQ(report.outcome, ListingOutcome::listed) << label;
        EXPECT_EQ(listed(), manifest_rows(s)) << label;
        // The first page, then every page including page 1 again.
        const int pages = s["pages"].get<int>();
        // A three-page shop therefore costs four shop hits.
        EXPECT_EQ(shop_hits() - hits_before, pages + 1) << label;
        templates.insert(s["template"].get<int>());
        page_counts.insert(pages);
        info_forms.insert(s["page_info_form"].get<int>());
        for (const auto& row : items_.rows()) {
            for (const auto& decoy : (*manifest_)["decoy_ids"])
                EXPECT_NE(row.entry.id, decoy.get<std::string>());
        }
    }
    EXPECT_EQ(templates, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(info_forms, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(page_counts.count(3)) << "no shop of three pages";
    EXPECT_TRUE(host_.asked.empty());
}

TEST_F(SimListing, PricesPairWithItemsByOrderOnAPageWithTwentyItemsAndEighteenPrices) {
    const json* shop_json = nullptr;
    for (const auto& s : (*manifest_)["shops"])
        if (s["unpriced_per_page"].get<int>() == 2 && s["per_page"].get<int>() == 20) shop_json = &s;
    ASSERT_NE(shop_json, nullptr);
    builder_.set_collect_mode(CollectMode::shop);
    EXPECT_EQ(builder_.add_to_list((*shop_json)["address"].get<std::string>()).outcome,
              ListingOutcome::listed);
    const std::vector<ItemEntry> rows = listed();
    ASSERT_GE(rows.size(), 20u);
    // Rows 18 and 19 lack prices, and the manifest leaves the same prices empty, so pairing by
    // order agrees with the simulator's own data.
    for (std::size_t k = 0; k < 18; ++k) EXPECT_FALSE(rows[k].price.empty()) << k;
    EXPECT_TRUE(rows[18].price.empty());
    EXPECT_TRUE(rows[19].price.empty());
    EXPECT_EQ(rows, manifest_rows(*shop_json));
}

// The builder asks the host once, offering {36, 0}. The scripted answer enters 1 to 36 through the
// dialog rule, 35 apart and so accepted, and the listing must hold every row of the 36 pages.
TEST_F(SimListing, AShopOfThirtySixPagesAsksForARange) {
    const json& over = shop("shop9036");
    ASSERT_EQ(over["pages"].get<int>(), 36);
    builder_.set_collect_mode(CollectMode::shop);
    host_.answer = [](PageRange range) -> std::optional<PageRange> {
        EXPECT_EQ(apply_page_range_entry(range, "1", "36"), PageRangeVerdict::accepted);
        return range;
    };
    EXPECT_EQ(builder_.add_to_list(over["address"].get<std::string>()).outcome,
              ListingOutcome::listed);
    EXPECT_EQ(host_.asked, (std::vector<PageRange>{{36, 0}}));
    const std::size_t per_page = over["per_page"].get<std::size_t>();
    EXPECT_EQ(listed(), manifest_rows(over, 0, 36 * per_page));
}

// Categories of two shops are reached through three address forms: a search address with scid and
// extra parameters, a category address with a page suffix, and a category address with scid and a
// fragment. Each form must list exactly the category's item ids, in manifest order.
TEST_F(SimListing, CategoriesListTheirItemsInEveryAddressForm) {
    builder_.set_collect_mode(CollectMode::list);
    for (const char* label : {"shop1002", "shop1005"}) {
        const json& s = shop(label);
        const std::string host = s["host"];
        for (const auto& category : s["categories"]) {
            const std::string scid = category["scid"];
            std::vector<std::string> expected_ids = category["item_ids"];
            ASSERT_FALSE(expected_ids.empty());
            for (const std::string& address :
                 {"https://" + host + "/search.htm?spm=a1&scid=" + scid + "&orderType=hotsell_desc",
                  "https://" + host + "/category-" + scid + "-1.htm?spm=a2",
                  "https://" + host + "/category-" + scid + ".htm?spm=a3&scid=" + scid + "#bd"}) {
                items_.clear();
                EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::listed) << address;
                std::vector<std::string> ids;
                for (const auto& row : items_.rows()) ids.push_back(row.entry.id);
                EXPECT_EQ(ids, expected_ids) << address;
            }
        }
    }
}

TEST_F(SimListing, ALoginOnlyShopListsOnceTheLoginCookieIsThere) {
    const json* members = nullptr;
    for (const auto& s : (*manifest_)["shops"])
        if (s["login_required"].get<bool>()) members = &s;
    ASSERT_NE(members, nullptr);
    builder_.set_collect_mode(CollectMode::shop);
    const std::string address = (*members)["address"];

    // Without the cookie the shop gives no items. The add is refused with the no-items line, and
    // the list stays empty.
    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::refused);
    EXPECT_TRUE(items_.empty());
    EXPECT_NE(job_host_.lines.back().find(utf8_to_gbk("该店铺未识别到宝贝！")), std::string::npos);

    // What the login browser does when the login page sets its cookie.
    Cookie login;
    login.name = (*manifest_)["login_cookie"]["name"];
    login.value = (*manifest_)["login_cookie"]["value"];
    // The leading dot makes the cookie match every host under the shop domain, including this
    // shop's own host.
    login.domain = "." + (*manifest_)["hosts"]["shop_domain"].get<std::string>();
    login.http_only = true;
    ASSERT_TRUE(system_cookie_store().add_cookie(login));

    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::listed);
    EXPECT_EQ(listed(), manifest_rows(*members));
    EXPECT_FALSE(items_.empty());
}

// A proxy that is not there: the listing names it, not the address the user typed. An address
// that is wrong on its own still gets the old verdict.
TEST_F(SimListing, ADeadProxyIsNamedInsteadOfAWrongAddress) {
    // Nothing listens on this port, so every request through the proxy fails to connect.
    const int dead = shelf::testing::unused_loopback_port();
    ASSERT_GT(dead, 0);
    NetworkSettings settings = *network_settings();
    settings.proxy = "http://127.0.0.1:" + std::to_string(dead);
    ASSERT_TRUE(install_network_settings(settings));
    // The expected cause names the proxy exactly as written in the settings, not the address being
    // listed.
    const Text cause = utf8_to_gbk("代理服务器 http://127.0.0.1:" + std::to_string(dead) + " 无法连接");
    const json& first = shop("shop1002");
    const std::string host = first["host"];
    const std::string scid = first["categories"][0]["scid"];
    struct Case {
        CollectMode mode;
        std::string address;
        // Each mode reads a different page kind and has its own wording, and {} marks where the
        // cause is inserted.
        const char* line;  ///< what the last line says (UTF-8), the cause in its brackets
    };
    const Case cases[] = {
        {CollectMode::shop, first["address"], "  无法读取店铺页面（{}），未识别到宝贝！\r\n"},
        {CollectMode::list, "https://" + host + "/category-" + scid + "-1.htm?spm=a2",
         "  无法读取分类页面（{}），未识别到宝贝！\r\n"},
        {CollectMode::single, first["rows"][0]["address"],
         "  无法读取宝贝页面（{}），未识别到宝贝！\r\n"},
    };
    for (const Case& c : cases) {
        job_host_.lines.clear();
        builder_.set_collect_mode(c.mode);
        const ListingReport report = builder_.add_to_list(c.address);
        EXPECT_EQ(report.outcome, ListingOutcome::refused) << c.address;
        EXPECT_EQ(report.failure_cause, cause) << c.address;
        ASSERT_FALSE(job_host_.lines.empty());
        Text expected = utf8_to_gbk(c.line);
        expected.replace(expected.find("{}"), 2, cause);
        EXPECT_TRUE(ends_with_text(job_host_.lines.back(), expected)) << gbk_to_utf8(job_host_.lines.back());
        // The address itself was fine, so no line may use the wrong-address wording.
        for (const Text& line : job_host_.lines)
            EXPECT_EQ(line.find(utf8_to_gbk("输入不正确")), Text::npos) << gbk_to_utf8(line);
    }
    EXPECT_TRUE(items_.empty());

    // An item address in shop mode is refused before any request, as before.
    job_host_.lines.clear();
    builder_.set_collect_mode(CollectMode::shop);
    // An item address in shop mode is refused with an empty failure cause. No request is made, so
    // the dead proxy plays no part.
    const ListingReport item_in_shop_mode =
        builder_.add_to_list(first["rows"][0]["address"].get<std::string>());
    EXPECT_EQ(item_in_shop_mode.outcome, ListingOutcome::refused);
    EXPECT_TRUE(item_in_shop_mode.failure_cause.empty());
    EXPECT_TRUE(ends_with_text(job_host_.lines.back(), utf8_to_gbk("  店铺地址输入不正确，未识别到宝贝！\r\n")));
}

// With no answer from the host, the builder stops after one shop page with range_declined and
// lists nothing. Then the scripted answer first tries 4 to 40, which is 36 apart and bad_span,
// before 5 to 40 is accepted as {40, 4}.
TEST_F(SimListing, AShopOfFortyPagesListsTheChosenRange) {
    const json& big = shop("shop9000");
    ASSERT_EQ(big["pages"].get<int>(), 40);
    builder_.set_collect_mode(CollectMode::shop);
    const std::string address = big["address"];

    // No range: nothing is listed.
    const int hits_before = shop_hits();
    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::range_declined);
    EXPECT_EQ(shop_hits() - hits_before, 1);
    EXPECT_TRUE(items_.empty());

    host_.answer = [](PageRange range) -> std::optional<PageRange> {
        PageRange tried = range;
        EXPECT_EQ(apply_page_range_entry(tried, "4", "40"), PageRangeVerdict::bad_span);
        EXPECT_EQ(apply_page_range_entry(range, "5", "40"), PageRangeVerdict::accepted);
        return range;
    };
    EXPECT_EQ(builder_.add_to_list(address).outcome, ListingOutcome::listed);
    // Each add_to_list call asked once, and both times it offered {40, 0}.
    EXPECT_EQ(host_.asked, (std::vector<PageRange>{{40, 0}, {40, 0}}));
    const std::size_t per_page = big["per_page"].get<std::size_t>();
    // {40, 4} means pages 5 to 40, so the rows start after four pages' worth of items and end
    // after forty.
    EXPECT_EQ(listed(), manifest_rows(big, 4 * per_page, 40 * per_page));
    EXPECT_EQ(builder_.page_range(), (PageRange{40, 40}));
}

}  // namespace
}  // namespace shelf
