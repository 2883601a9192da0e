/*
 * Tests for finding the desktop, user config and program folders, and for converting between GBK
 * texts and file-system paths.
 */
#include "config/platform_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"
#include "text/platform.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;

// Only a quoted XDG_DESKTOP_DIR value counts: comment and other lines are skipped, leading spaces
// and a CRLF ending are allowed, $HOME is replaced only when followed by a slash and "$HOME/"
// gives the home folder itself, and relative or unquoted values give nullopt.
TEST(DesktopFromUserDirs, ReadsTheDesktopEntry) {
    const fs::path home = "/home/u";
    struct Case {
        const char* file;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n",
         fs::path("/home/u/Desktop")},
        {"XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\r\n",
         platform::path_from_utf8("/home/u/桌面")},
        {"  XDG_DESKTOP_DIR=\"/data/desk\"", fs::path("/data/desk")},
        {"XDG_DESKTOP_DIR=\"$HOME/\"", fs::path("/home/u")},
        {"XDG_DESKTOP_DIR=\"relative/desk\"", std::nullopt},
        {"XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(desktop_from_user_dirs(c.file, home), c.expected);
    }
}

// Overrides replace all three answers; without them the environment is read at each call, since
// the same object reports new values after set_environment.
TEST(SystemPlatformPaths, OverridesWinAndTheEnvironmentIsHonoured) {
    SystemPlatformPaths::Overrides overrides;
    overrides.desktop_folder = "/tmp/desk";
    overrides.user_config_folder = "/tmp/cfg";
    overrides.executable_folder = "/tmp/exe";
    const SystemPlatformPaths fixed(overrides);
    EXPECT_EQ(fixed.desktop_folder(), "/tmp/desk");
    EXPECT_EQ(fixed.user_config_folder(), "/tmp/cfg");
    EXPECT_EQ(fixed.executable_folder(), "/tmp/exe");

    const SystemPlatformPaths system;
    EXPECT_TRUE(system.executable_folder().is_absolute());
    platform::set_environment("XDG_DESKTOP_DIR", "/srv/desktop");
    platform::set_environment("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(system.desktop_folder(), "/srv/desktop");
    EXPECT_EQ(system.user_config_folder(), "/srv/config/shelfmirror");
    platform::set_environment("XDG_DESKTOP_DIR", std::nullopt);
    platform::set_environment("XDG_CONFIG_HOME", std::nullopt);
    // With the XDG variables removed, both folders are built under HOME: Desktop, and the
    // program's folder inside .config.
    platform::set_environment("HOME", "/nonexistent-home");
    EXPECT_EQ(system.desktop_folder(), "/nonexistent-home/Desktop");
    EXPECT_EQ(system.user_config_folder(), "/nonexistent-home/.config/shelfmirror");
}

// program_home is the executable folder unless a regular file named installed-layout sits in
// share/shelfmirror beside bin, in which case it is the user config folder.
TEST(ProgramHome, IsTheProgramsFolderUnlessTheInstallMarkerIsBesideIt) {
    testing::TempDir dir;
    const fs::path bin = dir / "prefix/bin";
    const fs::path config = dir / "config/shelfmirror";
    fs::create_directories(bin);
    const FixedPlatformPaths paths(bin, dir / "desk", config);
    EXPECT_FALSE(is_installed_layout(bin));
    EXPECT_EQ(program_home(paths), bin);

    // The marker that cmake --install puts beside bin/; a folder of that name is no marker.
    fs::create_directories(dir / "prefix/share/shelfmirror/installed-layout");
    EXPECT_FALSE(is_installed_layout(bin));
    fs::remove(dir / "prefix/share/shelfmirror/installed-layout");
    ASSERT_TRUE(testing::write_file_bytes(dir / "prefix/share/shelfmirror/installed-layout",
                                          "installed\n"));
    EXPECT_TRUE(is_installed_layout(bin));
    EXPECT_EQ(program_home(paths), config);
}

// Text paths are GBK, conversion both ways must agree, and folder_text adds exactly one separator
// whether or not the path already ends in one.
TEST(PathTexts, ConvertBetweenGbkTextsAndFileSystemPaths) {
    const Text gbk_path = "/tmp/\xC7\xE0\xE1\xB0/csv1.csv";  // 青岚
    EXPECT_EQ(path_from_text(gbk_path), platform::path_from_utf8("/tmp/青岚/csv1.csv"));
    EXPECT_EQ(text_from_path(platform::path_from_utf8("/tmp/青岚/csv1.csv")), gbk_path);
    const Text folder = text_from_path(fs::path("/tmp/a").lexically_normal());
    EXPECT_EQ(folder_text(fs::path("/tmp/a").lexically_normal()), folder + Text(PATH_SEPARATOR));
    // A trailing empty component must not produce a doubled separator.
    EXPECT_EQ(folder_text(fs::path("/tmp/a").lexically_normal() / ""),
              folder + Text(PATH_SEPARATOR));
    // 昞 ends with the byte of "\\": a folder so named still gets its separator.
    const fs::path odd = path_from_text("/tmp/\x95\x5C");
    EXPECT_EQ(folder_text(odd), text_from_path(odd) + Text(PATH_SEPARATOR));
}

}  // namespace
}  // namespace shelf
