// Fault drills: a real collection job (engine, marketplace stages, loopback servers) with one
// fault at a time. Whatever the fault, the job ends, the package is a well-formed file, every
// item that could be collected is a row of it, the others stay in the list, and the log says
// what happened.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/job_texts.h"
#include "engine/stages/item_texts.h"
#include "services/market_sim/pages.h"
#include "tests/faults/fault_support.h"
#include "tests/support/temp_dir.h"

namespace shelf::testing {
namespace {

using sim::FaultKind;
using sim::FaultRule;

constexpr std::int64_t VICTIM = 699100000001;
const std::string VICTIM_ID = std::to_string(VICTIM);

// Columns of a 5.X row.
constexpr std::size_t TITLE = 0;
constexpr std::size_t PROPERTIES = 21;
constexpr std::size_t DESCRIPTION = 20;

/// A fault for every request on paths that begin with `path_prefix` (all paths when empty).
FaultRule fault_on_path(FaultKind kind, const std::string& path_prefix, int status = 503) {
    FaultRule rule;
    rule.kind = kind;
    rule.path_prefix = path_prefix;
    rule.status = status;
    return rule;
}

/// A fault for every request to `host`.
FaultRule fault_on_host(FaultKind kind, const std::string& host, int status = 503) {
    FaultRule rule = fault_on_path(kind, "", status);
    rule.host = host;
    return rule;
}

std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& gone) {
    for (const auto& id : gone) all.erase(id);
    return all;
}

/// The activity log in UTF-8, for failure messages.
std::string log_text(const JobRun& run) {
    std::string text;
    for (const Text& line : run.log) text += gbk_to_utf8(line);
    return text;
}

/// The end of every drill: the job ended, the package is a well-formed 5.X file that Python's
/// csv module reads with strict GBK, every item but `failed` (and those the world fails
/// anyway) is a row, and exactly the failed ones stay in the list.
void expect_nothing_lost(const FaultWorld& world, const JobRun& run,
                         const std::set<std::string>& failed, bool read_by_python = true) {
    SCOPED_TRACE("activity log:\n" + log_text(run));
    EXPECT_TRUE(run.ended) << "the job did not end within the bound";
    ASSERT_FALSE(run.csv.empty()) << "no package at " << run.csv_path;
    EXPECT_TRUE(run.csv_well_formed);
    if (read_by_python) {
        EXPECT_EQ(python_csv_problem(run.csv_path), "");
    }
    std::set<std::string> all_failed = failed;
    for (const auto& id : world.ids_failing_anyway()) all_failed.insert(id);
    EXPECT_EQ(run.row_ids, without(world.all_ids(), all_failed));
    ::testing::Test::RecordProperty("items_kept", std::to_string(run.row_ids.size()) + "/" +
                                                      std::to_string(world.all_ids().size()));
    EXPECT_EQ(run.left_ids, all_failed);
    EXPECT_EQ(run.unsaved, false);
}

/// Every .tbi name (32 lower-case hexadecimal characters before a ":") the rows refer to.
std::set<std::string> picture_names(const JobRun& run) {
    std::set<std::string> names;
    for (const auto& row : run.rows) {
        for (const auto& field : row) {
            for (const Text& part : split_text(field, ";")) {
                const Text name = part.substr(0, part.find(':'));
                if (name.size() == 32 &&
                    name.find_first_not_of("0123456789abcdef") == std::string::npos)
                    names.insert(name);
            }
        }
    }
    return names;
}

/// No row names a picture file that is not there.
void expect_every_picture_entry_a_file(const JobRun& run) {
    const fs::path pictures = run.csv_path.parent_path() / run.csv_path.stem();
    for (const std::string& name : picture_names(run))
        EXPECT_TRUE(fs::is_regular_file(pictures / (name + ".tbi"))) << name;
}

/// The largest file under `folder` (0 when none).
std::uintmax_t largest_file(const fs::path& folder) {
    std::uintmax_t largest = 0;
    for (const fs::path& file : files_under(folder)) largest = std::max(largest, fs::file_size(file));
    return largest;
}

/// The process's peak resident size so far, in KiB.
long peak_resident_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A tmpfs mounted for one test and detached when it ends.
class TmpfsMount {
public:
    TmpfsMount() = default;
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }

