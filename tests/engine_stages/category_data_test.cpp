/*
 * Checks CategoryDataCache, which returns a category's property catalogue as GBK and keeps it as
 * UTF-8 in "<category>.txt". A non-empty file no older than 30 days is used as it is. Otherwise
 * the property tool is asked. If the reply is a refusal, a zip from the maker archive is tried. If
 * that archive member is empty, the category service is tried for gzipped GBK, and the missing
 * category is reported once. FakeSources returns set replies and counts calls, and the fixture's
 * clock returns a fixed instant, so file ages are set exactly.
 */
#include "engine/stages/category_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/engine_stages/item_stage_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::FakeStageContext;
using testing::gbk;
using testing::make_gzip;
using testing::make_zip;
using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

// An error reply of this form counts as a refusal and leads the cache on to the archive.
const std::string REFUSAL =
    R"({"error_response":{"code":11,"msg":"Insufficient isv permissions"}})";
// A catalogue in UTF-8, as the tool and the archive hold it.
const std::string CATALOGUE_UTF8 =
    R"({"props":[{"name":"品牌","parent_pid":0,"parent_vid":0,"pid":20000}]})";

/// Sources that answer from fields and count their calls.
class FakeSources : public CategorySources {
public:
    Bytes tool_reply;
    Bytes archive_reply;
    Bytes service_reply;
    // Counters are atomic because the concurrent test calls the sources from several threads.
    std::atomic<int> tool_calls{0};
    std::atomic<int> archive_calls{0};
    std::atomic<int> service_calls{0};
    std::vector<std::pair<Text, Text>> reports;
    // Calls in progress under the cache lock, and the most seen at once.
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    // Lengthens each tool call so that overlapping calls would be caught by most_inside.
    std::chrono::milliseconds tool_delay{0};

    Bytes property_tool(const Text&, const CancelToken&) override {
        ++tool_calls;
        enter();
        std::this_thread::sleep_for(tool_delay);
        --inside;
        return tool_reply;
    }
    Bytes maker_archive(const Text&, const CancelToken&) override {
        ++archive_calls;
        return archive_reply;
    }
    Bytes category_service(const Text&, const CancelToken&) override {
        ++service_calls;
        return service_reply;
    }
    void report_missing_category(const Text& item_id, const Text& category_id,
                                 const CancelToken&) override {
        reports.emplace_back(item_id, category_id);
    }

private:
    // Raises most_inside to the new count of calls in progress. compare_exchange_weak reloads seen
    // on failure, so the loop ends once the stored maximum is at least now.
    void enter() {
        const int now = ++inside;
        int seen = most_inside.load();
        while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
        }
    }
};

struct CacheTest : ::testing::Test {
    TempDir dir;
    fs::file_time_type now = fs::file_time_type::clock::now();
    // The clock always returns the fixture's now, so backdating a file by a set span gives an
    // exact age.
    CategoryDataCache cache{dir.path(), [this] { return now; }};
    FakeSources sources;
    FakeStageContext context;

    // The item id "6100001" is what a missing-category report should carry.
    Text load(const Text& category = "50008055") {
        return cache.load_category_data(category, "6100001", sources, context);
    }
    std::string file(const Text& category = "50008055") {
        return read_file_bytes(dir / (category + ".txt"));
    }
};

TEST(ZipMember, OnlyTheNamedMemberIsTaken) {
    const std::string zip = make_zip({{"../50008055.txt", "evil"},
                                      {"sub/50008055.txt", "nested"},
                                      {"50008055.txt", "data"},
                                      {"empty.txt", ""}});
    // Only an exact, case-sensitive name at the archive's top level matches; "../" and folder
    // prefixes don't. An empty member gives an empty value, not nullopt.
    EXPECT_EQ(zip_member(zip, "50008055.txt"), std::optional<Bytes>("data"));
    EXPECT_EQ(zip_member(zip, "empty.txt"), std::optional<Bytes>(""));
    EXPECT_EQ(zip_member(zip, "50008055.TXT"), std::nullopt);
    EXPECT_EQ(zip_member(zip, "1.txt"), std::nullopt);
    EXPECT_EQ(zip_member("not a zip archive at all, just text", "1.txt"), std::nullopt);
    EXPECT_EQ(zip_member("", "1.txt"), std::nullopt);
    // Half an archive yields nothing, not a partial member.
    EXPECT_EQ(zip_member(zip.substr(0, zip.size() / 2), "50008055.txt"), std::nullopt);
}

TEST(ZipMember, DamagedMemberIsNotTaken) {
    std::string zip = make_zip({{"1.txt", "catalogue text"}});
    // Changing one stored byte leaves the length intact but breaks the CRC check.
    zip[zip.find("catalogue")] = 'C';  // the stored CRC no longer fits
    EXPECT_EQ(zip_member(zip, "1.txt"), std::nullopt);
}

