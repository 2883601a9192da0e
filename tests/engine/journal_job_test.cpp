// The row journal in a running job: what it holds while the job runs, when it goes, and the
// replay of an interrupted job's journal into its package.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/collection_engine.h"
#include "engine/job_texts.h"
#include "engine/package_notes.h"
#include "engine/package_writer.h"
#include "engine/row_journal.h"
#include "tests/engine/job_test.h"
#include "tests/support/file_size_limit.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using namespace job_texts;
using testing::Gate;
using testing::JobTest;
using testing::read_csv;
using testing::read_file_bytes;
using testing::FileSizeLimit;
using testing::WAIT_LIMIT;

class JournalJobTest : public JobTest {
protected:
    fs::path journal_file() const { return journal_path_for(csv_file()); }

    std::vector<Text> journal_ids(const fs::path& file) const {
        std::vector<Text> ids;
        for (const JournalRow& row : read_journal(file).rows) ids.push_back(row.entry.id);
        return ids;
    }

    /// Starts a job of `count` items whose last item waits at `gate`; returns when the others
    /// are appended.
    void run_all_but_the_last(int count, Gate& gate) {
        add_rows(count);
        give_records(count);
        run_in_list_order();
        stages.gates[std::to_string(1000 + count)] = &gate;
        ASSERT_EQ(engine->start_job(), StartOutcome::started);
        ASSERT_TRUE(gate.wait_for_waiting(1));
        ASSERT_TRUE(
            wait_progress([count](const JobProgress& p) { return p.success_count == count - 1; }));
    }

    /// A journal of an interrupted job for the package `csv`, holding rows for `ids`.
    fs::path write_interrupted_journal(const fs::path& csv, const std::vector<Text>& ids,
                                       PackageFormat format) {
        JournalHeader header{format, 1447837200, text_from_path(csv)};
        std::string error;
        auto journal =
            RowJournal::create(csv, header, {}, {}, RowJournal::Durability::process, error);
        EXPECT_TRUE(journal) << error;
        if (!journal) return {};
        for (const Text& id : ids) {
            ItemRecord record;
            record.title = "title " + id;
            record.item_id = id;
            journal->append(JournalRow{format, ItemEntry{"item", "1", "addr", id},
                                       package_row(record, format, testing::MALL_HOST)});
        }
        journal->close();
        return journal->file();
    }
};

TEST_F(JournalJobTest, TheJournalHoldsTheAppendedRowsUntilThePackageIsWritten) {
    Gate gate;
    run_all_but_the_last(3, gate);
    EXPECT_EQ(journal_ids(journal_file()), (std::vector<Text>{"1001", "1002"}));
    const JournalContents contents = read_journal(journal_file());
    EXPECT_EQ(contents.header.csv_path, csv_text());
    EXPECT_EQ(contents.rows[0].entry, testing::numbered_entries(1)[0]);

    gate.open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    EXPECT_EQ(package_rows().size(), 6u);
    EXPECT_FALSE(fs::exists(journal_file()));
}

TEST_F(JournalJobTest, AJobCutOffWithoutItsPackageLeavesItsRowsForALaterStart) {
    Gate gate;
    run_all_but_the_last(3, gate);
    // Destroying the engine halts the job as the end of the process would: no package.
    engine.reset();
    EXPECT_FALSE(fs::exists(csv_file()));
    EXPECT_EQ(journal_ids(journal_file()), (std::vector<Text>{"1001", "1002"}));
    // The job's whole list is there too: what it had not written can be listed again.
    EXPECT_EQ(read_journal(journal_file()).items, testing::numbered_entries(3));
}

TEST_F(JournalJobTest, StopWithNoDiscardsTheJournalStopWithYesWritesAndDeletesIt) {
    for (StopAnswer answer : {StopAnswer::no, StopAnswer::yes}) {
        SCOPED_TRACE(answer == StopAnswer::no ? "no" : "yes");
        items.clear();
        host.set_box(Text(SAVE_PATH_HINT));
        Gate gate;
        run_all_but_the_last(2, gate);
        // Both jobs start in the same second: the second one names its package anew.
        const fs::path csv = path_from_text(engine->save_target().csv_path);
        EXPECT_EQ(csv.filename(), answer == StopAnswer::no ? "csv1447837200.csv"
                                                           : "csv1447837200_2.csv");
        EXPECT_TRUE(fs::exists(journal_path_for(csv)));
        ASSERT_TRUE(engine->answer_stop(open_stop_question().job_ticket, answer));
        ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
        EXPECT_FALSE(fs::exists(journal_path_for(csv)));
        EXPECT_EQ(fs::exists(csv), answer == StopAnswer::yes);
        engine->wait_until([](const JobProgress& p) { return p.finished_workers == WORKER_COUNT; },
                           WAIT_LIMIT);
        stages.gates.clear();
    }
}

