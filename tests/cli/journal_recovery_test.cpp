// Crash safety of the real program: shelfmirror-cli is killed (SIGKILL) in the middle of a
// collection over the simulator, and a later run recovers what it had collected.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli/journal_prompt.h"
#include "engine/package_notes.h"
#include "engine/package_writer.h"
#include "engine/row_journal.h"
#include "listing/list_file.h"
#include "services/market_sim/sim_harness.h"
#include "tests/cli/sim_items.h"
#include "tests/engine/job_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

// Declared so that posix_spawn can hand the test's own environment to the program.
extern char** environ;

namespace shelf::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shelf::testing::FileSizeLimit;
using shelf::testing::package_ids;
using shelf::testing::read_file_bytes;
using shelf::testing::TempDir;

// Path of the program under test, taken from the SHELF_CLI_PROGRAM macro.
const std::string CLI_PROGRAM = SHELF_CLI_PROGRAM;
// The end line of every item on standard error (UTF-8 there).
const std::string ITEM_DONE = " 个宝贝 下载完成！";

struct Child {
    // A pid of -1 means the program could not be started.
    pid_t pid = -1;
    int err = -1;  ///< read end of its standard error
};

/// Starts the program with standard input from /dev/null (no terminal), standard output to
/// `out_file`, standard error to a pipe, and the signal dispositions a shell leaves: a test
/// that ignores SIGXFSZ for its own writes must not pass that on to the program.
Child spawn_cli(const std::vector<std::string>& args, const fs::path& out_file) {
    // O_CLOEXEC keeps the read end out of the child; the dup2 onto descriptor 2 gives the child a
    // copy without that flag. If the pipe fails, the default Child with pid -1 is returned.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output is truncated, so each run's file holds only that run's output.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CLI_PROGRAM.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The default set takes effect only because POSIX_SPAWN_SETSIGDEF is also set on the
    // attributes.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    Child child;
    if (posix_spawn(&child.pid, CLI_PROGRAM.c_str(), &actions, &attributes, argv.data(),
                    environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    child.err = pipe_fds[0];
    return child;
}

/// Reads the child's standard error until `stop` holds on what was read or it ends.
std::string read_err_until(const Child& child,
                           const std::function<bool(const std::string&)>& stop) {
    std::string text;
    // The 240-second deadline bounds every wait, and poll wakes each second, so both the deadline
    // and stop are checked at least once a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    char buffer[4096];
    while (!stop(text) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.err, POLLIN, 0};
        // A timeout or an interrupted poll just loops again.
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(child.err, buffer, sizeof buffer);
        // End of input, or a read error, ends the loop; on a terminal master this also happens
        // once the child has gone.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

/// The status a shell shows: 128 + the signal for a process that a signal ended.
int shell_status(int wait_status) {
    // For example SIGKILL (9) gives 137 and SIGINT (2) gives 130, the status the interrupt test
    // expects.
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Standard error is read to its end before waitpid, so a child that writes much cannot stall on a
// full pipe. Status stays -1 when the program could not be started.
CliRun run_cli(const std::vector<std::string>& args, const fs::path& out_file) {
    CliRun run;
    Child child = spawn_cli(args, out_file);
    if (child.pid < 0) return run;
    run.err = read_err_until(child, [](const std::string&) { return false; });
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    run.status = shell_status(status);
    run.out = read_file_bytes(out_file);
    return run;
}

int count_of(const std::string& text, const std::string& piece) {
    int n = 0;
    // The search restarts one character after each match, so overlapping matches are counted too.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

/// The ids of `entries`, sorted.
std::vector<std::string> sorted_ids(const std::vector<ItemEntry>& entries) {
    std::vector<std::string> ids;
    for (const ItemEntry& e : entries) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Each test gets a new simulator with 40 items, and its options folder lies inside the program's
// home so both read the same options; entries_ holds the items the manifest says can be collected.
class CliJournal : public ::testing::Test {
protected:
    void SetUp() override {
        sim::HarnessOptions options;
        options.config.item_count = 40;
        // Slow answers, so that the job is still running when it is killed.
        options.config.knobs.latency_ms = 120;
        options.options_dir = home() / "options";
        std::string error;
        harness_ = sim::SimHarness::start(options, error);
        ASSERT_TRUE(harness_) << error;
        // A port of 0 means the simulator's maker part did not start, and its note says why.
        ASSERT_GT(harness_->maker_port(), 0) << harness_->maker_note();

        entries_ = shelf::testing::collectable_entries(harness_->manifest_file());
    }

    fs::path home() const { return dir_ / "home"; }
    // The global options go before the command, so each run's home and desktop, the latter holding
    // the default package folder, stay inside this test's folder.
    std::vector<std::string> cli_args(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {"--home", home().string(), "--desktop", (dir_ / "desk").string()});
        return args;
    }
    fs::path write_list(const std::string& name, const std::vector<ItemEntry>& entries) const {
        const fs::path file = dir_ / name;
        EXPECT_EQ(write_item_list_file(file, entries).status, ListFileStatus::ok);
        return file;
    }
    /// Starts collecting `list_file` into `csv` and returns once three items are done; `said`
    /// gets what the program said so far.
    Child start_collecting(const fs::path& list_file, const fs::path& csv,
                           const std::string& out_name, std::string& said) const {
        // The returned child is still running with its error pipe open, so the caller must finish
        // or kill it and close child.err.
        Child child = spawn_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}),
                                dir_ / out_name);
        if (child.pid > 0) {
            said = read_err_until(
                child, [](const std::string& t) { return count_of(t, ITEM_DONE) >= 3; });
        }
        return child;
    }

    TempDir dir_;
    std::unique_ptr<sim::SimHarness> harness_;
    std::vector<ItemEntry> entries_;
};

TEST_F(CliJournal, RowsOfAKilledRunAreRecoveredIntoItsPackageAndTheRestIsCollected) {
    ASSERT_GE(entries_.size(), 15u);
    const std::vector<ItemEntry> list(entries_.begin(), entries_.begin() + 15);
    const fs::path list_file = write_list("list.txt", list);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    const fs::path journal = journal_path_for(csv);

    std::string before;
    Child child = start_collecting(list_file, csv, "killed.out", before);
    ASSERT_GT(child.pid, 0);
    ::kill(child.pid, SIGKILL);
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << before;
    // While collecting, rows go to the journal only, so the killed run leaves no package.
    ASSERT_FALSE(fs::exists(csv));

    // Every item that was done when the kill came is in the journal, each once, whole.
    const JournalContents contents = read_journal(journal);
    ASSERT_TRUE(contents.ok());
    const std::size_t journalled = contents.rows.size();
    ASSERT_GE(journalled, 3u);
    std::set<std::string> journal_ids;
    for (const JournalRow& row : contents.rows) journal_ids.insert(row.entry.id);
    // As many distinct ids as rows means no item was journalled twice.
    EXPECT_EQ(journal_ids.size(), journalled);

    // No terminal and no flag: the journal is left as it is, and this run would overwrite its
    // package, so it stops before fetching anything.
    const std::string journal_bytes = read_file_bytes(journal);
    const CliRun kept =
        run_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}), dir_ / "k.out");
    // Status 2 is the refusal: with no terminal to ask on and no journal switch, the run stops
    // before fetching.
    EXPECT_EQ(kept.status, 2) << kept.err;
    EXPECT_NE(kept.err.find("is left as it is"), std::string::npos) << kept.err;
    EXPECT_NE(kept.err.find("发现上次中断的采集："), std::string::npos) << kept.err;
    EXPECT_EQ(read_file_bytes(journal), journal_bytes);

    const CliRun recovered =
        run_cli(cli_args({"collect", list_file.string(), "--out", csv.string(), "--recover"}),
                dir_ / "r.out");
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    // The counts must add up to the list: for instance 4 journalled rows mean "recovered: 4" and
    // "written: 11 ".
    EXPECT_NE(recovered.out.find("recovered: " + std::to_string(journalled) + "\n"),
              std::string::npos)
        << recovered.out;
    EXPECT_NE(recovered.out.find("written: " + std::to_string(15 - journalled) + " "),
              std::string::npos)
        << recovered.out;
    // The package holds every item once: the recovered rows first, then the rest.
    const std::vector<std::string> ids = package_ids(csv);
    ASSERT_EQ(ids.size(), 15u);
    // The first `journalled` package rows are exactly the journal's items, so recovered rows open
    // the package.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.begin() + static_cast<long>(journalled)),
              journal_ids);
    std::set<std::string> expected;
    for (const ItemEntry& e : list) expected.insert(e.id);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected);
    // A finished run removes its journal, and none is left anywhere in the package's folder.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(find_journals(csv.parent_path()).empty());
}

