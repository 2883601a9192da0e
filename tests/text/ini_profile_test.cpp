/*
 * Checks the INI profile code on two levels: ini_get and ini_set work on byte strings in memory,
 * and read_profile_string, write_profile_string and write_file_atomic work on files under a
 * TempDir. The parameterised cases fix the lookup rules (names match without regard to case,
 * trimming, quotes, first duplicate wins, CR, LF and CR LF line ends) and the edit rules
 * (replacement in place, where new keys and sections go, line-break style kept). The file tests
 * cover fallbacks, the cut applied to long values, and failed or concurrent writes.
 */
#include "text/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/text/printable.h"

namespace shelf {
namespace {

using testing::read_file_bytes;
using testing::FileSizeLimit;
using testing::TempDir;
using testing::write_file_bytes;

// Shared sample: CR LF lines, non-ASCII byte values, an empty value (qcllr) and a last line,
// type=5, with no line break, so end-of-file handling and exact byte values are both exercised.
const std::string DEFAULT_FILE =
    "[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\nfall=3\r\nqcl=1\r\nqcllr=\r\n"
    "zly=2\r\nxsby=2\r\n[SAVE]\r\ntype=5";

// One lookup: expected is nullopt when the section or key is absent, and an empty string when the
// key is present with no value.
struct GetCase {
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

// GoogleTest calls this overload to print a GetCase, so failures show the section, the key and the
// first 16 characters of the file with non-printable bytes escaped.
void PrintTo(const GetCase& c, std::ostream* os) {
    *os << testing::printable(c.section) << "_" << testing::printable(c.key) << "_in_"
        << testing::printable(c.file, 16);
}

class IniGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(IniGetTest, ReadsLikeTheProfileFunctions) {
    const GetCase& c = GetParam();
    EXPECT_EQ(ini_get(c.file, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// These cases also fix the following rules: spaces around brackets, keys and values are trimmed
// but inner ones are kept ("v v"), surrounding double quotes are dropped, a line starting with ';'
// is skipped, only the first '=' splits the line so k=x=y gives "x=y", and when a key repeats, the
// first one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniGetTest,
    ::testing::Values(GetCase{DEFAULT_FILE, "DL_PIC", "fall", "3"},
                      GetCase{DEFAULT_FILE, "dl_pic", "FALL", "3"},  // names ignore case
                      GetCase{DEFAULT_FILE, "DL_PIC", "download", "\xD5\xE6"},
                      GetCase{DEFAULT_FILE, "DL_PIC", "qcllr", ""},  // present but empty
                      GetCase{DEFAULT_FILE, "DL_PIC", "bmby", std::nullopt},
                      GetCase{DEFAULT_FILE, "SAVE", "type", "5"},  // last line without a line break
                      GetCase{DEFAULT_FILE, "SAVE", "fall",
                              std::nullopt},  // key of another section
                      GetCase{DEFAULT_FILE, "NONE", "type", std::nullopt},
                      GetCase{"[a]\nk=v\n[b]\nk=w\n", "B", "K", "w"},  // LF-only lines
                      GetCase{" [ a ] \r\n  k  =  v v  \r\n", "a", "k", "v v"},
                      GetCase{"[a]\r\nk=\"quoted\"\r\n", "a", "k", "quoted"},
                      GetCase{"[a]\r\n;k=comment\r\nk=x=y\r\n", "a", "k", "x=y"},
                      GetCase{"[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},
                      // "]" as the second byte of a section name's character.
                      GetCase{"[\xB0\x5D]\r\nk=1\r\n", "\xB0\x5D", "k", "1"},
                      GetCase{"", "a", "k", std::nullopt},
                      // A lone CR ends a line as CR LF and LF do, in any mix.
                      GetCase{"[a]\rk=v\r[b]\rk=w\r", "b", "k", "w"},
                      GetCase{"[a]\rk=v\r[b]\rk=w", "a", "k", "v"},
                      GetCase{"[a]\r\nx=1\ry=2\nz=3\r\n", "a", "y", "2"}));

struct SetCase {
    std::string file;
    std::string section;
    std::string key;
    std::string value;
    std::string expected;
};

void PrintTo(const SetCase& c, std::ostream* os) {
    *os << testing::printable(c.section) << "_" << testing::printable(c.key) << "_in_"
        << testing::printable(c.file, 16);
}

class IniSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(IniSetTest, WritesLikeTheProfileFunctions) {
    const SetCase& c = GetParam();
    EXPECT_EQ(ini_set(c.file, c.section, c.key, c.value), c.expected);
    // Round trip: reading the edited text back gives the value cut at its first CR or LF, because
    // a value is stored as one line; the value that carries a line break and "[SAVE]" reads back
    // as "v1".
    EXPECT_EQ(ini_get(ini_set(c.file, c.section, c.key, c.value), c.section, c.key),
              c.value.substr(0, c.value.find_first_of("\r\n")));
}

// New lines get CR LF unless the file uses LF alone, and existing line ends are kept as found,
// lone CR included, so "[a]\r" becomes "[a]\rk=v\r\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSetTest,
    ::testing::Values(
        // In-place replacement keeps every other byte.
        SetCase{"[a]\r\nx=1\r\nk=old\r\ny=2\r\n", "A", "K", "new",
                "[a]\r\nx=1\r\nk=new\r\ny=2\r\n"},
        // A rewritten last line gets its line break.
        SetCase{"[a]\r\nk=old", "a", "k", "", "[a]\r\nk=\r\n"},
        SetCase{"[SAVE]\r\ntype=5", "SAVE", "type", "4", "[SAVE]\r\ntype=4\r\n"},
        // A missing key goes to the end of its section, before blank lines.
        SetCase{"[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "k", "v",
                "[a]\r\nx=1\r\nk=v\r\n\r\n[b]\r\ny=2\r\n"},
        SetCase{"[a]\r\nx=1", "a", "k", "v", "[a]\r\nx=1\r\nk=v\r\n"},
        SetCase{"[a]\r\n[b]\r\n", "a", "k", "v", "[a]\r\nk=v\r\n[b]\r\n"},
        // ... after its last key: comment lines that end the section stay at its end.
        SetCase{"[a]\r\nx=1\r\n;c\r\ny=2\r\n;note\r\n\r\n[b]\r\n", "a", "k", "v",
                "[a]\r\nx=1\r\n;c\r\ny=2\r\nk=v\r\n;note\r\n\r\n[b]\r\n"},
        SetCase{"[a]\r\n;only a note\r\n", "a", "k", "v", "[a]\r\nk=v\r\n;only a note\r\n"},
        // A missing section is appended at the end of the file.
        SetCase{"[a]\r\nx=1", "SAVE", "type", "4", "[a]\r\nx=1\r\n[SAVE]\r\ntype=4\r\n"},
        SetCase{"", "s", "k", "v", "[s]\r\nk=v\r\n"},
        // LF-only files keep LF lines.
        SetCase{"[a]\nx=1\n", "a", "k", "v", "[a]\nx=1\nk=v\n"},
        // A value is one line: a line break cannot add lines or sections.
        SetCase{"[a]\r\n", "a", "k", "v1\r\n[SAVE]\r\ntype=4", "[a]\r\nk=v1\r\n"},
        SetCase{"[a]\r\nk=1\r\n", "a", "k", "\xD6\xD0\xCE\xC4", "[a]\r\nk=\xD6\xD0\xCE\xC4\r\n"},
        // Lines ended by a lone CR: keys are found and replaced in place, and nothing is
        // appended twice.
        SetCase{"[DL_PIC]\rfall=1\r[SAVE]\rtype=4\r", "SAVE", "type", "5",
                "[DL_PIC]\rfall=1\r[SAVE]\rtype=5\r"},
        SetCase{"[DL_PIC]\rfall=1\r[SAVE]\rtype=4", "dl_pic", "qcl", "2",
                "[DL_PIC]\rfall=1\rqcl=2\r\n[SAVE]\rtype=4"},
        SetCase{"[a]\r\nx=1\r", "a", "k", "v", "[a]\r\nx=1\rk=v\r\n"},
        SetCase{"[a]\r", "a", "k", "v", "[a]\rk=v\r\n"},
        SetCase{"[a]\r\nx=1\r", "b", "k", "v", "[a]\r\nx=1\r[b]\r\nk=v\r\n"}));

// Without the file the default comes back. With it, a missing key gives the default (empty when
// none is passed), while a key with an empty value gives that empty value instead of the default.
TEST(ProfileFileTest, ReadFallsBackWhenFileSectionOrKeyIsMissing) {
    TempDir dir;
    const auto path = dir / "options.ini";
    EXPECT_EQ(read_profile_string(path, "DL_PIC", "download", "\xD5\xE6"), "\xD5\xE6");
    ASSERT_TRUE(write_file_bytes(path, DEFAULT_FILE));
    EXPECT_EQ(read_profile_string(path, "DL_PIC", "bmby"), "");
    EXPECT_EQ(read_profile_string(path, "DL_PIC", "bmby", "d"), "d");
    EXPECT_EQ(read_profile_string(path, "DL_PIC", "qcllr", "d"), "");
    EXPECT_EQ(read_profile_string(path, "dl_pic", "ZLY", "d"), "2");
}

// Only trailing spaces are cut from the default, so " d  " gives " d" and an all-space default
// gives "". Values from the file are trimmed on both sides, so " v  " gives "v".
TEST(ProfileFileTest, TrailingSpacesOfTheDefaultAreDropped) {
    TempDir dir;
    const auto path = dir / "options.ini";
    EXPECT_EQ(read_profile_string(path, "s", "k", " d  "), " d");  // no file
    ASSERT_TRUE(write_file_bytes(path, "[s]\r\nk= v  \r\n"));
    EXPECT_EQ(read_profile_string(path, "s", "other", "d \xD6\xD0  "), "d \xD6\xD0");
    EXPECT_EQ(read_profile_string(path, "s", "other", "   "), "");
    EXPECT_EQ(read_profile_string(path, "s", "k", "d  "), "v");
}

// odd is "a" plus 6000 two-byte pairs (12001 bytes) and even is the 6000 pairs alone (12000
// bytes); both are written whole and cut only when read.
TEST(ProfileFileTest, ValuesAreCutToTheBufferLimit) {
    TempDir dir;
    const auto path = dir / "options.ini";
    const std::string zhong = "\xD6\xD0";
    std::string odd = "a";
    std::string even;
    for (int i = 0; i < 6000; ++i) {
        odd += zhong;
        even += zhong;
    }
    ASSERT_TRUE(write_profile_string(path, "s", "odd", odd));
    ASSERT_TRUE(write_profile_string(path, "s", "even", even));
    ASSERT_TRUE(write_profile_string(path, "s", "exact", std::string(PROFILE_VALUE_LIMIT, 'x')));
    // odd keeps "a" and 5119 pairs, 10239 bytes; even keeps 5119 pairs, 10238 bytes, because its
    // 10239th byte would be the first half of a pair.
    EXPECT_EQ(read_profile_string(path, "s", "odd"), odd.substr(0, 10239));
    // Cutting never splits a double-byte character.
    EXPECT_EQ(read_profile_string(path, "s", "even"), even.substr(0, 10238));
    EXPECT_EQ(read_profile_string(path, "s", "exact").size(), PROFILE_VALUE_LIMIT);
    EXPECT_EQ(ini_get(read_file_bytes(path), "s", "odd"), odd);  // the file keeps it whole
}

// FALL replaces fall in place and keeps the file's spelling, bmby goes after xsby at the end of
// DL_PIC, the rewritten last line gains CR LF, and NEW is appended at the end.
TEST(ProfileFileTest, WritesCreateReplaceAndAppend) {
    TempDir dir;
    const auto path = dir / "options.ini";
    ASSERT_TRUE(write_file_bytes(path, DEFAULT_FILE));
    ASSERT_TRUE(write_profile_string(path, "dl_pic", "FALL", "1"));
    ASSERT_TRUE(write_profile_string(path, "DL_PIC", "bmby", "1"));
    ASSERT_TRUE(write_profile_string(path, "SAVE", "type", "4"));
    ASSERT_TRUE(write_profile_string(path, "NEW", "k", "v"));
    EXPECT_EQ(read_file_bytes(path),
              "[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\nfall=1\r\nqcl=1\r\n"
              "qcllr=\r\nzly=2\r\nxsby=2\r\nbmby=1\r\n[SAVE]\r\ntype=4\r\n[NEW]\r\nk=v\r\n");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    const auto fresh = dir / "fresh.ini";
    ASSERT_TRUE(write_profile_string(fresh, "SAVE", "type", "5"));
    EXPECT_EQ(read_file_bytes(fresh), "[SAVE]\r\ntype=5\r\n");
}

// Neither writer creates missing folders: both report failure, and the folder is still absent
// afterwards.
TEST(ProfileFileTest, WriteIntoMissingFolderFails) {
    TempDir dir;
    EXPECT_FALSE(write_profile_string(dir / "missing" / "options.ini", "s", "k", "v"));
    EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", "bytes"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// With the folder set to read and search only, no entry can be created in it, so the write fails
// and the old bytes must stay. The test is skipped when folder_permissions_bind says the mode
// would not stop this user.
TEST(ProfileFileTest, UnwritableFolderKeepsOldFile) {
    TempDir dir;
    if (!testing::folder_permissions_bind(dir.path()))
        GTEST_SKIP() << "folder permissions do not bind this user (the superuser, Windows)";
    const auto folder = dir / "options";
    std::filesystem::create_directory(folder);
    const auto path = folder / "options.ini";
    ASSERT_TRUE(write_file_bytes(path, DEFAULT_FILE));
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(write_profile_string(path, "SAVE", "type", "4"));
    // Write permission is restored so the folder's entries can be removed afterwards, which needs
    // write access to the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file_bytes(path), DEFAULT_FILE);
}

// A write that fails half-way (file size limit reached) never replaces the old file; this
// works for every user, the superuser included.
TEST(ProfileFileTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "options.ini";
    ASSERT_TRUE(write_file_bytes(path, DEFAULT_FILE));

    bool written = true;
    bool atomic_written = true;
    {
        // The limit holds only inside this block. Both writes need 9000 bytes, more than the 4096
        // allowed, and their results are checked after the block ends.
        const FileSizeLimit small(4096);
        ASSERT_TRUE(small.active());
        written = write_profile_string(path, "DL_PIC", "qcllr", std::string(9000, 'x'));
        atomic_written = write_file_atomic(path, std::string(9000, 'y'));
    }

    EXPECT_FALSE(written);
    EXPECT_FALSE(atomic_written);
    EXPECT_EQ(read_file_bytes(path), DEFAULT_FILE);
    // A single entry means neither failed write left a temporary file beside the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Four threads each write ten keys into their own section of one file at the same time. All 40
// keys must be present at the end, so no read-modify-write may lose another thread's keys. The
// threads ignore return values; only the final file is checked.
TEST(ProfileFileTest, ConcurrentWritersKeepEveryKey) {
    TempDir dir;
    const auto path = dir / "options.ini";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &path] {
            for (int k = 0; k < 10; ++k) {
                write_profile_string(path, "S" + std::to_string(t), "k" + std::to_string(k), "v");
            }
        });
    }
    for (auto& w : writers) w.join();
    const std::string bytes = read_file_bytes(path);
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(ini_get(bytes, "S" + std::to_string(t), "k" + std::to_string(k)), "v");
        }
    }
}

// write_file_atomic gives the new file the old file's mode (owner read and write, group read
// here), unless FileAccess::owner_only is passed, which leaves only owner read and write.
TEST(ProfileFileTest, AtomicWriteKeepsPermissionsOfTheOldFile) {
    TempDir dir;
    const auto path = dir / "data.txt";
    ASSERT_TRUE(write_file_bytes(path, "old"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    ASSERT_TRUE(write_file_atomic(path, "new"));
    EXPECT_EQ(read_file_bytes(path), "new");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    EXPECT_FALSE(write_file_atomic(dir.path(), "x"));  // a folder is no file

    // Login data is the owner's alone, whatever the file it replaces allowed.
    ASSERT_TRUE(write_file_atomic(path, "secret", WriteDurability::synced, FileAccess::owner_only));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace shelf
