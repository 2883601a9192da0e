// End to end over loopback: a real collection job with the marketplace stages against the
// simulated marketplace and the maker service; the package rows must carry the manifest's
// field values.

#include "engine/stages/market_stages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "config/options.h"
#include "config/platform_paths.h"
#include "engine/collection_engine.h"
#include "engine/stages/item_basics.h"
#include "services/market_sim/sim_harness.h"
#include "tests/engine_stages/item_stage_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::gbk;
using testing::read_file_bytes;

// Upper bound for one job in wait_until_idle; a job still busy after it fails the idle
// expectation.
constexpr auto JOB_LIMIT = std::chrono::seconds(120);

/// True when `actual` equals `expected`, where every "{random}" of `expected` stands for a
/// property id from 99900000 to 99999999.
bool matches_with_random(const std::string& expected, const std::string& actual) {
    const std::string mark = "{random}";
    std::size_t e = 0;
    std::size_t a = 0;
    // Alternates literal chunks of expected with placeholders. Each chunk must match at the cursor
    // in actual, and each placeholder must match exactly eight digits beginning 999. Example:
    // a{random}; against a99912345; matches a, then 99912345, then ; and the cursor ends at the
    // end of actual.
    while (true) {
        const std::size_t next = expected.find(mark, e);
        // With no further mark, npos as the length takes the rest of expected.
        const std::string literal = expected.substr(e, next == std::string::npos ? next : next - e);
        if (actual.compare(a, literal.size(), literal) != 0) return false;
        a += literal.size();
        // The last chunk must also end actual, so trailing extra text fails.
        if (next == std::string::npos) return a == actual.size();
        if (actual.size() < a + 8 || actual.compare(a, 3, "999") != 0) return false;
        for (std::size_t k = a; k < a + 8; ++k) {
            if (actual[k] < '0' || actual[k] > '9') return false;
        }
        a += 8;
        e = next + mark.size();
    }
}