TEST_F(CliJournal, JournalsInTheDefaultFolderGetTheirOwnPackageOrAreDeletedOnRequest) {
    ASSERT_GE(entries_.size(), 2u);
    // With no --out, packages go to this folder under the desktop.
    const fs::path folder = dir_ / "desk" / "青岚生成数据包";
    fs::create_directories(folder);
    // Writes a journal for `name` holding one row for `entry`, closes it without making a package,
    // and returns the journal's path.
    auto make = [&](const std::string& name, const ItemEntry& entry) {
        const fs::path csv = folder / name;
        std::string error;
        auto journal =
            RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)}, {},
                               {}, RowJournal::Durability::process, error);
        EXPECT_TRUE(journal) << error;
        ItemRecord record;
        record.title = "recovered " + entry.id;
        record.item_id = entry.id;
        journal->append(JournalRow{PackageFormat::v5, entry,
                                   package_row(record, PackageFormat::v5, "mall.example")});
        journal->close();
        return journal->file();
    };
    const fs::path old_journal = make("csv1.csv", entries_[0]);
    const fs::path list_file = write_list("two.txt", {entries_[0], entries_[1]});

    // Recovered into csv1.csv, which the job then finishes with the other item, as an append
    // would: one package holds the list, never a second one beside it.
    const CliRun run =
        run_cli(cli_args({"collect", list_file.string(), "--recover"}), dir_ / "a.out");
    EXPECT_EQ(run.status, 0) << run.err;
    // One row came from the journal and one was fetched, so the list is whole in a single package.
    EXPECT_NE(run.out.find("recovered: 1\nwritten: 1  failed: 0  not reached: 0"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("package: " + (folder / "csv1.csv").string()), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("the rest of the list is added to the recovered package"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(package_ids(folder / "csv1.csv"),
              (std::vector<std::string>{entries_[0].id, entries_[1].id}));
    std::set<std::string> packages;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".csv") packages.insert(entry.path().filename().string());
    // Only csv1.csv is present, so recovery did not start a second package beside it.
    EXPECT_EQ(packages, std::set<std::string>{"csv1.csv"});
    EXPECT_FALSE(fs::exists(old_journal));

    // --discard-journal deletes the journal; the job then runs as ever, the whole list.
    const fs::path other = make("csv2.csv", entries_[1]);
    const fs::path one = write_list("one.txt", {entries_[1]});
    const CliRun discarded =
        run_cli(cli_args({"collect", one.string(), "--discard-journal"}), dir_ / "d.out");
    EXPECT_EQ(discarded.status, 0) << discarded.err;
    EXPECT_NE(discarded.err.find("deleted the journal"), std::string::npos) << discarded.err;
    EXPECT_NE(discarded.out.find("written: 1  failed: 0  not reached: 0"), std::string::npos);
    // Discarding deletes the journal and never yields the csv2.csv package it belonged to.
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(folder / "csv2.csv"));
}

