/*
 * Checks RowJournal, the file kept next to a package that records finished rows so a broken-off
 * job can resume. create writes a magic, a header record and any carried rows into
 * "<csv>.journal", or "<csv>.1.journal" when that name is taken. It removes the journals it
 * replaces only after the new one is fully written. append adds one length-prefixed record per
 * row. read_journal returns the header and rows up to the first torn or damaged record, counting
 * the dropped bytes. find_journals lists only files that read as journals.
 */
#include "engine/row_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::FileSizeLimit;
using testing::TempDir;
using testing::write_file_bytes;

// The path holds non-ASCII bytes, so the header must round-trip raw bytes, not only ASCII.
const JournalHeader HEADER{PackageFormat::v4, 1447837200, "/d/\xC7\xE0/pkg.csv"};  // 青

// Even k gives a 4.X row and odd k a 5.X one, so successive rows mix formats, and the id 1000 + k
// ties each row to its k. For example, row_of(3) is 5.X with id "1003".
JournalRow row_of(int k) {
    const Text id = std::to_string(1000 + k);
    // Bytes a careless format would trip over: CR LF, NUL, quotes, GBK.
    return JournalRow{k % 2 == 0 ? PackageFormat::v4 : PackageFormat::v5,
                      ItemEntry{"name\xD6\xD0" + id, "9.90", "http://h/item.htm?id=" + id, id},
                      "|*|title " + id + "|*|,x\r\n" + std::string(1, '\0') + "\"\r\n"};
}

// Every test here uses process durability except the concurrent one, which asks for system
// durability.
std::unique_ptr<RowJournal> make_journal(const fs::path& csv, std::string& error,
                                         const std::vector<JournalRow>& carried = {},
                                         const std::vector<fs::path>& replaces = {}) {
    return RowJournal::create(csv, HEADER, carried, replaces, RowJournal::Durability::process,
                              error);
}

// The message names the package path and the number of finished items; the second field plays no
// part in it here.
TEST(JournalTexts, AGroupNamesItsPackageAndItsRows) {
    EXPECT_EQ(journal_group_text({"/d/pkg.csv", {}, 3}),
              utf8_to_gbk("发现上次中断的采集：/d/pkg.csv，已完成的宝贝：3"));
}

TEST(RowJournal, RowsReadBackWholeAndInOrder) {
    TempDir dir;
    const fs::path csv = dir / "pkg.csv";
    std::string error;
    auto journal = make_journal(csv, error);
    ASSERT_TRUE(journal) << error;
    // The journal's name is the package path with ".journal" appended.
    EXPECT_EQ(journal->file(), dir / "pkg.csv.journal");
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(journal->append(row_of(k)));
    // Read while the job still holds it open, as a later start would after a kill.
    const JournalContents contents = read_journal(journal->file());
    ASSERT_TRUE(contents.ok());
    EXPECT_EQ(contents.header, HEADER);
    EXPECT_EQ(contents.rows, (std::vector<JournalRow>{row_of(1), row_of(2), row_of(3)}));
    EXPECT_EQ(contents.dropped_bytes, 0u);
    // The journal's package format is that of its last row, and row_of(3) is 5.X.
    EXPECT_EQ(contents.package_format(), PackageFormat::v5);  // the last row's

    // close keeps the file for a later run; only discard removes it, and it reports success.
    journal->close();
    EXPECT_TRUE(fs::exists(dir / "pkg.csv.journal"));
    EXPECT_TRUE(journal->discard());
    EXPECT_FALSE(fs::exists(dir / "pkg.csv.journal"));
    // Nothing else was left in the folder (no temporary file).
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RowJournal, ATornOrDamagedTailIsDroppedWithWhatFollows) {
    TempDir dir;
    std::string error;
    auto journal = make_journal(dir / "pkg.csv", error);
    ASSERT_TRUE(journal) << error;
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(journal->append(row_of(k)));
    journal->close();
    const std::string whole = read_file_bytes(journal->file());
    // Record sizes are computed with the same encoding the journal uses, so offsets counted back
    // from the end land inside a chosen record.
    const std::size_t last = journal_record(journal_row_payload(row_of(3))).size();
    const std::size_t second = journal_record(journal_row_payload(row_of(2))).size();

    struct Case {
        const char* what;
        std::string bytes;
        std::size_t rows;
    };
    std::string flipped = whole;
    // Counting back over rows 3 and 2 reaches the start of row 2's record; 20 bytes on lies in its
    // payload, whose checksum then fails.
    flipped[whole.size() - last - second + 20] ^= 0x01;  // inside row 2's payload
    std::string long_length = whole;
    // The first four bytes of a record are its length, as the "only the length" case shows;
    // raising byte 3 makes row 3 claim more bytes than the file holds.
    long_length[whole.size() - last + 3] = '\x7F';  // row 3 claims far more than is there
    // A damaged record drops everything after it, so damaging row 2 keeps one row. Bytes after the
    // last good record are dropped, not read as rows.
    const Case cases[] = {
        {"last byte missing", whole.substr(0, whole.size() - 1), 2},
        {"only the length of the last record", whole.substr(0, whole.size() - last + 4), 2},
        {"last record cut in its payload", whole.substr(0, whole.size() - last / 2), 2},
        {"second record damaged", flipped, 1},
        {"length beyond the file", long_length, 2},
        {"junk appended", whole + "junk that is no record", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file_bytes(dir / "copy.journal", c.bytes));
        const JournalContents contents = read_journal(dir / "copy.journal");
        ASSERT_TRUE(contents.ok());
        ASSERT_EQ(contents.rows.size(), c.rows);
        for (std::size_t k = 0; k < c.rows; ++k)
            EXPECT_EQ(contents.rows[k], row_of(static_cast<int>(k) + 1));
        // Dropped bytes are reported exactly when rows were lost or extra bytes follow the good
        // ones.
        EXPECT_EQ(contents.dropped_bytes > 0, c.rows < 3 || c.bytes.size() > whole.size());
    }
}