    /// Empty when mounted, otherwise why not.
    std::string mount_at(const fs::path& at, const std::string& size) {
        fs::create_directories(at);
        const std::string data = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, data.c_str()) != 0)
            return std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        at_ = at;
        mounted_ = true;
        return {};
    }
    std::string remount_read_only() {
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("remount ro failed: ") + std::strerror(errno);
        return {};
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

/// Mounts a folder at `at` that takes no writes; empty when done, otherwise why not.
std::string mount_read_only(TmpfsMount& folder, const fs::path& at) {
    if (std::string why = folder.mount_at(at, "1m"); !why.empty()) return why;
    if (std::string why = folder.remount_read_only(); !why.empty()) return why;
    if (write_file_bytes(at / "probe", "x"))
        return "the read-only folder takes writes (permissions do not bind root)";
    return {};
}

class FaultDrill : public ::testing::Test {
protected:
    void start(int generated, const std::vector<nlohmann::json>& fixtures,
               const std::function<void(sim::SimConfig&)>& tweak = {}) {
        std::string error;
        world_ = FaultWorld::start(dir_.path(), generated, fixtures, tweak, error);
        ASSERT_NE(world_, nullptr) << error;
    }

    /// Writes a package the engine could not write to a folder that works; returns its path.
    fs::path rescue(CollectionEngine& engine) {
        if (!engine.has_unsaved_package()) return {};
        RecordProperty("package", "kept in memory, then written elsewhere");
        const fs::path csv = dir_.path() / "rescue" / "rescued.csv";
        fs::create_directories(csv.parent_path());
        EXPECT_TRUE(engine.write_unsaved_package(csv.string()));
        return csv;
    }

    TempDir dir_;
    std::unique_ptr<FaultWorld> world_;
};

// --- Faults of one item's requests: the item fails, stays in the list, and the log says why --

struct ItemFaultCase {
    const char* name;
    FaultKind kind;
    const char* reason;
};

class ItemRequestFault : public FaultDrill, public ::testing::WithParamInterface<ItemFaultCase> {};

TEST_P(ItemRequestFault, TheItemStaysInTheListAndTheOthersAreWritten) {
    const FaultKind kind = GetParam().kind;
    start(4, {fixture_item(VICTIM, "演练宝贝")}, [kind](sim::SimConfig& c) {
        FaultRule rule;
        rule.kind = kind;
        rule.item_id = VICTIM;
        c.knobs.faults.push_back(rule);
    });
    const auto begun = std::chrono::steady_clock::now();
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {VICTIM_ID});
    EXPECT_EQ(count_lines_with(run.log,
                               std::string("个宝贝 没有取得宝贝标题，不写入数据包，留在列表中：") +
                                   GetParam().reason),
              1);
    // Each request that hangs costs its deadline, no more.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(40));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ItemRequestFault,
    ::testing::Values(ItemFaultCase{"hang_past_deadline", FaultKind::hang, "请求超时"},
                      ItemFaultCase{"reset_mid_body", FaultKind::reset, "连接失败或回复不完整"},
                      ItemFaultCase{"server_error", FaultKind::server_error, "回复中没有宝贝标题"}),
    [](const ::testing::TestParamInfo<ItemFaultCase>& c) { return c.param.name; });