/// Waits for a spawned run to end and collects what it said.
CliRun finish(Child child, const fs::path& out_file) {
    CliRun run;
    run.err = read_err_until(child, [](const std::string&) { return false; });
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    run.status = shell_status(status);
    run.out = read_file_bytes(out_file);
    return run;
}

/// The value of "key: value" on standard output.
std::string value_of(const std::string& out, const std::string& key) {
    // Gives "" when the key is missing; with no newline after the value, find gives npos and
    // substr takes the rest of the text.
    const std::size_t at = out.find(key + ": ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 2;
    return out.substr(start, out.find('\n', start) - start);
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code form makes a missing folder give an empty set instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

TEST_F(CliJournal, APackageAlreadyThereIsReplacedOnlyWithOverwriteAndOnlyWhole) {
    ASSERT_GE(entries_.size(), 4u);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    const fs::path first = write_list("first.txt", {entries_[0], entries_[1], entries_[2]});
    const fs::path second = write_list("second.txt", {entries_[3]});
    const CliRun made =
        run_cli(cli_args({"collect", first.string(), "--out", csv.string()}), dir_ / "1.out");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string old_bytes = read_file_bytes(csv);
    // The pictures sit in a folder named after the package's stem, next to it.
    const std::set<std::string> old_pictures = files_in(dir_ / "out" / "pkg");
    ASSERT_FALSE(old_pictures.empty());

    const CliRun refused =
        run_cli(cli_args({"collect", second.string(), "--out", csv.string()}), dir_ / "2.out");
    // Status 2: the run refuses and names --overwrite, and neither the package nor its pictures
    // change.
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("a package is already there"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file_bytes(csv), old_bytes);
    EXPECT_EQ(files_in(dir_ / "out" / "pkg"), old_pictures);

    const CliRun replaced = run_cli(
        cli_args({"collect", second.string(), "--out", csv.string(), "--overwrite"}),
        dir_ / "3.out");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(value_of(replaced.out, "package"), csv.string());
    EXPECT_EQ(package_ids(csv), (std::vector<std::string>{entries_[3].id}));
    // The picture folder is the new package's alone, and no trace of the swap is left (the
    // notes beside the package are the new package's).
    const std::set<std::string> new_pictures = files_in(dir_ / "out" / "pkg");
    EXPECT_FALSE(new_pictures.empty());
    // No old picture name survives the swap, and the folder holds only the package, its picture
    // folder and its notes file.
    for (const std::string& name : new_pictures) EXPECT_EQ(old_pictures.count(name), 0u) << name;
    EXPECT_EQ(files_in(dir_ / "out"),
              (std::set<std::string>{"pkg.csv", "pkg", "pkg.package.ini"}));
}

TEST_F(CliJournal, TwoRunsStartedTogetherWithoutOutWriteTwoWholePackages) {
    ASSERT_GE(entries_.size(), 6u);
    const fs::path a = write_list("a.txt", {entries_[0], entries_[1], entries_[2]});
    const fs::path b = write_list("b.txt", {entries_[3], entries_[4], entries_[5]});
    // Both runs start before either is waited for, so they write into the default folder at the
    // same time and each must choose its own package name.
    Child first = spawn_cli(cli_args({"collect", a.string()}), dir_ / "a.out");
    Child second = spawn_cli(cli_args({"collect", b.string()}), dir_ / "b.out");
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    const CliRun one = finish(first, dir_ / "a.out");
    const CliRun two = finish(second, dir_ / "b.out");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    const std::string one_csv = value_of(one.out, "package");
    const std::string two_csv = value_of(two.out, "package");
    EXPECT_NE(one_csv, two_csv);
    // Pairs each package with the list it was made from and compares their ids, ignoring order.
    for (const auto& [csv, entries] :
         {std::pair{one_csv, std::vector<ItemEntry>(entries_.begin(), entries_.begin() + 3)},
          std::pair{two_csv, std::vector<ItemEntry>(entries_.begin() + 3, entries_.begin() + 6)}}) {
        std::vector<std::string> ids = package_ids(csv);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, sorted_ids(entries));
    }
}

TEST_F(CliJournal, ASecondRunNeverTakesOverALiveJournal) {
    ASSERT_GE(entries_.size(), 15u);
    const std::vector<ItemEntry> list(entries_.begin(), entries_.begin() + 15);
    const fs::path list_file = write_list("list.txt", list);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    const fs::path journal = journal_path_for(csv);
    std::string said;
    Child running = start_collecting(list_file, csv, "running.out", said);
    ASSERT_GT(running.pid, 0);
    // Three items are done, so the running program's journal is there.
    ASSERT_TRUE(fs::exists(journal)) << said;

    // Neither switch may touch a journal that a live run is writing: each attempt ends with status
    // 2 and the journal stays.
    for (const char* flag : {"--recover", "--discard-journal"}) {
        const CliRun second = run_cli(
            cli_args({"collect", list_file.string(), "--out", csv.string(), flag}), dir_ / "2.out");
        EXPECT_EQ(second.status, 2) << second.err;
        EXPECT_NE(second.err.find("another run is writing this package"), std::string::npos)
            << second.err;
        EXPECT_TRUE(fs::exists(journal));
    }
    // A run into the default folder leaves it alone as well.
    const CliRun elsewhere = run_cli(
        cli_args({"collect", write_list("one.txt", {entries_[20]}).string(), "--recover"}),
        dir_ / "3.out");
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_TRUE(fs::exists(journal));

    // The first run then ends normally with the whole list and removes its own journal.
    const CliRun first = finish(running, dir_ / "running.out");
    EXPECT_EQ(first.status, 0) << first.err;
    std::vector<std::string> ids = package_ids(csv);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, sorted_ids(list));
    EXPECT_FALSE(fs::exists(journal));
}

