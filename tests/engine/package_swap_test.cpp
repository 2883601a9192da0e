// One writer per package, and a replacement that a kill cannot leave half done.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/collection_engine.h"
#include "engine/hold_point.h"
#include "engine/package_lock.h"
#include "engine/package_replace.h"
#include "tests/engine/job_test.h"
#include "text/platform.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::read_csv;
using testing::read_file_bytes;
using testing::write_file_bytes;

/// A child process that holds the lock of `csv` until it is killed.
pid_t hold_lock_in_child(const fs::path& csv) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const PackageLock lock = PackageLock::take(csv);
        const char held = lock.held() ? 'y' : 'n';
        if (::write(fds[1], &held, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char held = 0;
    const bool told = ::read(fds[0], &held, 1) == 1 && held == 'y';
    ::close(fds[0]);
    if (!told && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void end_child(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class PackageLockTest : public JobTest {};

TEST_F(PackageLockTest, OneProcessHoldsAPackageAndAKilledHolderLeavesNoLockBehind) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    const pid_t other = hold_lock_in_child(csv);
    ASSERT_GT(other, 0);
    EXPECT_TRUE(PackageLock::take(csv).busy());

    // The engine refuses to start a job on it, and touches nothing.
    add_rows(1);
    give_records(1);
    host.set_box(text_from_path(csv));
    engine->set_save_target(save_target_of(text_from_path(csv)));
    EXPECT_EQ(engine->start_job(), StartOutcome::package_in_use);
    EXPECT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages().front().first.find(job_texts::MESSAGE_PACKAGE_IN_USE), 0u);
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_FALSE(fs::exists(dir / "out" / "pkg"));

    end_child(other);
    {
        // Within this process the lock is shared: the front end and its engine are one writer.
        PackageLock first = PackageLock::take(csv);
        ASSERT_TRUE(first.held());
        EXPECT_TRUE(PackageLock::take(csv).held());
        EXPECT_TRUE(fs::exists(PackageLock::lock_file_for(csv)));
    }
    EXPECT_FALSE(fs::exists(PackageLock::lock_file_for(csv)));

    // A lock file that nobody holds is no lock.
    ASSERT_TRUE(write_file_bytes(PackageLock::lock_file_for(csv), ""));
    EXPECT_TRUE(PackageLock::take(csv).held());
    run_to_end();
    const auto rows = read_csv(read_file_bytes(csv));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 4u);  // three header lines and the row
    EXPECT_FALSE(fs::exists(PackageLock::lock_file_for(csv)));
}

// ---------------------------------------------------------------------------------------------

void make_package(const SaveTarget& target, const std::string& picture, const std::string& mark) {
    const fs::path folder = path_from_text(target.package_folder + target.base_name);
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_bytes(folder / (picture + ".jpg"), mark));
    ASSERT_TRUE(write_file_bytes(
        path_from_text(target.csv_path),
        mark + ",\"<img src=\"\"file://" + target.picture_folder() + picture + ".jpg\"\">\"\r\n"));
}

