/*
 * Tests of start-up: how choose_home picks the home folder, how run_startup stops when the options
 * file in a given home cannot be used, how Console rotates its log file, and how log_rotation_of
 * reads the rotation limits from the options file.
 */
#include "cli/cli_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_app.h"
#include "tests/support/temp_dir.h"

namespace shelf::cli {
namespace {

namespace fs = std::filesystem;

TEST(CliStartup, HomeIsTheGivenFolderElseTheProgramsFolderUnlessInstalled) {
    shelf::testing::TempDir dir;
    const fs::path bin = dir / "prefix/bin";
    const fs::path config = dir / "config/shelfmirror";
    fs::create_directories(bin);

    // A given home always wins; with none and no install marker, home is the folder that holds the
    // program.
    EXPECT_EQ(choose_home(dir / "h", bin, config), dir / "h");
    EXPECT_EQ(choose_home(std::nullopt, bin, config), bin);

    // The marker that cmake --install puts beside bin/.
    fs::create_directories(dir / "prefix/share/shelfmirror");
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "prefix/share/shelfmirror/installed-layout",
                                                 "installed\n"));
    // Once the marker sits in share/shelfmirror next to bin/, home falls to the config folder
    // instead, while a given home still wins.
    EXPECT_EQ(choose_home(std::nullopt, bin, config), config);
    EXPECT_EQ(choose_home(dir / "h", bin, config), dir / "h");
}

TEST(CliStartup, RelativeHomeIsMadeAbsolute) {
    // A relative path is made absolute and ".." is taken away: "some/where/.." ends in "some".
    const fs::path home = choose_home(fs::path("some/where/.."), "/bin", "/c");
    EXPECT_TRUE(home.is_absolute());
    EXPECT_EQ(home.filename(), "some");
}

// --home names the folder that holds options/: when its options file cannot be used, the
// program stops with the reason instead of keeping the options somewhere else.
TEST(CliStartup, UnusableOptionsFileInTheGivenHomeIsAStartUpFailure) {
    shelf::testing::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path config = dir / "config";
    // A folder made at the options file's path makes that file unusable.
    fs::create_directories(home / "options" / "options.ini");  // a folder by the file's name
    const FixedPlatformPaths paths(home, dir / "desktop", config);

    const fs::path said_file = dir / "said.txt";
    std::FILE* err = std::fopen(said_file.string().c_str(), "w+b");
    ASSERT_NE(err, nullptr);
    StartupResult result;
    {
        Console console(false, err);
        OptionsHolder holder;
        StartupRequest request{paths, home / HOME_COOKIE_FILE, std::nullopt, std::nullopt};
        // home_given marks the folder as named by --home, which is the case in which an unusable
        // options file is a start-up failure.
        request.home_given = true;
        result = run_startup(request, console, holder);
    }
    std::fclose(err);
    const std::string text = shelf::testing::read_file_bytes(said_file);

    EXPECT_EQ(result.exit_code, EXIT_STARTUP);
    EXPECT_NE(text.find((home / "options" / "options.ini").string()), std::string::npos) << text;
    EXPECT_NE(text.find("not a file"), std::string::npos) << text;
    // The reason takes exactly one line, and the three checks after it show that start-up created
    // nothing: no config folder, no cookie file, no log.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(home / HOME_COOKIE_FILE));
    EXPECT_FALSE(fs::exists(home / LOG_FILE_NAME));
}

}  // namespace
}  // namespace shelf::cli

namespace shelf::cli {
namespace {

TEST(CliLog, TheLogFileIsRotatedPastItsLimitKeepingTheOldestFew) {
    testing::TempDir dir;
    const std::filesystem::path log = dir / "shelfmirror-cli.log";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    Console console(true, err);
    std::string reason;
    // The LogRotation here allows 1024 bytes per file and keeps two older files.
    ASSERT_TRUE(console.open_log(log, reason, LogRotation{1024, 2})) << reason;
    const Text line(99, 'x');
    // Sixty lines of 101 bytes make 6060 bytes, several times the 1024-byte limit, so the log
    // rotates more than twice and only the .1 and .2 files may remain.
    for (int n = 0; n < 60; ++n) console.progress(line + "\r\n");
    std::fclose(err);

    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(log));
    EXPECT_LE(fs::file_size(log), 1024u);
    EXPECT_TRUE(fs::exists(dir / "shelfmirror-cli.log.1"));
    EXPECT_TRUE(fs::exists(dir / "shelfmirror-cli.log.2"));
    EXPECT_FALSE(fs::exists(dir / "shelfmirror-cli.log.3"));

    // The limits come from the options file's own section, with defaults for the rest.
    ASSERT_TRUE(testing::write_file_bytes(dir / "options.ini",
                                          "[CLI]\r\nlog_max_bytes=4096\r\nlog_keep=junk\r\n"));
    // log_keep=junk is not a number and falls back to the default of 3; a missing file gives the
    // default limit of 5 MiB.
    const LogRotation rotation = log_rotation_of(dir / "options.ini");
    EXPECT_EQ(rotation.max_bytes, 4096u);
    EXPECT_EQ(rotation.keep, 3);
    EXPECT_EQ(log_rotation_of(dir / "none.ini").max_bytes, 5u * 1024u * 1024u);
}

}  // namespace
}  // namespace shelf::cli