/// A tmpfs mounted for one test and detached when it ends.
class SmallDisk {
public:
    // MNT_DETACH unmounts the disk even while files on it are still open.
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    /// Empty when mounted, otherwise why not.
    std::string mount_at(const fs::path& at, const std::string& size) {
        // Mounting needs privileges; when it fails the reason is returned and the test is skipped.
        fs::create_directories(at);
        const std::string data = "size=" + size;
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, data.c_str()) != 0)
            return std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        at_ = at;
        mounted_ = true;
        return {};
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(CliJournal, APackageThatDoesNotFitGoesToTheHomeFolderWithEveryRow) {
    ASSERT_GE(entries_.size(), 15u);
    const std::vector<ItemEntry> list(entries_.begin(), entries_.begin() + 15);
    const fs::path list_file = write_list("list.txt", list);
    SmallDisk disk;
    // 96 KiB is too small for the 15-item package with its pictures.
    if (const std::string why = disk.mount_at(dir_ / "full", "96k"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path csv = dir_ / "full" / "pkg.csv";

    const CliRun run =
        run_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}), dir_ / "f.out");
    // Status 1, yet every row survives: the package moves to the home folder under the same file
    // name, each of the 15 items once, and no journal is left on the full disk.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("could not be written to " + csv.string()), std::string::npos)
        << run.err;
    const fs::path kept = home() / "pkg.csv";
    EXPECT_NE(run.err.find("the package was written to " + kept.string() + " instead"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(value_of(run.out, "package"), kept.string());
    std::vector<std::string> ids = package_ids(kept);
    EXPECT_EQ(ids.size(), 15u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 15u);
    EXPECT_TRUE(find_journals(dir_ / "full").empty());
}

TEST_F(CliJournal, WhenNothingCanBeWrittenTheJournalAndTheCommandThatRecoversItRemain) {
    ASSERT_GE(entries_.size(), 8u);
    const std::vector<ItemEntry> list(entries_.begin(), entries_.begin() + 8);
    const fs::path list_file = write_list("list.txt", list);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    fs::create_directories(csv.parent_path());

    Child child;
    {
        // Inherited by the program: no file of it may grow past a few rows.
        const FileSizeLimit full(4096);
        ASSERT_TRUE(full.active());
        child = spawn_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}),
                          dir_ / "n.out");
    }
    ASSERT_GT(child.pid, 0);
    const CliRun failed = finish(child, dir_ / "n.out");
    EXPECT_EQ(failed.status, 1) << failed.err;
    // The run fails with status 1, the package is missing, the journal remains, and the error text
    // gives a command to recover it.
    EXPECT_NE(failed.err.find("could not be written anywhere"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("采集记录文件写入失败"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(csv));
    const std::size_t run_at = failed.err.find("once there is free space again, run: ");
    ASSERT_NE(run_at, std::string::npos) << failed.err;
    const std::size_t start = failed.err.find(": ", run_at) + 2;
    // The command runs from after ": " to the end of its line and is split on whitespace, so it
    // relies on this test's paths having no spaces.
    std::istringstream command(failed.err.substr(start, failed.err.find('\n', start) - start));
    std::vector<std::string> words;
    for (std::string word; command >> word;) words.push_back(word);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words.front(), "shelfmirror-cli");
    EXPECT_EQ(words.back(), "--recover");
    const fs::path journal = journal_path_for(csv);
    ASSERT_TRUE(fs::exists(journal));

    // Space again: the suggested command finishes the job, every item once.
    const CliRun recovered =
        run_cli(std::vector<std::string>(words.begin() + 1, words.end()), dir_ / "r.out");
    EXPECT_EQ(recovered.status, 0) << recovered.err;
    std::vector<std::string> ids = package_ids(csv);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, sorted_ids(list));
    EXPECT_FALSE(fs::exists(journal));
}