TEST_F(FaultDrill, HangingRequestsStopAtOnceWhenTheJobIsStopped) {
    // Every request hangs and the deadlines are the runners' own (60 and 90 seconds): only
    // the stop ends the requests.
    start(4, {},
          [](sim::SimConfig& c) { c.knobs.faults.push_back(fault_on_path(FaultKind::hang, "")); });
    JobHooks hooks;
    hooks.request_timeout_seconds = 0;
    std::chrono::steady_clock::time_point stopped;
    hooks.while_running = [&stopped](CollectionEngine& engine) {
        engine.wait_until([](const JobProgress& p) { return p.next_row >= 4; },
                          std::chrono::seconds(20));
        stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine.answer_stop(engine.progress().job_ticket, StopAnswer::yes));
    };
    const JobRun run = world_->run_job(hooks);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.left_ids, world_->all_ids());
    EXPECT_FALSE(run.unsaved);
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_EQ(run.summaries[0].success_count, 0);
    EXPECT_TRUE(run.csv.empty()) << run.csv_path;
    // Nothing collected: no header-only package, and no word of a file written.
    EXPECT_EQ(count_lines_with_bytes(run.log, job_texts::LINE_FILE_WRITTEN), 0);
    EXPECT_EQ(count_lines_with_bytes(run.log, job_texts::LINE_NOTHING_COLLECTED), 1);
}

// --- Faults of the services behind the items: the items are written all the same ----------

TEST_F(FaultDrill, ServerErrorsOfThePropertyToolAreNotKeptAsCatalogues) {
    start(4, {fixture_item(VICTIM, "演练宝贝")}, [](sim::SimConfig& c) {
        c.knobs.faults.push_back(fault_on_path(FaultKind::server_error, "/apitools/", 500));
    });
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    EXPECT_EQ(count_lines_with(run.log, "类目属性数据不可用，属性没有转换 类目：50010850"), 1);
    // No cache file holds the error page: the next job asks again.
    for (const fs::path& file : files_under(world_->options_folder())) {
        if (file.parent_path() != world_->options_folder() || file.extension() != ".txt") continue;
        EXPECT_EQ(read_file_bytes(file).find("500"), std::string::npos) << file;
    }
}

TEST_F(FaultDrill, DescriptionsAnsweredWithErrorPagesAreNotLoggedAsFetched) {
    start(2, {fixture_item(VICTIM, "演练宝贝")}, [](sim::SimConfig& c) {
        c.knobs.faults.push_back(fault_on_path(FaultKind::server_error, "/cache/", 503));
    });
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    // An error page holds no description: the stage says so, with the answer it got.
    EXPECT_EQ(count_lines_with(run.log, "成功获取 第："), 0);
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_GT(run.summaries[0].success_count, 0);
    EXPECT_EQ(count_lines_with(run.log, "个宝贝   描述信息：HTTP 503"),
              run.summaries[0].success_count);
}

TEST_F(FaultDrill, PicturesCutMidBodyAreReportedAndTheItemsWritten) {
    start(4, {fixture_item(VICTIM, "演练宝贝")}, [](sim::SimConfig& c) {
        c.knobs.faults.push_back(fault_on_path(FaultKind::reset, "/bao/uploaded/"));
    });
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    const int lines = count_lines_with(run.log, "个宝贝 图片下载失败：");
    EXPECT_GE(lines, 2);
    // A failed download leaves no empty picture file behind, and no entry.
    for (const fs::path& file : files_under(dir_.path() / "desktop"))
        EXPECT_GT(fs::file_size(file), 0u) << file;
    expect_every_picture_entry_a_file(run);
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_EQ(run.summaries[0].failed_pictures, lines);
}

// --- Pictures that are not pictures, and picture files that cannot be written -------------