// All tests share one simulated world started in SetUpTestSuite. Request counters therefore
// accumulate across tests, and catalogues cached by one job remain for the next, which later
// expectations rely on.
class MarketJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Heap objects behind static pointers live from suite setup until TearDownTestSuite
        // deletes them.
        dir_ = new testing::TempDir();
        sim::HarnessOptions options;
        // A fixed seed and item count make the manifest the same on every run.
        options.config.seed = 7;
        options.config.item_count = 40;
        options.options_dir = dir_->path() / "options";
        std::string error;
        // release() hands ownership to the static pointer; on failure, error says why.
        harness_ = sim::SimHarness::start(options, error).release();
        ASSERT_NE(harness_, nullptr) << error;
        // A port of zero means the maker service did not start, and its note is shown.
        ASSERT_GT(harness_->maker_port(), 0) << harness_->maker_note();

        // The private provider's prefix, enciphered with its credential's secret.
        for (const auto& c : harness_->sim().config().credentials) {
            pool_.push_back({c.key, c.secret});
            if (c.key.ends_with("88")) {
                ASSERT_TRUE(write_profile_string(
                    harness_->network_ini(), NETWORK_SETTINGS_SECTION, PRIVATE_SOURCE_KEY,
                    encipher_private_prefix(harness_->sim().config().hosts.private_source_prefix,
                                            c.secret)));
            }
        }
        // Settings are loaded after that write and must load without warnings. Once installed they
        // stay in force until TearDownTestSuite installs defaults.
        const NetworkSettingsLoad load = load_network_settings(options.options_dir);
        ASSERT_TRUE(load.warnings.empty());
        ASSERT_TRUE(install_network_settings(load.settings));
        settings_ = new NetworkSettings(load.settings);
        maker_ = new MakerService(maker_service_base_of(*settings_));

        std::ifstream manifest_file(harness_->manifest_file());
        // The manifest gives each item's expected field values and whether it should fail; it is
        // parsed once and shared.
        manifest_ = new nlohmann::json(nlohmann::json::parse(manifest_file));
    }

    static void TearDownTestSuite() {
        // Installed settings are reset to defaults before the objects they came from are deleted.
        install_network_settings(NetworkSettings{});
        delete maker_;
        delete settings_;
        delete manifest_;
        delete harness_;
        delete dir_;
    }

    // Each job gets a fresh setup that rereads the cipher from the options folder.
    MarketStagesSetup stages_setup() const {
        MarketStagesSetup setup;
        setup.hosts = *settings_;
        setup.maker = maker_;
        setup.options_folder = dir_->path() / "options";
        setup.private_source_cipher = read_private_source_cipher(setup.options_folder);
        return setup;
    }

    struct JobResult {
        std::vector<CompletionSummary> summaries;
        std::vector<Text> log;
        std::string csv;
        Text csv_path;
    };

    /// One job over every item of the world (the first `limit`), written in `format`.
    JobResult run_job(PackageFormat format, const LocalTime& start,
                      std::size_t limit = SIZE_MAX) {
        testing::LogHost host;
        ItemList items;
        for (const auto& item : (*manifest_)["items"]) {
            // Stops once limit items are taken; the default SIZE_MAX takes every item.
            if (items.size() == limit) break;
            // Title and price reach the engine as GBK, while address and id stay as the manifest
            // has them.
            items.append({gbk(item["page_title"].get<std::string>()),
                          gbk(item["price"].get<std::string>()), item["address"].get<std::string>(),
                          item["item_id"].get<std::string>()});
        }
        OptionsHolder options;
        Options saved;
        saved.package_format = format;
        options.set_saved(saved);
        MarketJobStages stages(stages_setup());
        // Every path of the job, including the desktop and config folders, lies under the
        // temporary folder.
        FixedPlatformPaths paths(dir_->path(), dir_->path() / "desktop", dir_->path() / "config");
        FixedClock clock(start);
        CollectionEngine engine(EngineSetup{host, items, pool_, options, stages, paths, clock, {}});
        // EXPECT rather than ASSERT, so whatever the job produced is still returned for the
        // caller's checks.
        EXPECT_EQ(engine.start_job(), StartOutcome::started);
        EXPECT_TRUE(engine.wait_until_idle(JOB_LIMIT));
        JobResult result;
        result.summaries = host.summaries();
        result.log = host.log();
        // The package is read from the engine's save target once the job is idle.
        const SaveTarget target = engine.save_target();
        result.csv_path = target.csv_path;
        result.csv = read_file_bytes(path_from_text(target.csv_path));
        return result;
    }

    static int count_lines_with(const std::vector<Text>& log, const std::string& piece_utf8) {
        // The piece is converted to GBK before searching, and a line counts once however often it
        // holds the piece.
        const Text piece = gbk(piece_utf8);
        int n = 0;
        for (const Text& line : log) n += line.find(piece) != Text::npos ? 1 : 0;
        return n;
    }

    /// Checks every row of `csv` against the manifest; returns the number of rows checked.
    static std::size_t check_rows(const std::string& csv, PackageFormat format) {
        const auto rows = testing::read_csv(csv);
        EXPECT_TRUE(rows.has_value());
        if (!rows) return 0;
        // A v4 package has one header row and 46 fields. v5 has three header rows, the first a
        // version line, and 49 fields.
        const std::size_t header_rows = format == PackageFormat::v4 ? 1 : 3;
        const std::size_t fields = format == PackageFormat::v4 ? 46 : 49;
        EXPECT_GT(rows->size(), header_rows);
        if (rows->size() <= header_rows) return 0;
        // Every row but the 5.X version line has the dialect's field count.
        for (std::size_t r = format == PackageFormat::v4 ? 0 : 1; r < rows->size(); ++r) {
            EXPECT_EQ((*rows)[r].size(), fields) << r;
        }

        const auto& header = (*rows)[header_rows - 1];
        std::map<std::string, std::size_t> column;
        for (std::size_t k = 0; k < header.size(); ++k) {
            // Header names are trimmed and converted back to UTF-8 so the literal column names
            // below can find them; a repeated name keeps its last index.
            column[gbk_to_utf8(trim_spaces(header[k]))] = k;
        }
        std::map<std::string, nlohmann::json> expected;
        for (const auto& item : (*manifest_)["items"]) expected[item["item_id"]] = item;

        struct Check {
            const char* header;
            const char* key;
        };
        std::vector<Check> checks = {
            {"宝贝类目", "category_id"},
            {"省", "location_state"},
            {"城市", "location_city"},
            {"宝贝价格", "price"},
            {"宝贝数量", "quantity"},
            {"销售属性组合", "sku_combination"},
            {"宝贝属性", "properties"},
            {"用户输入ID串", "input_pids"},
            {"用户输入名-值对", "input_values"},
            {"销售属性别名", "property_aliases"},
        };
        if (format == PackageFormat::v5) {
            checks.push_back({"食品专项", "food_params"});
            checks.push_back({"宝贝卖点", "subtitle"});
        }

        std::size_t checked = 0;
        for (std::size_t r = header_rows; r < rows->size(); ++r) {
            const auto& row = (*rows)[r];
            // Rows with the wrong count were already reported above, so they are skipped here.
            if (row.size() != fields) continue;
            // at() throws for a column the header lacks, which fails the test.
            const std::string id = row[column.at("数字ID")];
            const auto found = expected.find(id);
            if (found == expected.end()) {
                ADD_FAILURE() << "row for an unknown item " << id;
                continue;
            }
            const nlohmann::json& e = found->second;
            // An item the manifest expects to fail must have no row.
            EXPECT_FALSE(e["expect_failure"].get<bool>()) << id;
            // The title keeps the record's doubled quotes, which the CSV reader reads as one.
            EXPECT_EQ(row[column.at("宝贝名称")],
                      gbk(replace_all(e["title"].get<std::string>(), "\"\"", "\"")))
                << id;
            for (const Check& check : checks) {
                std::string want = gbk(e[check.key].get<std::string>());
                // v4 writes the alias column with a trailing semicolon that the manifest value
                // lacks.
                if (format == PackageFormat::v4 && std::string(check.key) == "property_aliases") {
                    want += ";";
                }
                const std::string& got = row[column.at(check.header)];
                // Property ids picked at random appear as {random} in the manifest and match any
                // eight-digit id beginning 999.
                EXPECT_TRUE(matches_with_random(want, got))
                    << id << " " << check.key << "\n  want " << gbk_to_utf8(want) << "\n  got  "
                    << gbk_to_utf8(got);
            }
            ++checked;
        }
        // Only rows that passed the count check are counted, so the caller's comparison with items
        // minus failures also catches missing rows.
        return checked;
    }

    static int maker_log_lines(const std::string& piece) {
        const std::string log = read_file_bytes(dir_->path() / "options" / "maker" / "maker.log");
        int n = 0;
        // Searching again from p + 1 counts every start position of the piece.
        for (std::size_t p = log.find(piece); p != std::string::npos; p = log.find(piece, p + 1))
            ++n;
        return n;
    }

    static inline testing::TempDir* dir_ = nullptr;
    static inline sim::SimHarness* harness_ = nullptr;
    static inline NetworkSettings* settings_ = nullptr;
    static inline MakerService* maker_ = nullptr;
    static inline nlohmann::json* manifest_ = nullptr;
    static inline CredentialPool pool_;
};

