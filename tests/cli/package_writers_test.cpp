// Two real shelfmirror-cli processes at one package. A seam (SHELFMIRROR_HOLD) stops each run
// at a chosen point, so that the interleaving that loses or doubles rows is forced rather than
// hoped for; every race is tried 20 times.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine/hold_point.h"
#include "engine/package_writer.h"
#include "listing/list_file.h"
#include "services/market_sim/sim_harness.h"
#include "tests/cli/sim_items.h"
#include "tests/engine/job_fixtures.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace shelf::cli {
namespace {

namespace fs = std::filesystem;
using shelf::testing::package_ids;
using shelf::testing::read_file_bytes;
using shelf::testing::TempDir;

constexpr int TRIES = 20;
const std::string ANOTHER_RUN = "another run is writing this package";

/// One run of the program, stopped at `hold` (a point of the seam) until released.
struct CliRun {
    pid_t pid = -1;
    fs::path hold_folder;
    std::string hold;
    fs::path out, err;
    int status = -1;
    std::vector<std::string> ids;  ///< the ids of its list
    bool replaces = false;         ///< --overwrite: when it succeeds the package is its list
};

/// A run that is not held, its output in `folder`/`name`.out and .err.
CliRun plain_run(const fs::path& folder, const std::string& name) {
    CliRun run;
    run.hold_folder = folder / (name + "-hold");
    run.hold = "none";
    run.out = folder / (name + ".out");
    run.err = folder / (name + ".err");
    return run;
}

void start(CliRun& run, const std::vector<std::string>& args) {
    fs::create_directories(run.hold_folder);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(HOLD_VARIABLE) + "=" + run.hold + ":" + run.hold_folder.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{SHELF_CLI_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

/// Waits until the run stands at its hold point or has ended.
void wait_held_or_ended(CliRun& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(run.hold_folder / ("held-" + run.hold))) return;
        int status = 0;
        if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the run neither held nor ended";
}

void release(const CliRun& run) { std::ofstream(run.hold_folder / "go").put('\n'); }

void finish(CliRun& run) {
    if (run.status >= 0) return;
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// What 20 tries of one race gave.
struct Tally {
    int lost = 0;        ///< rows of runs that ended with 0 that are not in the package
    int duplicates = 0;  ///< rows of an item the package holds more than once
    int refused = 0;     ///< runs that ended with 2 saying another run writes the package
    int succeeded = 0;   ///< runs that ended with 0
    int other = 0;       ///< runs that ended any other way
};

std::ostream& operator<<(std::ostream& out, const Tally& t) {
    return out << "lost " << t.lost << ", duplicates " << t.duplicates << ", refused " << t.refused
               << ", succeeded " << t.succeeded << ", other " << t.other;
}

/// One run wrote in every try, the other refused; nothing lost, nothing doubled.
void expect_one_writer(const Tally& t) {
    EXPECT_EQ(t.lost, 0) << t;
    EXPECT_EQ(t.duplicates, 0) << t;
    EXPECT_EQ(t.refused, TRIES) << t;
}

class PackageWriters : public ::testing::Test {
protected:
    void SetUp() override {
        sim::HarnessOptions options;
        options.config.item_count = 12;
        options.options_dir = dir_ / "home" / "options";
        std::string error;
        harness_ = sim::SimHarness::start(options, error);
        ASSERT_TRUE(harness_) << error;
        ASSERT_GT(harness_->maker_port(), 0) << harness_->maker_note();
        entries_ = shelf::testing::collectable_entries(harness_->manifest_file());
        ASSERT_GE(entries_.size(), 5u);
    }

    std::vector<std::string> cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--home", (dir_ / "home").string(), "--desktop",
                                   (dir_ / "desk").string(), "collect"});
        return args;
    }
    /// A list file of entries [from, to).
    std::pair<fs::path, std::vector<std::string>> list(std::size_t from, std::size_t to) const {
        const std::vector<ItemEntry> part(entries_.begin() + static_cast<long>(from),
                                          entries_.begin() + static_cast<long>(to));
        const fs::path file =
            dir_ / ("list-" + std::to_string(from) + "-" + std::to_string(to) + ".txt");
        EXPECT_EQ(write_item_list_file(file, part).status, ListFileStatus::ok);
        std::vector<std::string> ids;
        for (const ItemEntry& e : part) ids.push_back(e.id);
        return {file, ids};
    }
    /// A package of entries [0, 1) to append to, copied for each try.
    void make_first_package() {
        const auto [file, ids] = list(0, 1);
        CliRun run = plain_run(dir_.path(), "first");
        start(run, cli({file.string(), "--out", (dir_ / "first" / "pkg.csv").string()}));
        finish(run);
        ASSERT_EQ(run.status, 0) << read_file_bytes(run.err);
    }

