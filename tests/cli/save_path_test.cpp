#include "cli/save_path.h"

#include <gtest/gtest.h>

#include "config/platform_paths.h"
#include "tests/support/temp_dir.h"

namespace shelf::cli {
namespace {

namespace fs = std::filesystem;

// The cases are written with "/"; the rules work with the system's separator.
Text native(const Text& text) { return replace_all(text, "/", PATH_SEPARATOR); }

TEST(SavePath, FollowsTheChangeCommandsRules) {
    const struct {
        Text chosen;
        Text csv_path;
        Text folder;
        Text base;
    } cases[] = {
        {"/d/out", "/d/out.csv", "/d/", "out"},
        {"/d/out.csv", "/d/out.csv", "/d/", "out"},
        {"/d/a.b.csv", "/d/a.b.csv", "/d/", "a.b"},  // base name up to the last point
        {"/d/pkg.txt", "/d/pkg.txt", "/d/", "pkg"},
        // A point in a folder name does not stand for the file's extension.
        {"/d/v1.2/out", "/d/v1.2/out.csv", "/d/v1.2/", "out"},
        // 数据 in GBK: the rules work on bytes.
        {"/d/\xCA\xFD\xBE\xDD", "/d/\xCA\xFD\xBE\xDD.csv", "/d/", "\xCA\xFD\xBE\xDD"},
        // 昞 ends with the byte of "\\", which is no separator inside a character.
        {"/d/\x95\x5C", "/d/\x95\x5C.csv", "/d/", "\x95\x5C"},
        {"/d/\x95\x5C/out", "/d/\x95\x5C/out.csv", "/d/\x95\x5C/", "out"},
    };
    for (const auto& c : cases) {
        const SavePathChoice choice = choose_save_path(native(c.chosen));
        ASSERT_TRUE(choice.ok) << c.chosen;
        EXPECT_EQ(choice.target.csv_path, native(c.csv_path));
        EXPECT_EQ(choice.target.package_folder, native(c.folder));
        EXPECT_EQ(choice.target.base_name, c.base);
        EXPECT_EQ(choice.target.picture_folder(), native(c.folder + c.base + "/"));
    }
}

TEST(SavePath, ANameThatIsOnlyAnExtensionIsRefused) {
    const SavePathChoice choice = choose_save_path(native("/d/.csv"));
    EXPECT_FALSE(choice.ok);
    EXPECT_EQ(choice.message, MESSAGE_CHECK_FILE_NAME);
    // 请检查文件名是否正确！
    EXPECT_EQ(gbk_to_utf8(choice.message),
              "\xE8\xAF\xB7\xE6\xA3\x80\xE6\x9F\xA5\xE6\x96\x87\xE4\xBB\xB6\xE5\x90\x8D\xE6\x98"
              "\xAF\xE5\x90\xA6\xE6\xAD\xA3\xE7\xA1\xAE\xEF\xBC\x81");
}

TEST(SavePath, CommandLinePathsBecomeAbsoluteGbkTexts) {
    const fs::path work = fs::path("/work/x").lexically_normal();
    const SavePathChoice relative = choose_save_path(fs::path("out/pkg"), work);
    ASSERT_TRUE(relative.ok);
    EXPECT_EQ(relative.target.csv_path, native(text_from_path(work) + "/out/pkg.csv"));
    // 数据包 in UTF-8 on the command line, GBK inside.
    const SavePathChoice chinese = choose_save_path(
        platform::path_from_utf8("/d/\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85"), fs::path("/"));
    ASSERT_TRUE(chinese.ok);
    EXPECT_EQ(chinese.target.base_name, "\xCA\xFD\xBE\xDD\xB0\xFC");
    EXPECT_EQ(path_from_text(chinese.target.csv_path),
              platform::path_from_utf8("/d/\xE6\x95\xB0\xE6\x8D\xAE\xE5\x8C\x85.csv"));
}

TEST(SavePath, ANameOutsideGbkIsRefusedRatherThanRenamed) {
    // U+1F600 has no GBK form: the package would land under a name with "?".
    const SavePathChoice choice =
        choose_save_path(platform::path_from_utf8("/d/\xF0\x9F\x98\x80.csv"), fs::path("/"));
    EXPECT_FALSE(choice.ok);
}

TEST(SavePath, WritableFolderIsProbedWithoutBeingMade) {
    shelf::testing::TempDir dir;
    std::string reason;
    EXPECT_TRUE(check_writable_folder(dir.path(), reason)) << reason;
    // A folder still to be made counts as writable when its nearest parent is; nothing is
    // made and no probe is left.
    EXPECT_TRUE(check_writable_folder(dir / "a/b/c", reason)) << reason;
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A file in the way: no folder can be made there, even for root.
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "file", "x"));
    EXPECT_FALSE(check_writable_folder(dir / "file" / "sub", reason));
    EXPECT_NE(reason.find("not a folder"), std::string::npos) << reason;
    EXPECT_FALSE(check_writable_folder(dir / "file", reason));
}

}  // namespace
}  // namespace shelf::cli