TEST_F(MarketJobTest, EveryProviderAnswersWithTheItemPage) {
    // Fetches the first item directly, without a job, once through each of the four credentials,
    // and compares the page title with the manifest.
    ItemApiClient client(*settings_, read_private_source_cipher(dir_->path() / "options"));
    const auto& item = (*manifest_)["items"][0];
    const Text id = item["item_id"].get<std::string>();
    const FixedClock clock(LocalTime{2016, 3, 3, 9, 5, 7, 0});
    ASSERT_EQ(pool_.size(), 4u);
    for (const ApiCredential& credential : pool_) {
        const Text source = item_source_text(client.fetch_item_source(id, credential, clock, {}));
        EXPECT_EQ(extract_title(source), gbk(item["title"].get<std::string>())) << credential.key;
    }
    // Counters accumulate over the suite, so only lower bounds are checked for hits, while
    // refusals must stay at zero.
    EXPECT_GE(harness_->sim().hits("item_get"), 1);
    EXPECT_GE(harness_->sim().hits("private_source"), 1);
    EXPECT_GE(harness_->sim().hits("open_api"), 2);
    EXPECT_EQ(harness_->sim().hits("open_api_refused"), 0);
    EXPECT_EQ(harness_->sim().hits("item_get_refused"), 0);

    // A wrong secret gets nothing from any provider.
    for (const ApiCredential& credential : pool_) {
        // A wrong secret yields no title from any provider.
        EXPECT_EQ(extract_title(item_source_text(client.fetch_item_source(
                      id, ApiCredential{credential.key, "wrong"}, clock, {}))),
                  "")
            << credential.key;
    }
}