/// Runs the program on a new terminal, answering `answer` once the journal question shows.
CliRun run_on_terminal(const std::vector<std::string>& args, const std::string& answer) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CLI_PROGRAM.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(CLI_PROGRAM.c_str(), argv.data());
        ::_exit(127);
    }
    CliRun run;
    if (pid < 0) return run;
    Child terminal{pid, master};
    run.out = read_err_until(terminal, [](const std::string& t) {
        return t.find("恢复上次中断的采集结果？") != std::string::npos;
    });
    (void)!::write(master, answer.data(), answer.size());
    run.out += read_err_until(terminal, [](const std::string&) { return false; });
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = shell_status(status);
    return run;
}

TEST_F(CliJournal, OnATerminalTheQuestionDecides) {
    ASSERT_GE(entries_.size(), 2u);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    fs::create_directories(csv.parent_path());
    std::string error;
    // A journal made by hand for the package with one finished row, so a question is waiting for
    // the program's next run.
    auto journal = RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)},
                                      {}, {}, RowJournal::Durability::process, error);
    ASSERT_TRUE(journal) << error;
    ItemRecord record;
    record.title = "recovered " + entries_[0].id;
    record.item_id = entries_[0].id;
    journal->append(JournalRow{PackageFormat::v5, entries_[0],
                               package_row(record, PackageFormat::v5, "mall.example")});
    journal->close();
    const std::string journal_bytes = read_file_bytes(journal->file());
    const fs::path list_file = write_list("two.txt", {entries_[0], entries_[1]});
    const auto args = cli_args({"collect", list_file.string(), "--out", csv.string()});

    // Declined: the journal stays as it was, and nothing is collected into its package.
    const CliRun declined = run_on_terminal(args, "n\n");
    // Declining gives status 2, leaves the journal's bytes unchanged, and collects nothing.
    EXPECT_EQ(declined.status, 2) << declined.out;
    EXPECT_NE(declined.out.find("发现上次中断的采集："), std::string::npos) << declined.out;
    EXPECT_EQ(read_file_bytes(journal->file()), journal_bytes);
    EXPECT_FALSE(fs::exists(csv));

    // Accepted: the recovered row opens the package, the other item follows it.
    const CliRun accepted = run_on_terminal(args, "y\n");
    EXPECT_EQ(accepted.status, 0) << accepted.out;
    EXPECT_EQ(package_ids(csv), (std::vector<std::string>{entries_[0].id, entries_[1].id}));
    EXPECT_FALSE(fs::exists(journal->file()));
}