TEST(CategoryId, OnlyCategoryNumbersReachTheCacheOrTheNetwork) {
    // Only non-empty strings of digits of limited length pass, so a path like "../options" never
    // becomes a file name or a request.
    EXPECT_TRUE(is_category_id("50008055"));
    EXPECT_FALSE(is_category_id(""));
    EXPECT_FALSE(is_category_id("../options"));
    EXPECT_FALSE(is_category_id("12a"));
    EXPECT_FALSE(is_category_id("12345678901234567890"));
}

TEST_F(CacheTest, ToolReplyIsCachedAndConvertedToGbk) {
    sources.tool_reply = CATALOGUE_UTF8;
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    // The file holds the tool's UTF-8 reply as is; only the returned copy is converted.
    EXPECT_EQ(file(), CATALOGUE_UTF8);
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    EXPECT_EQ(sources.tool_calls, 1);
    EXPECT_EQ(sources.archive_calls, 0);
}

// An age of exactly 30 days still counts as fresh; one second more sends the next load back to the
// tool, and the file is rewritten.
TEST_F(CacheTest, FileOfExactlyThirtyDaysIsUsedOneSecondOlderIsFetchedAgain) {
    ASSERT_TRUE(write_file_bytes(dir / "50008055.txt", "cached"));
    fs::last_write_time(dir / "50008055.txt", now - std::chrono::hours(24 * 30));
    sources.tool_reply = "fresh";
    EXPECT_EQ(load(), "cached");
    EXPECT_EQ(sources.tool_calls, 0);

    fs::last_write_time(dir / "50008055.txt",
                        now - std::chrono::hours(24 * 30) - std::chrono::seconds(1));
    EXPECT_EQ(load(), "fresh");
    EXPECT_EQ(sources.tool_calls, 1);
    EXPECT_EQ(file(), "fresh");
}

TEST_F(CacheTest, EmptyFileIsFetchedAgainFreshOrNot) {
    ASSERT_TRUE(write_file_bytes(dir / "50008055.txt", ""));
    sources.tool_reply = "";
    EXPECT_EQ(load(), "");
    EXPECT_EQ(sources.tool_calls, 1);
    // An empty reply is still written, and an empty file is never fresh, so each load asks the
    // tool again.
    EXPECT_TRUE(fs::exists(dir / "50008055.txt"));  // the failed reply is written too
    EXPECT_EQ(load(), "");
    EXPECT_EQ(sources.tool_calls, 2);
}

TEST_F(CacheTest, RefusalLeadsToTheArchiveWhoseFileServesLaterItems) {
    sources.tool_reply = REFUSAL;
    sources.archive_reply = make_zip({{"50008055.txt", CATALOGUE_UTF8}});
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    // The archive member overwrote the refusal the tool step had stored, so later loads are served
    // from the file.
    EXPECT_EQ(file(), CATALOGUE_UTF8);
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    EXPECT_EQ(sources.tool_calls, 1);
    EXPECT_EQ(sources.archive_calls, 1);
    EXPECT_EQ(sources.service_calls, 0);
    EXPECT_TRUE(sources.reports.empty());
    // Nothing but the cache file is left in the folder.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "50008055.txt");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(CacheTest, ArchiveWithAnEmptyFileLeadsToTheServiceAndOneReport) {
    sources.tool_reply = REFUSAL;
    sources.archive_reply = make_zip({{"50008055.txt", ""}});
    // The service reply is gzipped GBK; it is unpacked, returned as GBK and stored as UTF-8.
    sources.service_reply = make_gzip(gbk(CATALOGUE_UTF8));  // the service speaks GBK
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    EXPECT_EQ(file(), CATALOGUE_UTF8);  // stored as UTF-8
    EXPECT_EQ(sources.service_calls, 1);
    ASSERT_EQ(sources.reports.size(), 1u);
    EXPECT_EQ(sources.reports[0], (std::pair<Text, Text>("6100001", "50008055")));

    // The second load comes from the file, so neither the service nor the report is repeated.
    EXPECT_EQ(load(), gbk(CATALOGUE_UTF8));
    EXPECT_EQ(sources.tool_calls, 1);
    EXPECT_EQ(sources.service_calls, 1);
    EXPECT_EQ(sources.reports.size(), 1u);
}