TEST(RowJournal, FilesWithoutAnIntactHeaderAreNoJournals) {
    TempDir dir;
    const std::string header =
        std::string(JOURNAL_MAGIC) + journal_record(journal_header_payload(HEADER));
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A file counts as a journal only if the magic is followed by a complete header record. A row
    // record in the header's place does not count.
    const Case cases[] = {
        {"empty", ""},
        {"magic only", std::string(JOURNAL_MAGIC)},
        {"header torn", header.substr(0, header.size() - 1)},
        {"row record first",
         std::string(JOURNAL_MAGIC) + journal_record(journal_row_payload(row_of(1)))},
        {"other file", "title,cid\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file_bytes(dir / "x.csv.journal", c.bytes));
        EXPECT_EQ(read_journal(dir / "x.csv.journal").status, JournalReadStatus::not_a_journal);
    }
    EXPECT_EQ(read_journal(dir / "missing.journal").status, JournalReadStatus::missing);
    ASSERT_TRUE(write_file_bytes(dir / "x.csv.journal", header));
    EXPECT_TRUE(read_journal(dir / "x.csv.journal").ok());
    // A header with no rows is still a valid journal.
    EXPECT_TRUE(read_journal(dir / "x.csv.journal").rows.empty());
}

TEST(RowJournal, AWaitingJournalIsNeverTouchedByTheNextOne) {
    TempDir dir;
    const fs::path csv = dir / "pkg.csv";
    std::string error;
    auto first = make_journal(csv, error);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->append(row_of(1)));
    first->close();
    const std::string first_bytes = read_file_bytes(first->file());

    auto second = make_journal(csv, error);
    ASSERT_TRUE(second) << error;
    // The first journal still exists, so the second takes the next free name and leaves the first
    // byte for byte as it was.
    EXPECT_EQ(second->file(), dir / "pkg.csv.1.journal");
    EXPECT_EQ(read_file_bytes(dir / "pkg.csv.journal"), first_bytes);

    // Files that only look like journals are not listed.
    ASSERT_TRUE(write_file_bytes(dir / "notes.journal", "my own notes"));
    fs::create_directories(dir / "folder.journal");
    // A plain file and a folder that merely end in ".journal" are skipped.
    EXPECT_EQ(find_journals(dir.path()),
              (std::vector<fs::path>{dir / "pkg.csv.1.journal", dir / "pkg.csv.journal"}));
    EXPECT_TRUE(find_journals(dir / "missing").empty());
}

TEST(RowJournal, CarriedRowsReplaceTheirJournalsOnlyOnceWritten) {
    TempDir dir;
    const fs::path csv = dir / "pkg.csv";
    std::string error;
    auto old = make_journal(csv, error);
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->append(row_of(1)));
    old->close();
    auto older = make_journal(csv, error);  // pkg.csv.1.journal
    ASSERT_TRUE(older);
    older->close();

    const std::vector<fs::path> replaced{old->file(), older->file()};
    // Given the carried rows and the paths it replaces, create reuses the base name. It removes
    // both old files, and the carried row comes before the newly appended one.
    auto journal = make_journal(csv, error, {row_of(1)}, replaced);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->file(), dir / "pkg.csv.journal");
    EXPECT_FALSE(fs::exists(dir / "pkg.csv.1.journal"));
    ASSERT_TRUE(journal->append(row_of(2)));
    EXPECT_EQ(read_journal(journal->file()).rows, (std::vector<JournalRow>{row_of(1), row_of(2)}));

    // A journal that cannot be written whole leaves the old ones in place, and no temporary.
    TempDir other;
    auto waiting = make_journal(other / "pkg.csv", error);
    ASSERT_TRUE(waiting);
    waiting->close();
    std::unique_ptr<RowJournal> refused;
    {
        // A 100-byte limit is too small for the header and two carried rows, so create has to fail
        // part way.
        const FileSizeLimit small(100);
        ASSERT_TRUE(small.active());
        refused =
            make_journal(other / "pkg.csv", error, {row_of(1), row_of(2)}, {waiting->file()});
    }
    EXPECT_FALSE(refused);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(read_journal(waiting->file()).ok());
    // Only the waiting journal remains, intact and listed, with no temporary file beside it.
    EXPECT_EQ(find_journals(other.path()), (std::vector<fs::path>{waiting->file()}));
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
}

TEST(RowJournal, WorkersAppendingTogetherLeaveWholeRecords) {
    TempDir dir;
    std::string error;
    auto journal =
        RowJournal::create(dir / "pkg.csv", HEADER, {}, {}, RowJournal::Durability::system, error);
    ASSERT_TRUE(journal) << error;
    std::vector<std::thread> workers;
    // Five workers append 40 rows each, with ids w * 100 + k that never repeat, syncing after
    // every append. Interleaved writes would show up as dropped bytes or fewer than 200 rows.
    for (int w = 0; w < 5; ++w) {
        workers.emplace_back([&, w] {
            for (int k = 0; k < 40; ++k) {
                journal->append(row_of(w * 100 + k));
                journal->sync();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    const JournalContents contents = read_journal(journal->file());
    ASSERT_TRUE(contents.ok());
    EXPECT_EQ(contents.rows.size(), 200u);
    EXPECT_EQ(contents.dropped_bytes, 0u);
    EXPECT_TRUE(journal->healthy());
}

}  // namespace
}  // namespace shelf
