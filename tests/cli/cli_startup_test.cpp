#include "cli/cli_startup.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shelf::cli {
namespace {

namespace fs = std::filesystem;

TEST(CliStartup, HomeIsTheGivenFolderElseTheProgramsFolderUnlessInstalled) {
    shelf::testing::TempDir dir;
    const fs::path bin = dir / "prefix/bin";
    const fs::path config = dir / "config/shelfmirror";
    fs::create_directories(bin);

    EXPECT_EQ(choose_home(dir / "h", bin, config), dir / "h");
    EXPECT_EQ(choose_home(std::nullopt, bin, config), bin);

    // The marker that cmake --install puts beside bin/.
    fs::create_directories(dir / "prefix/share/shelfmirror");
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "prefix/share/shelfmirror/installed-layout",
                                                 "installed\n"));
    EXPECT_EQ(choose_home(std::nullopt, bin, config), config);
    EXPECT_EQ(choose_home(dir / "h", bin, config), dir / "h");
}

TEST(CliStartup, RelativeHomeIsMadeAbsolute) {
    const fs::path home = choose_home(fs::path("some/where/.."), "/bin", "/c");
    EXPECT_TRUE(home.is_absolute());
    EXPECT_EQ(home.filename(), "some");
}

}  // namespace
}  // namespace shelf::cli