TEST_F(JournalJobTest, AFailedWriteKeepsTheJournalUntilThePackageIsWrittenElsewhere) {
    add_rows(2);
    give_records(2);
    const fs::path blocked = aim_at_blocked_package();
    run_to_end();
    ASSERT_TRUE(engine->has_unsaved_package());
    EXPECT_EQ(journal_ids(journal_path_for(blocked)).size(), 2u);
    EXPECT_TRUE(engine->unsaved_state()->journal_complete);
    // The job's journal stays locked while its rows are only in memory.
    EXPECT_TRUE(file_locked_elsewhere(journal_path_for(blocked)));

    ASSERT_TRUE(engine->write_unsaved_package(text_from_path(dir / "out" / "other.csv")));
    EXPECT_FALSE(fs::exists(journal_path_for(blocked)));
}

TEST_F(JournalJobTest, AJournalThatCannotBeMadeIsReportedAndTheJobGoesOn) {
    add_rows(1);
    give_records(1);
    // No file may grow while the job starts: the journal cannot take its header (nor can the
    // package be written; the job keeps it for another place).
    StartOutcome outcome{};
    bool idle = false;
    {
        const FileSizeLimit nothing_grows(0);
        ASSERT_TRUE(nothing_grows.active());
        outcome = engine->start_job();
        idle = engine->wait_until_idle(WAIT_LIMIT);
    }

    ASSERT_EQ(outcome, StartOutcome::started);
    ASSERT_TRUE(idle);
    EXPECT_EQ(host.count_lines_with(Text(LINE_JOURNAL_FAILED) + text_from_path(journal_file())), 1);
    EXPECT_EQ(engine->progress().success_count, 1);
    EXPECT_TRUE(engine->has_unsaved_package());
    EXPECT_TRUE(find_journals(package_folder()).empty());
    // No temporary file was left either: the picture folder, and the package's lock, held
    // while the package waits for another place.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(package_folder()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"csv1447837200", "csv1447837200.csv.lock"}));
}

TEST_F(JournalJobTest, AJournalThatStopsTakingRowsSaysSoOnceAndIsKnownIncomplete) {
    add_rows(3);
    give_records(3);
    StartOutcome outcome{};
    bool idle = false;
    {
        // Room for the journal's header, not for a row (nor for the package).
        const FileSizeLimit full(300);
        ASSERT_TRUE(full.active());
        outcome = engine->start_job();
        idle = engine->wait_until_idle(WAIT_LIMIT);
    }
    ASSERT_EQ(outcome, StartOutcome::started);
    ASSERT_TRUE(idle);
    EXPECT_EQ(host.count_lines_with(Text(LINE_JOURNAL_WRITE_FAILED) + text_from_path(journal_file())),
              1);
    ASSERT_TRUE(engine->has_unsaved_package());
    const auto state = engine->unsaved_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->rows, 3);
    EXPECT_EQ(state->journal, journal_file());
    EXPECT_FALSE(state->journal_complete);
    EXPECT_TRUE(read_journal(journal_file()).ok());
    EXPECT_TRUE(read_journal(journal_file()).rows.empty());
}

TEST_F(JournalJobTest, ALiveJournalIsNeitherOfferedNorReplayedNorCarried) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    std::string error;
    // Held open by its job, as a running process holds it.
    auto live = RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)},
                                   {}, {}, RowJournal::Durability::process, error);
    ASSERT_TRUE(live) << error;
    ItemRecord record;
    record.title = "title 1001";
    record.item_id = "1001";
    ASSERT_TRUE(live->append(JournalRow{PackageFormat::v5, ItemEntry{"item", "1", "addr", "1001"},
                                        package_row(record, PackageFormat::v5, "m.example")}));
    const std::string bytes = read_file_bytes(live->file());
    add_rows(2);

    std::vector<fs::path> in_use;
    EXPECT_TRUE(pending_journals(dir / "out", nullptr, &in_use).empty());
    EXPECT_EQ(in_use, std::vector<fs::path>{live->file()});
    EXPECT_EQ(engine->recover_journals({live->file()}).status, JournalRecovery::Status::in_use);
    EXPECT_EQ(engine->carry_journals({live->file()}).status, JournalRecovery::Status::in_use);
    EXPECT_EQ(read_file_bytes(live->file()), bytes);
    EXPECT_FALSE(fs::exists(csv));
    EXPECT_EQ(items.size(), 2u);

    // Once its job lets it go, it is an interrupted job's journal like any other.
    live->close();
    in_use.clear();
    EXPECT_EQ(pending_journals(dir / "out", nullptr, &in_use).size(), 1u);
    EXPECT_TRUE(in_use.empty());
    EXPECT_EQ(engine->recover_journals({live->file()}).status, JournalRecovery::Status::written);
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1002"}));
}

