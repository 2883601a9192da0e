// The item list file: line format, reading with malformed lines, atomic writing.

#include "listing/list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using shelf::testing::read_file_bytes;
using shelf::testing::TempDir;
using shelf::testing::write_file_bytes;

// The entries are brace-initialised as name, price, address, id, while the file writes them as
// name, id, price, address. The second row has an empty price and an address without a scheme, so
// both odd cases go through the round-trip tests.
std::vector<ItemEntry> sample_rows() {
    return {
        {utf8_to_gbk("纯棉T恤"), "59.00", "http://item.shop.example/item.htm?id=1", "1"},
        {utf8_to_gbk("单品宝贝"), "", "item.shop.example/item.htm?id=2", "2"},
    };
}

// Each row becomes its four fields joined by "||" with CR LF after it. The empty price of the
// second row leaves four bars in a row, and an empty list gives no bytes at all.
TEST(ItemListFile, FormatIsNameIdPriceAddressWithCrLf) {
    EXPECT_EQ(format_item_list_file(sample_rows()),
              utf8_to_gbk("纯棉T恤") + "||1||59.00||http://item.shop.example/item.htm?id=1\r\n" +
                  utf8_to_gbk("单品宝贝") + "||2||||item.shop.example/item.htm?id=2\r\n");
    EXPECT_EQ(format_item_list_file({}), "");
}

// Trimming works on the joined text, not on each field. So " 1 " keeps its spaces around the id,
// and "a " keeps its trailing space before the line end. The leading bytes \xA1\xA1 are dropped
// together with the ASCII spaces, as the expected text shows.
TEST(ItemListFile, SpacesAreTrimmedAtTheEndsOfTheWholeTextOnly) {
    const std::vector<ItemEntry> rows = {
        {"\xA1\xA1  first ", "1", "a ", " 1 "},
        {" second", "2", "b", "2 "},
    };
    // The first name loses its leading spaces; the last line keeps its CR LF (and the spaces
    // before it); spaces inside stay.
    EXPECT_EQ(format_item_list_file(rows), "first || 1 ||1||a \r\n second||2 ||2||b\r\n");
}

// The CR and the LF inside the name each become one space, so "two\r\nlines" turns into "two
// lines". The record stays one line and reads back as one entry with its id.
TEST(ItemListFile, LineBreaksInsideFieldsDoNotSplitRows) {
    const std::vector<ItemEntry> rows = {{"two\r\nlines", "1", "addr", "9"}};
    const Bytes bytes = format_item_list_file(rows);
    EXPECT_EQ(bytes, "two  lines||9||1||addr\r\n");
    const ItemListFileContent back = parse_item_list_file(bytes);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].id, "9");
}

// Only lines that split into exactly four fields become entries. Here three lines are counted as
// skipped: the three-field line, the five-field line and the line with no separators. The empty
// line is not counted. LF-only endings and a last line without any ending are both accepted.
TEST(ItemListFile, ReadingKeepsFourFieldLinesAndCountsTheOthers) {
    const std::string bytes =
        "a||1||2.00||http://x/1\r\n"
        "\r\n"                           // empty: skipped, not counted
        "b||2||3.00\r\n"                 // three fields
        "c||3||4.00||http://x/3||z\r\n"  // five fields
        "d||4||||http://x/4\n"           // LF only, empty price
        "no separators at all\r\n"
        "||||||\r\n"               // four empty fields: a row
        "e||5||6.00||http://x/5";  // no line end
    const ItemListFileContent content = parse_item_list_file(bytes);
    ASSERT_EQ(content.entries.size(), 4u);
    EXPECT_EQ(content.entries[0], (ItemEntry{"a", "2.00", "http://x/1", "1"}));
    EXPECT_EQ(content.entries[1], (ItemEntry{"d", "", "http://x/4", "4"}));
    EXPECT_EQ(content.entries[2], (ItemEntry{"", "", "", ""}));
    EXPECT_EQ(content.entries[3], (ItemEntry{"e", "6.00", "http://x/5", "5"}));
    EXPECT_EQ(content.skipped_lines, 3u);

    EXPECT_TRUE(parse_item_list_file("").entries.empty());
    // The length is given explicitly so the leading NUL byte does not end the string. The test
    // only asks that parsing such bytes does not crash.
    const std::string binary("\0\xFF||\x81||\r\r||\n\n\n", 13);
    EXPECT_NO_FATAL_FAILURE(parse_item_list_file(binary));
}