    struct Side {
        std::vector<std::string> args;  ///< after "collect LIST"; "PKG" stands for the package
        std::pair<std::size_t, std::size_t> items;
        std::string hold;
        bool replaces = false;
    };
    enum class Order {
        together,          ///< both start at once, and are released one after the other
        together_release,  ///< both start at once, and are released at once
        second_after_hold  ///< the second starts once the first holds; released in turn
    };

    /// Tries the race `TRIES` times; each try in a folder of its own.
    Tally race(const Side& a, const Side& b, Order order, bool on_first_package) {
        Tally tally;
        for (int attempt = 0; attempt < TRIES; ++attempt) {
            const fs::path folder = dir_ / ("try-" + std::to_string(serial_++));
            fs::create_directories(folder);
            if (on_first_package) fs::copy(dir_ / "first", folder, fs::copy_options::recursive);
            const fs::path csv = folder / "pkg.csv";
            CliRun runs[2];
            const Side* sides[2] = {&a, &b};
            for (int k = 0; k < 2; ++k) {
                runs[k].hold_folder = folder / ("hold" + std::to_string(k));
                runs[k].hold = sides[k]->hold;
                runs[k].out = folder / ("run" + std::to_string(k) + ".out");
                runs[k].err = folder / ("run" + std::to_string(k) + ".err");
                runs[k].replaces = sides[k]->replaces;
            }
            auto launch = [&](int k) {
                const auto [file, ids] = list(sides[k]->items.first, sides[k]->items.second);
                runs[k].ids = ids;
                std::vector<std::string> args{file.string()};
                for (const std::string& arg : sides[k]->args)
                    args.push_back(arg == "PKG" ? csv.string() : arg);
                start(runs[k], cli(args));
            };
            launch(0);
            if (order == Order::second_after_hold) wait_held_or_ended(runs[0]);
            launch(1);
            for (CliRun& run : runs) wait_held_or_ended(run);
            if (order == Order::together_release) {
                release(runs[0]);
                release(runs[1]);
            } else {
                release(runs[0]);
                finish(runs[0]);
                release(runs[1]);
            }
            for (CliRun& run : runs) finish(run);

            const std::vector<std::string> ids = package_ids(csv);
            std::map<std::string, int> counts;
            for (const std::string& id : ids) ++counts[id];
            for (const auto& [id, n] : counts) tally.duplicates += n - 1;
            const std::set<std::string> in_package(ids.begin(), ids.end());
            for (const CliRun& run : runs) {
                const std::string err = read_file_bytes(run.err);
                if (run.status == 0) {
                    ++tally.succeeded;
                    for (const std::string& id : run.ids) tally.lost += in_package.count(id) == 0;
                } else if (run.status == 2 && err.find(ANOTHER_RUN) != std::string::npos) {
                    ++tally.refused;
                } else {
                    ++tally.other;
                    ADD_FAILURE() << "exit " << run.status << ": " << err;
                }
            }
            // A replacement that said it was written leaves exactly its own rows.
            for (const CliRun& run : runs) {
                if (run.status == 0 && run.replaces) {
                    EXPECT_EQ(in_package, std::set<std::string>(run.ids.begin(), run.ids.end()));
                }
            }
        }
        std::cout << "[ tally    ] " << tally << std::endl;
        return tally;
    }

    TempDir dir_;
    std::unique_ptr<sim::SimHarness> harness_;
    std::vector<ItemEntry> entries_;
    int serial_ = 0;
};

// Each race: one run writes, the other refuses with exit 2, whatever the timing; no row of a
// run that said it was written is lost, and none is doubled.
TEST_F(PackageWriters, TwoOutRunsOfDifferentListsStartedTogether) {
    expect_one_writer(race({{"--out", "PKG"}, {0, 2}, "checked"},
                           {{"--out", "PKG"}, {2, 4}, "checked"}, Order::together, false));
}

TEST_F(PackageWriters, TwoAppendsOfTheSameListStartedTogether) {
    make_first_package();
    expect_one_writer(race({{"--append", "PKG"}, {1, 4}, "checked"},
                           {{"--append", "PKG"}, {1, 4}, "checked"}, Order::together_release,
                           true));
}

TEST_F(PackageWriters, TwoAppendsOfDifferentOneItemLists) {
    make_first_package();
    expect_one_writer(race({{"--append", "PKG"}, {1, 2}, "package-read"},
                           {{"--append", "PKG"}, {2, 3}, "package-read"}, Order::together, true));
}

TEST_F(PackageWriters, AnOverwriteWhileAnAppendRuns) {
    make_first_package();
    expect_one_writer(race({{"--append", "PKG"}, {1, 3}, "package-read"},
                           {{"--out", "PKG", "--overwrite"}, {3, 4}, "checked", true},
                           Order::second_after_hold, true));
}