/// The names in `folder`, recursively, relative to it.
std::set<std::string> tree_of(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

class PackageSwapTest : public JobTest {
protected:
    fs::path out() const { return dir / "out"; }
    SaveTarget final_target() const { return save_target_of(text_from_path(out() / "pkg.csv")); }
    // The package "<base>.csv" beside the final one, its pictures in "<base>".
    SaveTarget named(const std::string& base) const {
        SaveTarget target = final_target();
        target.base_name = base;
        target.csv_path = target.package_folder + target.base_name + ".csv";
        return target;
    }
    // The package of a replacing run "4242" (not this process).
    SaveTarget staged() const { return named("pkg.replacing-4242"); }
    // The old package, and the new one of run "4242" with the mark it made when it began.
    void make_both() {
        fs::create_directories(out());
        make_package(final_target(), "old", "OLD");
        make_package(staged(), "new", "NEW");
        ASSERT_TRUE(write_file_bytes(out() / "pkg.replacing-4242.staging", ""));
    }
    // What the folder holds is exactly one whole package under the final name: "OLD" or "NEW".
    std::string whole_package() const {
        const std::string csv = read_file_bytes(out() / "pkg.csv");
        const std::string picture_path = (out() / "pkg").string() + "/";
        for (const std::string mark : {"OLD", "NEW"}) {
            const std::string picture = mark == "OLD" ? "old.jpg" : "new.jpg";
            if (csv == mark + ",\"<img src=\"\"file://" + picture_path + picture + "\"\">\"\r\n" &&
                tree_of(out()) == std::set<std::string>{"pkg.csv", "pkg", "pkg/" + picture} &&
                read_file_bytes(out() / "pkg" / picture) == mark)
                return mark;
        }
        return "mixed: " + csv;
    }
};

// A replacing process killed at each step of its swap; the next writer of the package finds
// one whole package (the new one once its CSV was ready) and nothing of the dead run.
TEST_F(PackageSwapTest, AKillAtAnyStepLeavesTheOldOrTheNewPackageWhole) {
    struct Case {
        std::string point;
        std::string left;  // the package that stands
    };
    const Case cases[] = {
        {"replace-ready", "NEW"},
        {"replace-aside", "NEW"},
        {"replace-pictures", "NEW"},
        {"replace-csv", "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        fs::remove_all(out());
        make_both();
        const fs::path hold = dir / ("hold-" + c.point);
        fs::create_directories(hold);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::set_environment(HOLD_VARIABLE, (c.point + ":" + hold.string()).c_str());
            std::string error;
            replace_package(staged(), final_target(), error);
            ::_exit(0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(hold / ("held-" + c.point)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        end_child(pid);
        ASSERT_TRUE(fs::exists(hold / ("held-" + c.point)));

        const SettledReplacements settled = settle_replacements(final_target());
        EXPECT_TRUE(settled.stuck.empty());
        EXPECT_EQ(whole_package(), c.left);
    }

    // Killed before its swap began: the old package stands, the new one's pieces go.
    fs::remove_all(out());
    make_both();
    fs::create_directories(out() / "pkg.replaced-4242");
    ASSERT_TRUE(write_file_bytes(out() / "pkg.replacing-4242.csv.journal", "rows"));
    const SettledReplacements settled = settle_replacements(final_target());
    EXPECT_FALSE(settled.finished);
    EXPECT_EQ(settled.removed.size(), 4u);
    EXPECT_EQ(whole_package(), "OLD");
}

TEST_F(PackageSwapTest, AFailedStepUndoesTheOnesBeforeAndNamesWhatExists) {
    make_both();
    // The new CSV cannot take the old one's place: the last step fails after the pictures
    // moved, and both are moved back.
    fs::remove(out() / "pkg.csv");
    fs::create_directories(out() / "pkg.csv" / "inside");
    std::string error;
    EXPECT_FALSE(replace_package(staged(), final_target(), error));
    EXPECT_NE(error.find("pkg.csv"), std::string::npos) << error;
    EXPECT_EQ(tree_of(out()),
              (std::set<std::string>{"pkg.csv", "pkg.csv/inside", "pkg", "pkg/old.jpg",
                                     "pkg.replacing-4242.csv", "pkg.replacing-4242",
                                     "pkg.replacing-4242/new.jpg", "pkg.replacing-4242.staging"}));
}

// Only what a replacing run staged is ever settled, and only once that run is gone: packages
// of the user named like a run's, and a run that still holds its staged package, stay whole.
TEST_F(PackageSwapTest, OnlyTheLeftoversOfAGoneReplacingRunAreSettled) {
    make_both();
    const std::string own = std::to_string(::getpid());
    // A run that was this process's id before this process (a reused id) is gone all the same.
    make_package(named("pkg.replacing-" + own), "p", "PID");
    ASSERT_TRUE(write_file_bytes(out() / ("pkg.replacing-" + own + ".staging"), ""));
    // The user's own packages, with what runs on them keep beside them: never a run's.
    for (const std::string name : {"pkg.replaced-2024", "pkg.replacing-77", "pkg.replacing-5"}) {
        make_package(named(name), "u", "USER");
        ASSERT_TRUE(write_file_bytes(out() / (name + ".csv.journal"), "rows"));
    }
    ASSERT_TRUE(write_file_bytes(out() / "pkg.replacing-5.staging.csv", "USER"));
    const std::set<std::string> users = {
        "pkg.replaced-2024.csv",      "pkg.replaced-2024",
        "pkg.replaced-2024/u.jpg",    "pkg.replaced-2024.csv.journal",
        "pkg.replacing-77.csv",       "pkg.replacing-77",
        "pkg.replacing-77/u.jpg",     "pkg.replacing-77.csv.journal",
        "pkg.replacing-5.csv",        "pkg.replacing-5",
        "pkg.replacing-5/u.jpg",      "pkg.replacing-5.csv.journal",
        "pkg.replacing-5.staging.csv"};

    // Run 4242 is alive: it holds its staged package. Only the reused id's leftovers go.
    const pid_t live = hold_lock_in_child(path_from_text(staged().csv_path));
    ASSERT_GT(live, 0);
    std::set<std::string> before = tree_of(out());
    SettledReplacements settled = settle_replacements(final_target());
    EXPECT_TRUE(settled.stuck.empty());
    EXPECT_FALSE(settled.finished);
    EXPECT_EQ(settled.removed.size(), 2u);  // its CSV and its picture folder
    for (const std::string& name :
         {"pkg.replacing-" + own + ".csv", "pkg.replacing-" + own,
          "pkg.replacing-" + own + "/p.jpg", "pkg.replacing-" + own + ".staging"})
        EXPECT_EQ(before.erase(name), 1u) << name;
    EXPECT_EQ(tree_of(out()), before);

    // Run 4242 is gone: its pieces go as well, and the user's packages still stay.
    end_child(live);
    settled = settle_replacements(final_target());
    EXPECT_TRUE(settled.stuck.empty());
    EXPECT_EQ(settled.removed.size(), 2u);
    std::set<std::string> left = tree_of(out());
    for (const std::string& name : users) EXPECT_EQ(left.erase(name), 1u) << name;
    EXPECT_EQ(left, (std::set<std::string>{"pkg.csv", "pkg", "pkg/old.jpg"}));
    EXPECT_EQ(read_file_bytes(out() / "pkg.replaced-2024" / "u.jpg"), "USER");
}

}  // namespace
}  // namespace shelf