TEST_F(FaultDrill, AnEndlessPictureBodyIsCutAtTheLimitAndNeverWritten) {
    // One main picture of the victim: its bytes, then filler up to 512 MiB, sent chunked.
    constexpr std::size_t BODY = std::size_t{512} << 20;
    const std::string path = "/bao/uploaded/main/" + VICTIM_ID + "/0.jpg";
    start(2, {fixture_item(VICTIM, "演练宝贝")}, [&](sim::SimConfig& c) {
        FaultRule rule = fault_on_path(FaultKind::endless_body, path);
        rule.body_bytes = BODY;
        c.knobs.faults.push_back(rule);
    });
    JobHooks hooks;
    hooks.request_timeout_seconds = 0;  // the runners' own deadlines: the size has to end it
    const long peak_before = peak_resident_kib();
    const JobRun run = world_->run_job(hooks);
    const long growth_mib = (peak_resident_kib() - peak_before) / 1024;
    const std::uintmax_t largest = largest_file(dir_.path() / "desktop");
    RecordProperty("peak_memory_growth_mib", std::to_string(growth_mib));
    RecordProperty("largest_file_bytes", std::to_string(largest));

    expect_nothing_lost(*world_, run, {});
    const std::size_t limit = NetworkSettings{}.max_picture_bytes;
    EXPECT_LE(largest, limit);
    // The default limits bound the job's memory far below the body's size.
    EXPECT_LT(growth_mib, static_cast<long>(BODY >> 20) / 2);
    const std::string address = "http://img.shop.example" + path;
    EXPECT_EQ(count_lines_with(run.log, "回复超过 " + std::to_string(limit) + " 字节，已中断：" +
                                            address + "\r\n"),
              1);
    EXPECT_EQ(count_lines_with(run.log, "个宝贝 图片下载失败：" + address), 1);
    expect_every_picture_entry_a_file(run);
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_EQ(run.summaries[0].failed_pictures, 1);
}

struct PictureReplyCase {
    const char* name;
    std::function<void(sim::SimConfig&)> fault;
    const char* line;  ///< the line each failed picture gets
};

class PictureReplyFault : public FaultDrill,
                          public ::testing::WithParamInterface<PictureReplyCase> {};