// Items written without their pictures; the run that finishes them is killed, and the same
// command with --recover puts the journalled whole rows in their place: the run is whole only
// when the package holds every item whole.
TEST_F(CliJournal, AKilledRunThatFinishedItemsIsRecoveredInPlaceOfTheirIncompleteRows) {
    ASSERT_GE(entries_.size(), 12u);
    const std::vector<ItemEntry> list(entries_.begin(), entries_.begin() + 12);
    const fs::path list_file = write_list("list.txt", list);
    const fs::path csv = dir_ / "out" / "pkg.csv";
    // Starts a new simulator; with pictures failing there is no delay, so the broken run ends
    // fast, and otherwise each answer is slow enough for a kill to find the run still going.
    const auto restart_sim = [&](double picture_error_rate) {
        harness_.reset();
        sim::HarnessOptions options;
        options.config.item_count = 40;
        // Slow answers only where a kill must find the run still going.
        options.config.knobs.latency_ms = picture_error_rate > 0 ? 0 : 120;
        options.config.knobs.picture_error_rate = picture_error_rate;
        options.options_dir = home() / "options";
        std::string error;
        harness_ = sim::SimHarness::start(options, error);
        return harness_ != nullptr;
    };

    // A rate of 1 makes every picture fail: the run ends with status 1 and its notes list the
    // items left unfinished.
    ASSERT_TRUE(restart_sim(1));
    const CliRun broken =
        run_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}), dir_ / "b.out");
    ASSERT_EQ(broken.status, 1) << broken.out;
    // Every item with pictures is left to finish.
    ASSERT_GE(read_package_notes(csv).unfinished.size(), 8u);
    // The "to finish" line is the command that completes the package; dropping its first word, the
    // program's name, leaves arguments for spawn_cli.
    std::istringstream command(value_of(broken.out, "to finish"));
    std::vector<std::string> words;
    for (std::string word; command >> word;) words.push_back(word);
    ASSERT_GE(words.size(), 2u) << broken.out;
    words.erase(words.begin());

    ASSERT_TRUE(restart_sim(0));
    Child child = spawn_cli(words, dir_ / "killed.out");
    ASSERT_GT(child.pid, 0);
    const std::string before =
        read_err_until(child, [](const std::string& t) { return count_of(t, ITEM_DONE) >= 3; });
    ::kill(child.pid, SIGKILL);
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << before;
    const JournalContents journalled = read_journal(journal_path_for(csv));
    ASSERT_TRUE(journalled.ok());
    ASSERT_GE(journalled.rows.size(), 3u);

    // The same finishing command, now with --recover, puts the journalled whole rows into the
    // package.
    words.push_back("--recover");
    const CliRun recovered = run_cli(words, dir_ / "r.out");
    EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    // No "remaining" line: the recovered run left nothing to finish.
    EXPECT_EQ(value_of(recovered.out, "remaining"), "") << recovered.out;
    std::vector<std::string> ids = package_ids(csv);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, sorted_ids(list));
    // The notes list no unfinished item, so every row in the package is whole.
    EXPECT_EQ(read_package_notes(csv).unfinished, std::set<Text>{});
    EXPECT_FALSE(fs::exists(journal_path_for(csv)));
}