TEST_F(JournalJobTest, ReplayWritesTheRowsInTheirOwnDialectAndTakesTheirItemsOffTheList) {
    // The interrupted job wrote 4.X rows; the setting says 5.X now.
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    const fs::path journal = write_interrupted_journal(csv, {"1001", "1003"}, PackageFormat::v4);
    add_rows(3);
    ASSERT_EQ(options.saved().package_format, PackageFormat::v5);

    const JournalRecovery result = engine->recover_journals({journal});
    EXPECT_EQ(result.status, JournalRecovery::Status::written);
    EXPECT_EQ(result.rows, 2);
    EXPECT_EQ(result.csv_path, text_from_path(csv));
    EXPECT_TRUE(result.kept_package.empty());
    EXPECT_FALSE(fs::exists(journal));

    const std::string bytes = read_file_bytes(csv);
    ASSERT_TRUE(bytes.starts_with(package_header(PackageFormat::v4)));
    const auto rows = read_csv(bytes);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    for (const auto& row : *rows) EXPECT_EQ(row.size(), PACKAGE_FIELDS_V4);
    EXPECT_EQ((*rows)[1][0], "title 1001");
    EXPECT_EQ((*rows)[2][0], "title 1003");
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1002"}));
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 1);
    EXPECT_EQ(host.count_lines_with(Text(LINE_JOURNAL_RECOVERED) + "2"), 1);
}

TEST_F(JournalJobTest, ReplayNeverReplacesAFileInThePackagesPlace) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    ASSERT_TRUE(testing::write_file_bytes(csv, "an older package"));
    ASSERT_TRUE(testing::write_file_bytes(dir / "out" / "pkg.kept.csv", "an even older one"));
    const PackageNotes older_notes{CopyRulesText{}, {"7"}};
    ASSERT_TRUE(write_package_notes(csv, older_notes));
    const fs::path journal = write_interrupted_journal(csv, {"1001"}, PackageFormat::v5);

    const JournalRecovery result = engine->recover_journals({journal});
    ASSERT_EQ(result.status, JournalRecovery::Status::written);
    EXPECT_EQ(result.kept_package, text_from_path(dir / "out" / "pkg.kept2.csv"));
    EXPECT_EQ(read_file_bytes(dir / "out" / "pkg.kept2.csv"), "an older package");
    EXPECT_EQ(read_file_bytes(dir / "out" / "pkg.kept.csv"), "an even older one");
    EXPECT_EQ(read_csv(read_file_bytes(csv))->size(), 4u);
    // The notes went with the file they were about.
    EXPECT_EQ(read_package_notes(dir / "out" / "pkg.kept2.csv"), older_notes);
    EXPECT_TRUE(read_package_notes(csv).empty());
}

TEST_F(JournalJobTest, ReplayThatCannotWriteOrReadChangesNothing) {
    fs::create_directories(dir / "out" / "pkg.csv" / "inside");  // a folder in the way
    const fs::path journal =
        write_interrupted_journal(dir / "out" / "pkg.csv", {"1001"}, PackageFormat::v5);
    const std::string journal_bytes = read_file_bytes(journal);
    EXPECT_EQ(engine->recover_journals({journal}).status, JournalRecovery::Status::write_failed);
    EXPECT_EQ(read_file_bytes(journal), journal_bytes);
    EXPECT_TRUE(fs::is_directory(dir / "out" / "pkg.csv" / "inside"));

    const fs::path other =
        write_interrupted_journal(dir / "out" / "b.csv", {"1002"}, PackageFormat::v5);
    EXPECT_EQ(engine->recover_journals({journal, other}).status,
              JournalRecovery::Status::different_packages);
    EXPECT_EQ(engine->recover_journals({dir / "none.journal"}).status,
              JournalRecovery::Status::nothing);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(JournalJobTest, CarriedRowsOpenTheNextPackageOfTheSamePlace) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    const fs::path journal = write_interrupted_journal(csv, {"1001", "1002"}, PackageFormat::v5);
    add_rows(4);
    give_records(4);
    run_in_list_order();
    const Text csv_path = text_from_path(csv);
    host.set_box(csv_path);
    engine->set_save_target(save_target_of(csv_path));

    // Rows of the other dialect cannot open a 5.X package.
    const fs::path v4 =
        write_interrupted_journal(dir / "out" / "v4.csv", {"1003"}, PackageFormat::v4);
    EXPECT_EQ(engine->carry_journals({v4}).status, JournalRecovery::Status::other_dialect);
    EXPECT_EQ(items.size(), 4u);

    const JournalRecovery carried = engine->carry_journals({journal});
    EXPECT_EQ(carried.status, JournalRecovery::Status::carried);
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1003", "1004"}));
    EXPECT_TRUE(fs::exists(journal));  // until the job's own journal holds the rows

    Gate gate;
    stages.gates["1004"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(gate.wait_for_waiting(1));
    ASSERT_TRUE(wait_progress([](const JobProgress& p) { return p.success_count == 1; }));
    // A second interruption now would lose nothing: the journal holds old and new rows.
    EXPECT_EQ(journal_ids(journal), (std::vector<Text>{"1001", "1002", "1003"}));

    gate.open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    const auto rows = read_csv(read_file_bytes(csv));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 7u);
    EXPECT_EQ((*rows)[3][0], "title 1001");
    EXPECT_EQ((*rows)[6][0], "title 1004");
    EXPECT_EQ(host.summaries().back().success_count, 2);  // this job's own items
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace shelf