// The final directory count of one shows that writing leaves no extra file next to the list, such
// as a temporary one.
TEST(ItemListFile, WriteThenReadGivesTheRowsBack) {
    TempDir dir;
    const auto file = dir / "list.txt";
    ASSERT_EQ(write_item_list_file(file, sample_rows()).status, ListFileStatus::ok);
    EXPECT_EQ(read_file_bytes(file), format_item_list_file(sample_rows()));
    const ItemListFileRead read = read_item_list_file(file);
    ASSERT_EQ(read.status, ListFileStatus::ok);
    EXPECT_EQ(read.content.entries, sample_rows());
    EXPECT_EQ(read.content.skipped_lines, 0u);
    // Only the list file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The old content is far longer than the new text. Reading back exactly the formatted bytes shows
// the file was replaced, not overwritten in place.
TEST(ItemListFile, WritingReplacesTheFileWhole) {
    TempDir dir;
    const auto file = dir / "list.txt";
    ASSERT_TRUE(write_file_bytes(file, std::string(100000, 'x')));
    ASSERT_EQ(write_item_list_file(file, sample_rows()).status, ListFileStatus::ok);
    EXPECT_EQ(read_file_bytes(file), format_item_list_file(sample_rows()));
}

// A folder with content inside cannot be replaced by a file. The check on "inside" confirms the
// folder is left as it was, and the failure carries a non-empty detail.
TEST(ItemListFile, AFailedWriteLeavesNoTraceAndTheOldFileIntact) {
    TempDir dir;
    // The target is a folder: the final replacement fails.
    const auto folder_target = dir / "taken";
    std::filesystem::create_directory(folder_target);
    std::filesystem::create_directory(folder_target / "inside");
    const ItemListFileWrite write = write_item_list_file(folder_target, sample_rows());
    EXPECT_EQ(write.status, ListFileStatus::cannot_write);
    EXPECT_FALSE(write.detail.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder_target / "inside"));
    // A missing folder: nothing can be written.
    EXPECT_EQ(write_item_list_file(dir / "missing" / "list.txt", sample_rows()).status,
              ListFileStatus::cannot_write);
    // Only "taken" remains in the folder, so neither failed write left anything behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// With the request, UTF-8 bytes are recognised with or without a byte-order mark and the names are
// converted to GBK. GBK and plain ASCII are reported as not UTF-8, and their names come through
// unchanged.
TEST(ItemListFile, AUtf8FileIsReadAsUtf8OnlyWhenAsked) {
    TempDir dir;
    const std::string name_utf8 = "\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99";  // 连衣裙
    const std::string line = "||1001||9.90||http://x/1\r\n";
    const Text name_gbk = utf8_to_gbk(name_utf8);
    const struct {
        const char* what;
        std::string bytes;
        bool from_utf8;
        Text name;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + name_utf8 + line, true, name_gbk},
        {"UTF-8 without one", name_utf8 + line, true, name_gbk},
        {"GBK", name_gbk + line, false, name_gbk},
        {"plain ASCII", "dress" + line, false, "dress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file_bytes(dir / "list.txt", c.bytes));
        const ItemListFileRead read = read_item_list_file(dir / "list.txt", true);
        ASSERT_EQ(read.status, ListFileStatus::ok);
        EXPECT_EQ(read.from_utf8, c.from_utf8);
        ASSERT_EQ(read.content.entries.size(), 1u);
        EXPECT_EQ(read.content.entries[0].id, "1001");
        EXPECT_EQ(read.content.entries[0].name, c.name);
        // Without the request the bytes are taken as they are, GBK.
        EXPECT_FALSE(read_item_list_file(dir / "list.txt").from_utf8);
    }
}

// A missing file and a directory both give cannot_read.
TEST(ItemListFile, ReadingRefusesMissingAndOversizedFiles) {
    TempDir dir;
    const ItemListFileRead missing = read_item_list_file(dir / "none.txt");
    EXPECT_EQ(missing.status, ListFileStatus::cannot_read);
    EXPECT_FALSE(missing.detail.empty());
    EXPECT_EQ(read_item_list_file(dir.path()).status, ListFileStatus::cannot_read);

    // A sparse file one byte over the limit: refused before anything is read.
    const auto big = dir / "big.txt";
    ASSERT_TRUE(write_file_bytes(big, "a||1||2||3\r\n"));
    // Because the file is sparse, its size is one byte over the limit without writing that much.
    // too_large shows the size is checked before the content is parsed.
    std::filesystem::resize_file(big, MAX_ITEM_LIST_FILE_BYTES + 1);
    EXPECT_EQ(read_item_list_file(big).status, ListFileStatus::too_large);
}

}  // namespace
}  // namespace shelf