TEST_P(PictureReplyFault, NoErrorPageIsKeptAsAPicture) {
    start(4, {fixture_item(VICTIM, "演练宝贝")}, GetParam().fault);
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    // Not one picture file, and no entry that names one.
    EXPECT_TRUE(files_under(run.csv_path.parent_path() / run.csv_path.stem()).empty());
    EXPECT_TRUE(picture_names(run).empty());
    const int lines = count_lines_with(run.log, GetParam().line);
    EXPECT_GE(lines, 2);
    // The summary counts them (description pictures follow their failure policy instead).
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_EQ(run.summaries[0].failed_pictures, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PictureReplyFault,
    ::testing::Values(
        PictureReplyCase{"not_found_pages",
                         [](sim::SimConfig& c) { c.knobs.picture_error_rate = 1.0; },
                         "个宝贝 图片回复不是图片（HTTP 404），没有保存："},
        PictureReplyCase{"server_errors",
                         [](sim::SimConfig& c) {
                             c.knobs.faults.push_back(
                                 fault_on_host(FaultKind::server_error, c.hosts.image_host, 500));
                         },
                         "个宝贝 图片回复不是图片（HTTP 500），没有保存："},
        PictureReplyCase{"pages_that_are_not_pictures",
                         [](sim::SimConfig& c) {
                             c.knobs.faults.push_back(
                                 fault_on_host(FaultKind::not_a_picture, c.hosts.image_host));
                         },
                         "个宝贝 图片回复不是图片（HTTP 200），没有保存："}),
    [](const ::testing::TestParamInfo<PictureReplyCase>& c) { return c.param.name; });

TEST_F(FaultDrill, PicturesThatCannotBeWrittenAreFailedPictures) {
    start(4, {fixture_item(VICTIM, "演练宝贝")});
    const fs::path package_folder = dir_.path() / "desktop" / "青岚生成数据包";
    std::mutex blocking;
    bool blocked = false;
    JobHooks hooks;
    hooks.on_log = [&](const Text& line) {
        std::lock_guard lock(blocking);
        std::error_code ec;
        if (blocked || line.find(job_texts::LINE_START_DOWNLOAD) == Text::npos ||
            !fs::is_directory(package_folder, ec))
            return;
        // A file where the picture folder was (made as the job starts, before the first
        // item's first line): no picture can be written, the package can.
        for (const auto& entry : fs::directory_iterator(package_folder)) {
            if (!entry.is_directory()) continue;
            fs::remove_all(entry.path());
            blocked = write_file_bytes(entry.path(), "in the way");
            break;
        }
    };
    const JobRun run = world_->run_job(hooks);
    expect_nothing_lost(*world_, run, {});
    const int lines = count_lines_with(run.log, "个宝贝 图片文件写入失败：");
    EXPECT_GE(lines, 10);
    EXPECT_TRUE(picture_names(run).empty());
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_EQ(run.summaries[0].failed_pictures, lines);
}

TEST_F(FaultDrill, ATruncatedGzipCatalogueIsNeitherUsedNorCached) {
    start(2, {fixture_item(VICTIM, "演练水果", 50050359)},
          [](sim::SimConfig& c) { c.knobs.truncate_gzip = true; });
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    EXPECT_EQ(count_lines_with(run.log, "类目数据不完整，没有使用：50050359"), 1);
    // The cache holds what it held before the service was asked: the property tool's refusal,
    // no catalogue, whole or in part.
    const std::string cached = read_file_bytes(world_->options_folder() / "50050359.txt");
    const nlohmann::json kept = nlohmann::json::parse(cached, nullptr, false);
    EXPECT_TRUE(kept.is_object() && kept.size() == 1 && kept.contains("error_response"))
        << cached.substr(0, 200);
}

// --- Maker archives that are not what they claim -------------------------------------------

struct ArchiveCase {
    const char* name;
    std::function<std::string(const fs::path& folder)> bytes;
};

class MakerArchiveFault : public FaultDrill, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(MakerArchiveFault, TheItemIsWrittenAndNothingLandsOutsideTheCache) {
    start(2, {fixture_item(VICTIM, "演练零食", 50008055)});
    ASSERT_TRUE(write_file_bytes(world_->maker_data_folder() / "50008055.raw",
                                 GetParam().bytes(dir_.path())));
    const JobRun run = world_->run_job();
    expect_nothing_lost(*world_, run, {});
    EXPECT_GE(count_lines_with(run.log, "类目属性数据不可用，属性没有转换 类目：50008055"), 1);
    EXPECT_FALSE(fs::exists(dir_.path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_.path() / "absolute-escape.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MakerArchiveFault,
    ::testing::Values(
        ArchiveCase{"not_a_zip",
                    [](const fs::path&) { return std::string("<html>502 Bad Gateway</html>"); }},
        ArchiveCase{"path_traversal_members",
                    [](const fs::path& folder) {
                        const std::string catalogue = "{\"props\":[],\"prop_values\":[]}";
                        return make_zip({{"../escaped.txt", catalogue},
                                         {"../50008055.txt", catalogue},
                                         {(folder / "absolute-escape.txt").string(), catalogue}});
                    }}),
    [](const ::testing::TestParamInfo<ArchiveCase>& c) { return c.param.name; });

// --- Pages with hostile content: the item is written and the package stays well formed -----

struct PageCase {
    const char* name;
    std::function<void(nlohmann::json& item)> shape;
    bool written;  ///< whether the item can be collected at all
    std::function<void(const JobRun& run, const fs::path& desktop)> check;
};

class PageContentFault : public FaultDrill, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageContentFault, TheJobEndsAndThePackageStaysWellFormed) {
    nlohmann::json item = fixture_item(VICTIM, "演练宝贝");
    GetParam().shape(item);
    start(2, {item});
    // Content faults do not hang: the runners' own deadlines, which a 20 MB page needs.
    JobHooks hooks;
    hooks.request_timeout_seconds = 0;
    const JobRun run = world_->run_job(hooks);
    SCOPED_TRACE("activity log:\n" + log_text(run));
    if (!GetParam().written) {
        expect_nothing_lost(*world_, run, {VICTIM_ID});
        EXPECT_EQ(count_lines_with(
                      run.log, "没有取得宝贝标题，不写入数据包，留在列表中：回复中没有宝贝标题"),
                  1);
        return;
    }
    expect_nothing_lost(*world_, run, {});
    ASSERT_FALSE(run.row_of(VICTIM_ID).empty());
    GetParam().check(run, dir_.path() / "desktop");
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageContentFault,
    ::testing::Values(
        PageCase{"invalid_gbk_characters",
                 [](nlohmann::json& item) {
                     item["title"] = "坏{bad_gbk}字节";
                     item["description"] = "<p>坏{bad_gbk}字节</p>";
                 },
                 true,
                 [](const JobRun& run, const fs::path&) {
                     EXPECT_EQ(python_csv_problem(run.csv_path), "");
                     EXPECT_NE(run.row_of(VICTIM_ID)[TITLE].find(gbk("字节")), std::string::npos);
                 }},
        PageCase{"stray_high_byte_in_the_title",
                 [](nlohmann::json& item) { item["title"] = "坏{stray_byte}字节"; },
                 false,
                 {}},
        PageCase{"nul_bytes",
                 [](nlohmann::json& item) {
                     item["title"] = "零{nul}字节";
                     item["description"] = "<p>零{nul}字节</p>";
                 },
                 true,
                 [](const JobRun& run, const fs::path&) {
                     EXPECT_EQ(run.csv.find('\0'), std::string::npos);
                 }},
        PageCase{"page_of_20_mb", [](nlohmann::json& item) { item["page_bytes"] = 20u << 20; },
                 true,
                 [](const JobRun& run, const fs::path&) {
                     EXPECT_EQ(run.row_of(VICTIM_ID)[TITLE], gbk("演练宝贝"));
                 }},
        PageCase{"forbidden_file_name_characters",
                 [](nlohmann::json& item) { item["title"] = "禁用\\/:*?\"<>|字符"; }, true,
                 [](const JobRun& run, const fs::path& desktop) {
                     EXPECT_EQ(run.row_of(VICTIM_ID)[TITLE], gbk("禁用\\/:*?\"<>|字符"));
                     // The description pictures sit in one folder named without them, inside
                     // the picture folder.
                     const fs::path pictures = run.csv_path.parent_path() / run.csv_path.stem();
                     int in_title_folder = 0;
                     for (const fs::path& file : files_under(desktop)) {
                         if (file == run.csv_path) continue;
                         EXPECT_EQ(file.string().rfind(pictures.string() + "/", 0), 0u) << file;
                         if (file.parent_path() == pictures / "禁用字符") ++in_title_folder;
                     }
                     EXPECT_EQ(in_title_folder, 2);
                 }},
        PageCase{"thousands_of_description_pictures",
                 [](nlohmann::json& item) { item["description_pictures"] = 2000; }, true,
                 [](const JobRun& run, const fs::path&) {
                     const std::string description = run.row_of(VICTIM_ID)[DESCRIPTION];
                     EXPECT_EQ(occurrences(description, "file:///"), 2002u);
                     const std::size_t remote = description.find("http://");
                     EXPECT_EQ(remote, std::string::npos)
                         << description.substr(remote - std::min<std::size_t>(remote, 300), 600);
                     const fs::path pictures = run.csv_path.parent_path() / run.csv_path.stem();
                     EXPECT_EQ(files_under(pictures / "演练宝贝").size(), 2002u);
                 }}),
    [](const ::testing::TestParamInfo<PageCase>& c) { return c.param.name; });

// --- The file system under the package and the cache ---------------------------------------

TEST_F(FaultDrill, APackageFolderThatDisappearsMidJobLosesNoRow) {
    start(6, {});
    const fs::path package_folder = dir_.path() / "desktop" / "青岚生成数据包";
    std::atomic<int> items_done{0};
    JobHooks hooks;
    hooks.on_log = [&](const Text& line) {
        if (line.find(job_texts::LINE_ITEM_DONE) == Text::npos) return;
        // Moved away in one step, as a user drags it elsewhere.
        if (++items_done == 2) fs::rename(package_folder, dir_.path() / "moved-away");
    };
    hooks.after = [this](CollectionEngine& engine) { return rescue(engine); };
    const JobRun run = world_->run_job(hooks);
    expect_nothing_lost(*world_, run, {});
    // Either a later item made the folder again (and said so) or the package could not be
    // written there (and was kept until written elsewhere).
    EXPECT_GE(count_lines_with(run.log, "数据包图片文件夹不存在，已重新创建：") +
                  count_lines_with_bytes(run.log, job_texts::LINE_FILE_FAILED),
              1);
}

TEST_F(FaultDrill, AFullDiskLosesNoRow) {
    const fs::path desktop = dir_.path() / "desktop";
    TmpfsMount disk;
    if (const std::string why = disk.mount_at(desktop, "512k"); !why.empty())
        GTEST_SKIP() << "no small file system for the desktop: " << why;
    // Leave a few kilobytes: the first pictures fit, the rest and the package do not.
    {
        struct statvfs s {};
        ASSERT_EQ(statvfs(desktop.c_str(), &s), 0);
        const std::size_t free_bytes = static_cast<std::size_t>(s.f_bavail) * s.f_frsize;
        ASSERT_GT(free_bytes, 16384u);
        ASSERT_TRUE(write_file_bytes(desktop / "filler", std::string(free_bytes - 12288, 'x')));
    }
    start(6, {});
    JobHooks hooks;
    hooks.after = [this](CollectionEngine& engine) { return rescue(engine); };
    const JobRun run = world_->run_job(hooks);
    expect_nothing_lost(*world_, run, {});
    EXPECT_GE(count_lines_with(run.log, "个宝贝 图片文件写入失败："), 1);
}

TEST_F(FaultDrill, AReadOnlyOptionsFolderLeavesTheCatalogueInUse) {
    const fs::path cache = dir_.path() / "read-only-options";
    TmpfsMount folder;
    if (const std::string why = mount_read_only(folder, cache); !why.empty())
        GTEST_SKIP() << "cannot make a read-only folder: " << why;

    start(4, {fixture_item(VICTIM, "演练宝贝")});
    JobHooks hooks;
    hooks.cache_folder = cache;
    const JobRun run = world_->run_job(hooks);
    expect_nothing_lost(*world_, run, {});
    EXPECT_GE(count_lines_with(run.log, "类目缓存文件写入失败："), 1);
    // The catalogue fetched for the job converted the properties all the same.
    EXPECT_NE(run.row_of(VICTIM_ID)[PROPERTIES].find("20000:3271001"), std::string::npos);
}

// A refusal of the property tool that could not be cached is no catalogue: with the maker's
// archive unusable as well, the category service gives the catalogue.
TEST_F(FaultDrill, AReadOnlyOptionsFolderTakesNoRefusalForACatalogue) {
    const fs::path cache = dir_.path() / "read-only-options";
    TmpfsMount folder;
    if (const std::string why = mount_read_only(folder, cache); !why.empty())
        GTEST_SKIP() << "cannot make a read-only folder: " << why;

    start(2, {fixture_item(VICTIM, "演练零食", 50008055)});
    ASSERT_TRUE(write_file_bytes(world_->maker_data_folder() / "50008055.raw",
                                 "<html>502 Bad Gateway</html>"));
    JobHooks hooks;
    hooks.cache_folder = cache;
    const JobRun run = world_->run_job(hooks);
    expect_nothing_lost(*world_, run, {});
    EXPECT_GE(count_lines_with(run.log, "类目缓存文件写入失败："), 1);
    EXPECT_EQ(count_lines_with(run.log, "类目属性数据不可用，属性没有转换 类目：50008055"), 0);
    EXPECT_GE(world_->harness().sim().hits("category_service"), 1);
    RecordProperty("category_service_requests",
                   std::to_string(world_->harness().sim().hits("category_service")));
}

}  // namespace
}  // namespace shelf::testing