TEST_F(MarketJobTest, JobRowsCarryTheManifestFieldsInBothDialects) {
    std::size_t items = 0;
    std::size_t failures = 0;
    std::set<std::string> service_categories;
    int service_items = 0;
    // Counts items and expected failures, and collects the categories that come from the category
    // service together with how many items use them.
    for (const auto& item : (*manifest_)["items"]) {
        ++items;
        if (item["expect_failure"].get<bool>()) ++failures;
        if (item["catalogue_source"] == "category_service") {
            service_categories.insert(item["category_id"]);
            ++service_items;
        }
    }

    // This world holds categories of every catalogue source.
    ASSERT_FALSE(service_categories.empty());

    const JobResult v5 = run_job(PackageFormat::v5, LocalTime{2015, 11, 18, 17, 0, 0, 0});
    ASSERT_EQ(v5.summaries.size(), 1u);
    // The single summary must count every item and exactly the expected failures.
    EXPECT_EQ(v5.summaries[0].total_count, static_cast<int>(items));
    EXPECT_EQ(v5.summaries[0].failure_count, static_cast<int>(failures));
    // Each item that should succeed must have exactly one checked row.
    EXPECT_EQ(check_rows(v5.csv, PackageFormat::v5), items - failures);
    // The basics and the description stage each write a "开始获取" line.
    EXPECT_EQ(count_lines_with(v5.log, "  开始获取 第："), static_cast<int>(2 * items));
    EXPECT_EQ(count_lines_with(v5.log, "  成功获取 第："), static_cast<int>(items));
    EXPECT_EQ(count_lines_with(v5.log, "  获取成功 第："), static_cast<int>(items));

    // Every provider served items, the tool refused the archive and service categories.
    EXPECT_GT(harness_->sim().hits("item_get"), 0);
    EXPECT_GT(harness_->sim().hits("private_source"), 0);
    EXPECT_GT(harness_->sim().hits("open_api"), 0);
    EXPECT_GT(harness_->sim().hits("sku_info"), 0);
    EXPECT_EQ(harness_->sim().hits("sku_info_refused"), 0);
    EXPECT_GT(harness_->sim().hits("property_tool_refused"), 0);

    // The second job finds every catalogue in the cache: no tool, archive or service request.
    const int tool_before = harness_->sim().hits("property_tool");
    const int refused_before = harness_->sim().hits("property_tool_refused");
    const int service_before = harness_->sim().hits("category_service");
    const JobResult v4 = run_job(PackageFormat::v4, LocalTime{2015, 11, 18, 17, 5, 0, 0});
    ASSERT_EQ(v4.summaries.size(), 1u);
    EXPECT_EQ(v4.summaries[0].failure_count, static_cast<int>(failures));
    EXPECT_EQ(check_rows(v4.csv, PackageFormat::v4), items - failures);
    EXPECT_EQ(harness_->sim().hits("property_tool"), tool_before);
    EXPECT_EQ(harness_->sim().hits("property_tool_refused"), refused_before);
    EXPECT_EQ(harness_->sim().hits("category_service"), service_before);

#if defined(SHELF_PYTHON3) && defined(SHELF_PACKAGE_CSV_CHECK)
    // A standard CSV reader takes both packages with the dialects' field counts.
    const fs::path folder = fs::path(path_from_text(v5.csv_path)).parent_path();
    // Runs the configured Python check on the package folder, with stderr merged into the captured
    // output.
    const std::string command = std::string("\"") + SHELF_PYTHON3 + "\" \"" +
                                SHELF_PACKAGE_CSV_CHECK + "\" \"" + folder.string() + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    // Splitting on the ok marker gives three pieces only when exactly two files report ok.
    EXPECT_EQ(split_text(output, ".csv: ok\n").size(), 3u) << output;  // both files
#endif

    // Categories left to the service were reported (once each, or once per worker that met
    // the category before its file was written).
    {
        int reports = 0;
        // Polls up to 100 times at 50 ms, since reports can reach the maker log after the job
        // ends. Expect at least one report per service category and at most one per item from that
        // service.
        for (int wait = 0; wait < 100; ++wait) {
            reports = maker_log_lines("/cvtk_api/mem.php 200");
            if (reports >= static_cast<int>(service_categories.size())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GE(reports, static_cast<int>(service_categories.size()));
        EXPECT_LE(reports, service_items);
    }
}

// Behind a proxy that is not there every item fails, and every place that names the failure
// names the proxy; no stage that got nothing claims success.
TEST_F(MarketJobTest, ADeadProxyIsTheReasonEverywhereAndNoStageClaimsSuccess) {
    // A free loopback port with nothing listening makes every proxied connection fail.
    const int dead = testing::unused_loopback_port();
    ASSERT_GT(dead, 0);
    NetworkSettings behind = *settings_;
    behind.proxy = "http://127.0.0.1:" + std::to_string(dead);
    ASSERT_TRUE(install_network_settings(behind));
    // Three items, so every count below is three.
    const JobResult run = run_job(PackageFormat::v5, LocalTime{2015, 11, 18, 18, 0, 0, 0}, 3);
    // Real settings are restored before any ASSERT below can end the test early.
    ASSERT_TRUE(install_network_settings(*settings_));

    // The exact reason the engine must give, built in UTF-8 around the dead port.
    const std::string cause = "代理服务器 http://127.0.0.1:" + std::to_string(dead) + " 无法连接";
    ASSERT_EQ(run.summaries.size(), 1u);
    ASSERT_EQ(run.summaries[0].failed_items.size(), 3u);
    // Each failed item's reason, converted back from GBK, must be exactly the proxy cause.
    for (const FailedItem& item : run.summaries[0].failed_items)
        EXPECT_EQ(gbk_to_utf8(item.reason), cause) << item.entry.id;
    // Each item is logged once as left in the list, with the cause.
    EXPECT_EQ(count_lines_with(run.log, "留在列表中：" + cause), 3);
    // The requests' own failure lines are still written.
    EXPECT_GE(count_lines_with(run.log, " 失败：" + cause), 3);
    // No stage may write any of these success lines.
    for (const char* success : {"  获取成功 第：", "  成功获取 第：", "  下载完毕 第："})
        EXPECT_EQ(count_lines_with(run.log, success), 0) << success;
    // Each of three per-item stage lines must carry the cause once per item.
    EXPECT_EQ(count_lines_with(run.log, "个宝贝   描述信息：" + cause), 3);
    EXPECT_EQ(count_lines_with(run.log, "个宝贝   宝贝主图数据：" + cause), 3);
    EXPECT_EQ(count_lines_with(run.log, "个宝贝   销售属性图片数据：" + cause), 3);
}

}  // namespace
}  // namespace shelf
