/*
 * Tests the platform layer: platform::File handles with a lock that blocks other lockers but not
 * readers, renames that refuse or allow replacing a target, renaming and removing files that are
 * still open, UTF-8 path conversion, and decoding of code page 936 pairs. Files opened by the
 * helper are in append mode, so every write lands at the end.
 */
#include "text/platform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/temp_dir.h"
#include "text/file_io.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;

platform::File open_for_writing(const fs::path& path) {
    platform::OpenMode mode;
    // Create is set along with write and append, so a missing file is made rather than the open
    // failing.
    mode.write = mode.create = mode.append = true;
    return platform::open_file(path, mode);
}

TEST(PlatformFileTest, LockKeepsOtherLockersOutButNotReaders) {
    testing::TempDir dir;
    const fs::path file = dir / "journal";
    ASSERT_TRUE(write_file_atomic(file, "rows"));
    platform::File holder = open_for_writing(file);
    ASSERT_TRUE(holder.is_open());
    ASSERT_TRUE(holder.try_lock());

    // A second handle with default modes cannot take the lock while holder keeps it, and the
    // failed attempt leaves errno at EWOULDBLOCK.
    platform::File other = platform::open_file(file, platform::OpenMode{});
    ASSERT_TRUE(other.is_open());
    EXPECT_FALSE(other.try_lock());
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(file_locked_elsewhere(file));
    // Another process lists and reads a live job's journal before it asks for the lock.
    EXPECT_EQ(read_whole_file(file).value_or(""), "rows");

    // Closing the holder releases the lock, so the other handle can now take it.
    holder.close();
    EXPECT_TRUE(other.try_lock());
}

TEST(PlatformFileTest, OpenFilesCanBeRenamedAndRemoved) {
    testing::TempDir dir;
    const fs::path temp = dir / ".journal-tmp";
    const fs::path named = dir / "pkg.csv.journal";
    platform::File file = open_for_writing(temp);
    ASSERT_TRUE(file.is_open());
    ASSERT_TRUE(file.try_lock());
    ASSERT_EQ(file.write_once("head"), 4);
    // The handle stays valid across the rename: the write after it lands in the renamed file,
    // which then holds "head+row".
    ASSERT_TRUE(platform::rename_no_replace(temp, named));
    EXPECT_FALSE(fs::exists(temp));
    ASSERT_TRUE(file.write_all("+row"));
    EXPECT_TRUE(file.is_file_at(named));
    EXPECT_EQ(read_whole_file(named).value_or(""), "head+row");

    // A written package's journal goes while its job still holds it open and locked.
    EXPECT_TRUE(platform::remove_file(named));
    // The name is gone once the last handle closes, and the same name can then be written afresh.
    file.close();
    EXPECT_FALSE(fs::exists(named));
    EXPECT_TRUE(write_file_atomic(named, "next job"));
}

TEST(PlatformFileTest, RenamesReplaceOnlyWhenAsked) {
    testing::TempDir dir;
    const fs::path from = dir / "new";
    const fs::path to = dir / "old";
    ASSERT_TRUE(write_file_atomic(from, "new"));
    ASSERT_TRUE(write_file_atomic(to, "old"));

    EXPECT_FALSE(platform::rename_no_replace(from, to));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_whole_file(to).value_or(""), "old");

    // The file replaced may be open and locked (the journals a job carries on are).
    platform::File holder = open_for_writing(to);
    ASSERT_TRUE(holder.try_lock());
    // Unlike rename_no_replace, replace_file overwrites the target even while holder keeps it open
    // and locked, and the source name disappears.
    EXPECT_TRUE(platform::replace_file(from, to));
    EXPECT_EQ(read_whole_file(to).value_or(""), "new");
    EXPECT_FALSE(fs::exists(from));
    holder.close();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    platform::File cut = open_for_writing(to);
    // The file holds "new": truncate(1) keeps "n", and the appended "ow" makes "now".
    ASSERT_TRUE(cut.truncate(1));
    ASSERT_TRUE(cut.write_all("ow"));
    cut.close();
    EXPECT_EQ(read_whole_file(to).value_or(""), "now");
}

// The name goes to disk through path_from_utf8, comes back through utf8_from_path, and must be
// listed unchanged.
TEST(PlatformPathTest, ChineseNamesKeepTheirTextOnDisk) {
    testing::TempDir dir;
    const std::string name = "青岚生成数据包 csv1.csv";
    const fs::path path = dir.path() / platform::path_from_utf8(name);
    ASSERT_TRUE(write_file_atomic(path, "x"));
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        listed.push_back(platform::utf8_from_path(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{name});
    // The system's own conversion agrees (what other code and the user see).
    const std::u8string system_text = path.filename().u8string();
    EXPECT_EQ(std::string(system_text.begin(), system_text.end()), name);
}

// Zero is the result for pairs that map to no character.
TEST(PlatformTextTest, CodePage936GivesCharactersAndNothingForTheUserArea) {
    EXPECT_EQ(platform::code_page_936_pair(0xB0, 0xA1), U'\u554A');  // 啊
    EXPECT_EQ(platform::code_page_936_pair(0xA1, 0xA1), U'\u3000');  // full-width space
    EXPECT_EQ(platform::code_page_936_pair(0x81, 0x40), U'\u4E02');
    EXPECT_EQ(platform::code_page_936_pair(0xAA, 0xA1), 0u);  // user-defined area
    EXPECT_EQ(platform::code_page_936_pair(0xFE, 0xFE), 0u);
    EXPECT_EQ(platform::code_page_936_pair(0x81, 0x7F), 0u);  // no trail byte
}

}  // namespace
}  // namespace shelf