// A list of the items a run did not write stays beside the package until they are all in it.
TEST_F(PackageWriters, AListOfItemsNotWrittenGoesOnceThePackageHoldsThemAll) {
    make_first_package();
    const fs::path csv = dir_ / "first" / "pkg.csv";
    const fs::path remaining = dir_ / "first" / "pkg.remaining.txt";
    const std::vector<ItemEntry> left(entries_.begin() + 1, entries_.begin() + 3);
    ASSERT_EQ(write_item_list_file(remaining, left).status, ListFileStatus::ok);
    auto append = [&](const fs::path& list_file) {
        CliRun run = plain_run(dir_.path(), "append");
        start(run, cli({list_file.string(), "--append", csv.string()}));
        finish(run);
        EXPECT_EQ(run.status, 0) << read_file_bytes(run.err);
    };
    // Another list, written whole: the items on the list are still missing, and it stays.
    append(list(3, 4).first);
    EXPECT_TRUE(fs::exists(remaining));
    append(remaining);
    EXPECT_EQ(package_ids(csv).size(), 4u);
    EXPECT_FALSE(fs::exists(remaining));
}

// A replacement settles only what a killed replacement of its package staged: the user's
// packages named like a replacement's pieces stay, even one that a live run is writing.
TEST_F(PackageWriters, AnOverwriteTouchesNoPackageNamedLikeItsOwnPieces) {
    const fs::path folder = dir_ / "t";
    const fs::path csv = folder / "pkg.csv";
    auto run_to_end = [&](const std::string& name, const fs::path& list_file,
                          std::vector<std::string> args) {
        CliRun run = plain_run(dir_.path(), name);
        args.insert(args.begin(), list_file.string());
        start(run, cli(args));
        finish(run);
        EXPECT_EQ(run.status, 0) << name << ": " << read_file_bytes(run.err);
        return read_file_bytes(run.err);
    };
    run_to_end("aside", list(0, 1).first, {"--out", (folder / "pkg.replaced-2024.csv").string()});
    run_to_end("staged", list(1, 2).first, {"--out", (folder / "pkg.replacing-77.csv").string()});
    // A live append to the one, stopped once it holds its package.
    CliRun live;
    live.hold_folder = dir_ / "live-hold";
    live.hold = "checked";
    live.out = dir_ / "live.out";
    live.err = dir_ / "live.err";
    start(live,
          cli({list(2, 3).first.string(), "--append", (folder / "pkg.replacing-77.csv").string()}));
    wait_held_or_ended(live);
    ASSERT_LT(live.status, 0) << read_file_bytes(live.err);

    // An overwrite killed once its replacement was begun leaves it to the next writer.
    CliRun killed;
    killed.hold_folder = dir_ / "killed-hold";
    killed.hold = "checked";
    killed.out = dir_ / "killed.out";
    killed.err = dir_ / "killed.err";
    run_to_end("first", list(3, 4).first, {"--out", csv.string()});
    start(killed, cli({list(4, 5).first.string(), "--out", csv.string(), "--overwrite"}));
    wait_held_or_ended(killed);
    ::kill(killed.pid, SIGKILL);
    finish(killed);

    const std::set<std::string> users = {
        "pkg.replaced-2024.csv",    "pkg.replaced-2024", "pkg.replaced-2024.package.ini",
        "pkg.replacing-77.csv",     "pkg.replacing-77",  "pkg.replacing-77.package.ini",
        "pkg.replacing-77.csv.lock"};
    auto names_there = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    };
    std::set<std::string> before = names_there();
    for (const std::string& name : users) EXPECT_EQ(before.count(name), 1u) << name;
    const std::string said =
        run_to_end("overwrite", list(1, 3).first, {"--out", csv.string(), "--overwrite"});
    EXPECT_EQ(said.find("removed what"), std::string::npos) << said;
    EXPECT_EQ(package_ids(csv), (std::vector<std::string>{entries_[1].id, entries_[2].id}));
    std::set<std::string> after = names_there();
    for (const std::string& name : users) EXPECT_EQ(after.erase(name), 1u) << name;
    EXPECT_EQ(after, (std::set<std::string>{"pkg.csv", "pkg", "pkg.package.ini"}));
    EXPECT_EQ(package_ids(folder / "pkg.replaced-2024.csv"),
              std::vector<std::string>{entries_[0].id});

    release(live);
    finish(live);
    EXPECT_EQ(live.status, 0) << read_file_bytes(live.err);
    EXPECT_EQ(package_ids(folder / "pkg.replacing-77.csv"),
              (std::vector<std::string>{entries_[1].id, entries_[2].id}));
}

}  // namespace
}  // namespace shelf::cli