// Half a catalogue would convert half the properties and stay cached for a month.
TEST_F(CacheTest, TruncatedServiceReplyIsNeitherUsedNorCached) {
    sources.tool_reply = REFUSAL;
    sources.archive_reply = make_zip({{"50008055.txt", ""}});
    std::string big;
    // About 4000 entries make the compressed stream long enough that cutting it in half leaves an
    // unfinished stream.
    for (int k = 0; k < 4000; ++k) big += "{\"name_alias\":\"v" + std::to_string(k) + "\"},";
    const std::string packed = make_gzip(big);
    sources.service_reply = packed.substr(0, packed.size() / 2);
    EXPECT_EQ(load(), "");
    // The refusal written by the tool step stays in the file, so a later load starts over.
    EXPECT_EQ(file(), REFUSAL);  // the next item asks again
    EXPECT_EQ(sources.reports.size(), 1u);
}

TEST_F(CacheTest, ReplyThatIsNoArchiveLeavesTheRefusalInPlace) {
    sources.tool_reply = REFUSAL;
    sources.archive_reply = "<html>busy</html>";
    // With no usable archive, the refusal itself is returned and kept.
    EXPECT_EQ(load(), REFUSAL);
    EXPECT_EQ(file(), REFUSAL);
    EXPECT_EQ(sources.service_calls, 0);
    // The refusal stays fresh: every later item asks the maker again.
    EXPECT_EQ(load(), REFUSAL);
    EXPECT_EQ(sources.tool_calls, 1);
    // A fresh stored refusal skips the tool but still sends each load to the archive.
    EXPECT_EQ(sources.archive_calls, 2);
}

TEST_F(CacheTest, CategoryIdThatIsNoNumberGetsNothing) {
    sources.tool_reply = CATALOGUE_UTF8;
    EXPECT_EQ(load("../evil"), "");
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(sources.tool_calls, 0);
    // Invalid ids make no call and create no file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(CacheTest, HaltedJobWritesNothing) {
    sources.tool_reply = CATALOGUE_UTF8;
    // Once the context is halted, no source is asked and nothing is written.
    context.halt();
    EXPECT_EQ(load(), "");
    EXPECT_EQ(sources.tool_calls, 0);
    EXPECT_FALSE(fs::exists(dir / "50008055.txt"));
}

TEST_F(CacheTest, UnwritableFolderStillGivesTheData) {
    // Writes into the missing folder fail, yet the archive member is still returned.
    CategoryDataCache missing(dir / "no" / "such" / "folder", [this] { return now; });
    sources.tool_reply = REFUSAL;
    sources.archive_reply = make_zip({{"7.txt", CATALOGUE_UTF8}});
    EXPECT_EQ(missing.load_category_data("7", "1", sources, context), gbk(CATALOGUE_UTF8));
}

// A refusal that could not be kept is no catalogue: with no archive member either, nothing
// was obtained, and the category service is asked as it is then.
TEST_F(CacheTest, UnwritableFolderTakesARefusalAsNoCatalogue) {
    CategoryDataCache missing(dir / "no" / "such" / "folder", [this] { return now; });
    sources.tool_reply = REFUSAL;
    sources.service_reply = make_gzip(gbk(CATALOGUE_UTF8));
    // Both an empty reply and one that is no zip give no archive member.
    for (const std::string archive : {"", "<html>busy</html>"}) {
        SCOPED_TRACE(archive);
        sources.archive_reply = archive;
        sources.service_calls = 0;
        sources.reports.clear();
        EXPECT_EQ(missing.load_category_data("7", "1", sources, context), gbk(CATALOGUE_UTF8));
        EXPECT_EQ(sources.service_calls, 1);
        EXPECT_EQ(sources.reports.size(), 1u);
    }
}

TEST_F(CacheTest, WorkersFetchOneAtATimeAndNeverReadAPartialFile) {
    std::string catalogue = CATALOGUE_UTF8;
    while (catalogue.size() < (1u << 20)) catalogue += catalogue;
    sources.tool_reply = catalogue;
    sources.tool_delay = std::chrono::milliseconds(20);
    const Text expected = gbk(catalogue);
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int n = 0; n < 5; ++n) {
        workers.emplace_back([&, n] {
            for (int round = 0; round < 4; ++round) {
                // Workers alternate between categories "100" and "101": worker 0 uses "100" in
                // round 0 and "101" in round 1.
                const Text category = std::to_string(100 + (n + round) % 2);
                if (cache.load_category_data(category, "1", sources, context) != expected) ++wrong;
                // Make the file stale again now and then, so writes and reads interleave.
                if (round % 2 == 1) {
                    // The file may not exist yet, so the error code lets a failed backdating pass
                    // silently.
                    std::error_code ec;
                    fs::last_write_time(dir / (category + ".txt"),
                                        now - std::chrono::hours(24 * 31), ec);
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
    // A peak of 1 shows that no two tool calls ran at the same time.
    EXPECT_EQ(sources.most_inside, 1);
    EXPECT_EQ(file("100"), catalogue);
    EXPECT_EQ(file("101"), catalogue);
}

}  // namespace
}  // namespace shelf