// Ctrl-C while the first items are still being fetched: nothing was written, which is the
// documented interrupted status, and no header-only package is left.
TEST_F(CliJournal, AJobInterruptedBeforeAnyRowExitsWithTheInterruptedStatus) {
    ASSERT_GE(entries_.size(), 5u);
    const fs::path list_file =
        write_list("five.txt", std::vector<ItemEntry>(entries_.begin(), entries_.begin() + 5));
    const fs::path csv = dir_ / "out" / "pkg.csv";
    Child child = spawn_cli(cli_args({"collect", list_file.string(), "--out", csv.string()}),
                            dir_ / "i.out");
    ASSERT_GT(child.pid, 0);
    const std::string before =
        read_err_until(child, [](const std::string& t) { return t.find("开始下载") != t.npos; });
    ASSERT_EQ(count_of(before, ITEM_DONE), 0) << before;
    ::kill(child.pid, SIGINT);
    const CliRun run = finish(child, dir_ / "i.out");
    // 130 is 128 + SIGINT: the interrupted status, given even though nothing was written.
    EXPECT_EQ(run.status, 130) << before << run.err;
    EXPECT_NE(run.out.find("written: 0 "), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(csv));
}

TEST(JournalAnswer, OnlyAClearYesRecoversAndOnlyAClearDeleteDiscards) {
    struct Case {
        const char* typed;
        JournalAnswer answer;
    };
    // The short and long yes and delete words are taken, with spaces around them trimmed and
    // letter case ignored; any other text, the empty answer included, keeps the journal.
    const Case cases[] = {
        {"y", JournalAnswer::recover},       {" Yes ", JournalAnswer::recover},
        {"是", JournalAnswer::recover},      {"恢复", JournalAnswer::recover},
        {"d", JournalAnswer::discard},       {"删除", JournalAnswer::discard},
        {"n", JournalAnswer::keep},          {"", JournalAnswer::keep},
        {"yes please", JournalAnswer::keep}, {"dd", JournalAnswer::keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(journal_answer(c.typed), c.answer);
    }
}

TEST(JournalAnswer, TheQuestionIsShownInUtf8AndEndOfInputKeepsTheJournal) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream collects the console's output in memory; buffer and size are only sure to be
    // complete after fclose, and buffer must be freed with free.
    std::FILE* err = ::open_memstream(&buffer, &size);
    ASSERT_NE(err, nullptr);
    {
        // The inner scope ends the Console before fclose.
        Console console(false, err);
        std::istringstream no_input;
        const JournalGroup group{"/d/\xC7\xE0/pkg.csv", {}, 7};  // 青
        // Empty input means end of input, which keeps the journal.
        EXPECT_EQ(ask_about_journals(console, no_input, {group}), JournalAnswer::keep);
        std::istringstream yes("y\n");
        EXPECT_EQ(ask_about_journals(console, yes, {group}), JournalAnswer::recover);
    }
    std::fclose(err);
    const std::string shown(buffer, size);
    std::free(buffer);
    // The question shows the group's path in UTF-8 together with its count of 7 finished items.
    EXPECT_NE(shown.find("发现上次中断的采集：/d/青/pkg.csv，已完成的宝贝：7"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("恢复上次中断的采集结果？"), std::string::npos) << shown;
}

}  // namespace
}  // namespace shelf::cli
