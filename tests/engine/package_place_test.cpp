// Where a package lands: a name of its own for every job that names itself, replacement of a
// package only once the new one is whole, and no temporary file left behind by a killed write.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/collection_engine.h"
#include "engine/package_notes.h"
#include "engine/package_replace.h"
#include "engine/package_writer.h"
#include "engine/row_journal.h"
#include "tests/engine/job_test.h"
#include "tests/support/file_size_limit.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::read_csv;
using testing::read_file_bytes;
using testing::WAIT_LIMIT;
using testing::write_file_bytes;

// Shares the JobTest fixture: dir, engine, host, items, stages, options and clock.
class PackagePlaceTest : public JobTest {};

TEST_F(PackagePlaceTest, AnyPieceOfAPackageAlreadyThereTakesItsNameOutOfUse) {
    struct Case {
        const char* what;
        std::vector<std::string> files;    // made before the name is chosen
        std::vector<std::string> folders;
        const char* expected;
    };
    // reserve_package_name(folder, 7) tries "csv7" first and then "_2", "_3"… Any one piece (CSV,
    // picture folder, journal or numbered journal) makes a name taken, but "csv70" does not block
    // "csv7".
    const Case cases[] = {
        {"nothing there", {}, {}, "csv7.csv"},
        {"the CSV", {"csv7.csv"}, {}, "csv7_2.csv"},
        {"the picture folder", {}, {"csv7"}, "csv7_2.csv"},
        {"its journal", {"csv7.csv.journal"}, {}, "csv7_2.csv"},
        {"a numbered journal", {"csv7.csv.1.journal"}, {}, "csv7_2.csv"},
        {"two packages", {"csv7.csv", "csv7_2.csv"}, {"csv7_2"}, "csv7_3.csv"},
        {"another second's package", {"csv70.csv"}, {"csv70"}, "csv7.csv"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so the pieces made by earlier cases cannot take names in
        // later ones.
        const fs::path folder = dir / ("case" + std::to_string(++n));
        fs::create_directories(folder);
        for (const std::string& file : c.files) ASSERT_TRUE(write_file_bytes(folder / file, "x"));
        for (const std::string& sub : c.folders) fs::create_directories(folder / sub);
        const auto target = reserve_package_name(text_from_path(folder) + "/", 7);
        ASSERT_TRUE(target);
        EXPECT_EQ(path_from_text(target->csv_path), folder / c.expected);
        // The reservation creates the picture folder itself, and a folder alone takes a name (see
        // "the picture folder"), so a second reservation cannot pick the same one.
        EXPECT_TRUE(fs::is_directory(path_from_text(target->package_folder + target->base_name)));
        // Pieces that were already there are left untouched by the reservation.
        for (const std::string& file : c.files) EXPECT_EQ(read_file_bytes(folder / file), "x");
    }
    // A folder that does not exist yields no reservation; it is not created.
    EXPECT_FALSE(reserve_package_name(text_from_path(dir / "no" / "such") + "/", 7));
}

// Both engines share the clock, so both try the same name for that second, and the reservation
// must give the second engine "_2".
TEST_F(PackagePlaceTest, TwoJobsStartedInTheSameSecondWriteTwoWholePackages) {
    // A second engine on the same desktop and clock stands for a second process.
    testing::RecordingHost other_host;
    ItemList other_items;
    testing::ScriptedStages other_stages;
    CollectionEngine other(EngineSetup{other_host, other_items, pool, options, other_stages, paths,
                                       clock, [] { return Text(testing::MALL_HOST); }});
    add_rows(2);
    give_records(2);
    for (const ItemEntry& entry : testing::numbered_entries(5)) {
        // Only entries 1003 to 1005 go to the other engine, three items beside the first engine's
        // two.
        if (entry.id < "1003") continue;
        other_items.append(entry);
        ItemRecord record;
        record.title = "title " + entry.id;
        record.item_id = entry.id;
        other_stages.records[entry.id] = record;
    }
    host.set_box(Text(job_texts::SAVE_PATH_HINT));
    other_host.set_box(Text(job_texts::SAVE_PATH_HINT));

    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_EQ(other.start_job(), StartOutcome::started);
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    ASSERT_TRUE(other.wait_until_idle(WAIT_LIMIT));

    const fs::path first = path_from_text(engine->save_target().csv_path);
    const fs::path second = path_from_text(other.save_target().csv_path);
    EXPECT_EQ(first.filename(), "csv1447837200.csv");
    EXPECT_EQ(second.filename(), "csv1447837200_2.csv");
    // Three header lines plus the two items of the first engine; the second package has three
    // items.
    EXPECT_EQ(read_csv(read_file_bytes(first))->size(), 3u + 2u);
    EXPECT_EQ(read_csv(read_file_bytes(second))->size(), 3u + 3u);
    // Both packages land in the same output folder, under different names.
    EXPECT_EQ(other_host.summaries().back().package_folder, engine->save_target().package_folder);

    // The next job of the same second takes the third name.
    add_rows(1);
    // The save box is set again because a new job reads its path from the box.
    host.set_box(Text(job_texts::SAVE_PATH_HINT));
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    EXPECT_EQ(path_from_text(engine->save_target().csv_path).filename(), "csv1447837200_3.csv");
    // The third job did not touch the first package.
    EXPECT_EQ(read_csv(read_file_bytes(first))->size(), 3u + 2u);
}

/// A package as a job leaves it: a CSV whose description points into its picture folder.
void make_package(const SaveTarget& target, const std::string& picture, const std::string& mark) {
    const fs::path folder = path_from_text(target.package_folder + target.base_name);
    fs::create_directories(folder / "title");
    ASSERT_TRUE(write_file_bytes(folder / picture, mark));
    ASSERT_TRUE(write_file_bytes(folder / "title" / (picture + ".jpg"), mark));
    ASSERT_TRUE(write_file_bytes(path_from_text(target.csv_path),
                                 mark + ",\"<img src=\"\"file://" + target.picture_folder() +
                                     "title/" + picture + ".jpg\"\">\"," + picture + ":1:0:|;\r\n"));
}

TEST_F(PackagePlaceTest, AReplacementTakesThePlaceOfTheOldPackageWhole) {
    fs::create_directories(dir / "out");
    const SaveTarget final_target = save_target_of(text_from_path(dir / "out" / "pkg.csv"));
    make_package(final_target, "old", "OLD");
    // The staged package sits beside the final one, under a name derived from it.
    const SaveTarget staged = replacement_target(final_target);
    // A name of this run's own, the same all through the run; not the bare process id, which
    // a dead run may have had: another run's leftovers are never taken for this one's.
    const fs::path staged_csv = path_from_text(staged.csv_path);
    EXPECT_EQ(staged_csv.parent_path(), dir / "out");
    const std::string name = staged_csv.filename().string();
    const std::string prefix = "pkg.replacing-" + std::to_string(::getpid());
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".csv")) << name;
    EXPECT_GT(name.size(), prefix.size() + 4) << name;
    // After "pkg.replacing-<pid>" come only digits up to ".csv", so at least one more digit
    // follows the process id.
    EXPECT_EQ(name.find_first_not_of("0123456789", prefix.size()), name.size() - 4) << name;
    // Asking again gives the same path, so every step of the run finds the same staged package.
    EXPECT_EQ(replacement_target(final_target).csv_path, staged.csv_path);
    make_package(staged, "new", "NEW");

    // The mark of the run goes with the swap's last step.
    std::string error;
    // The mark has to be in place before the swap, which removes it in its last step.
    ASSERT_TRUE(mark_replacement(staged, error)) << error;
    ASSERT_TRUE(replace_package(staged, final_target, error)) << error;
    const std::string csv = read_file_bytes(dir / "out" / "pkg.csv");
    // The CSV now links to the final folder "pkg/title/new.jpg", not to the staged folder it was
    // written with.
    EXPECT_EQ(csv, "NEW,\"<img src=\"\"file://" + (dir / "out" / "pkg").string() +
                       "/title/new.jpg\"\">\",new:1:0:|;\r\n");
    // Nothing staged, no mark and none of the old pictures remain: only the new package under the
    // final name.
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
        left.insert(fs::relative(entry.path(), dir / "out").string());
    EXPECT_EQ(left, (std::set<std::string>{"pkg.csv", "pkg", "pkg/new", "pkg/title",
                                           "pkg/title/new.jpg"}));
}

// A replacement whose CSV cannot be written must change neither package.
TEST_F(PackagePlaceTest, AReplacementThatCannotBeWrittenLeavesBothPackagesAsTheyWere) {
    fs::create_directories(dir / "out");
    const SaveTarget final_target = save_target_of(text_from_path(dir / "out" / "pkg.csv"));
    make_package(final_target, "old", "OLD");
    const SaveTarget staged = replacement_target(final_target);
    make_package(staged, "new", "NEW");
    const std::string old_csv = read_file_bytes(dir / "out" / "pkg.csv");
    const std::string new_csv = read_file_bytes(path_from_text(staged.csv_path));

    std::string error;
    {
        // The disk takes no new CSV: its write fails as on a full disk.
        const testing::FileSizeLimit full(new_csv.size() / 2);
        ASSERT_TRUE(full.active());
        // The limit is half the new CSV's size, so the write of the new pkg.csv fails partway.
        EXPECT_FALSE(replace_package(staged, final_target, error));
    }
    // The error names the file that could not be written.
    EXPECT_NE(error.find("pkg.csv"), std::string::npos) << error;
    // The old package: its CSV, its pictures.
    EXPECT_EQ(read_file_bytes(dir / "out" / "pkg.csv"), old_csv);
    EXPECT_EQ(read_file_bytes(dir / "out" / "pkg" / "old"), "OLD");
    EXPECT_EQ(read_file_bytes(dir / "out" / "pkg" / "title" / "old.jpg"), "OLD");
    // No new picture was moved into the final folder, or it was moved back.
    EXPECT_FALSE(fs::exists(dir / "out" / "pkg" / "new"));
    // The new one, whole where it was staged.
    const fs::path staged_folder = path_from_text(staged.package_folder + staged.base_name);
    EXPECT_EQ(read_file_bytes(path_from_text(staged.csv_path)), new_csv);
    EXPECT_EQ(read_file_bytes(staged_folder / "new"), "NEW");
    EXPECT_EQ(read_file_bytes(staged_folder / "title" / "new.jpg"), "NEW");
}

// Of ten items, 1001 and 1003 are written and 1002 fails without a title. Items 1004 to 1010 are
// "not reached", including the five that were in progress when the stop was answered.
TEST_F(PackagePlaceTest, EveryItemEndsWrittenFailedWithItsReasonOrNotReached) {
    add_rows(10);
    give_records(10);
    stages.records.erase("1002");  // its source gives nothing: no title
    // Items 4 to 8 hold all five workers; 9 and 10 are never claimed.
    testing::Gate gate;
    for (const char* id : {"1004", "1005", "1006", "1007", "1008"}) stages.gates[id] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    // The stop is answered only once all five workers are blocked, so no further item can be
    // claimed.
    ASSERT_TRUE(gate.wait_for_waiting(5));
    // The stop question comes up while the job runs, and answering yes with its ticket ends the
    // job.
    ASSERT_TRUE(engine->answer_stop(open_stop_question().job_ticket, StopAnswer::yes));
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));

    const CompletionSummary summary = host.summaries().back();
    EXPECT_EQ(summary.success_count, 2);
    // That is 1 failed plus 7 not reached.
    EXPECT_EQ(summary.failure_count, 8);  // the summary window counts the unreached as failed
    const std::vector<ItemEntry> entries = testing::numbered_entries(10);
    // Only 1002 has a failure reason; the held items are not listed as failed.
    EXPECT_EQ(summary.failed_items,
              (std::vector<FailedItem>{{entries[1], Text(job_texts::REASON_NOT_WRITTEN)}}));
    EXPECT_EQ(summary.not_reached_items, std::vector<ItemEntry>(entries.begin() + 3, entries.end()));
}

TEST_F(PackagePlaceTest, ItemsSkippedByRulesAreAFourthOutcomeAndRunNoLaterStage) {
    add_rows(4);
    give_records(4);
    // The rule text given here is reported back as the reason for the skip.
    stages.skip_rules["1002"] = "skip_words=x";
    stages.records.erase("1003");  // fails: no title
    run_to_end();

    const CompletionSummary summary = host.summaries().back();
    const std::vector<ItemEntry> entries = testing::numbered_entries(4);
    EXPECT_EQ(summary.success_count, 2);
    EXPECT_EQ(summary.failure_count, 1);  // skipped items are no failures
    EXPECT_EQ(summary.skipped_items, (std::vector<SkippedItem>{{entries[1], "skip_words=x"}}));
    EXPECT_EQ(summary.failed_items,
              (std::vector<FailedItem>{{entries[2], Text(job_texts::REASON_NOT_WRITTEN)}}));
    EXPECT_TRUE(summary.not_reached_items.empty());

    // Nothing after the rule stage ran for the skipped item: no description, no pictures.
    std::vector<std::string> skipped_stages;
    for (const testing::StageCall& call : stages.calls()) {
        if (call.item_id == "1002") skipped_stages.push_back(call.stage);
    }
    // The stage list shows the skip happens at copy_rules, and no later stage runs for that item.
    EXPECT_EQ(skipped_stages, (std::vector<std::string>{"basics", "copy_rules"}));
    // Only the written rows leave the list.
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1002", "1003"}));
    EXPECT_EQ(package_rows().size(), 3u + 2u);  // the 5.X header's three lines, two items
}

/// A package of `ids` in `format` at `csv`, as a finished job writes it.
void write_package(const fs::path& csv, const std::vector<Text>& ids, PackageFormat format) {
    // Titles start with "old ", so later checks can tell rows already in the package from new
    // "title <id>" rows.
    Text rows;
    for (const Text& id : ids) {
        ItemRecord record;
        record.title = "old " + id;
        record.item_id = id;
        // Each row is rendered in the given format, and the whole file is built with that format's
        // header.
        rows += package_row(record, format, testing::MALL_HOST);
    }
    fs::create_directories(csv.parent_path());
    ASSERT_TRUE(write_package_file(csv, package_file_text(rows, format)));
}

TEST_F(PackagePlaceTest, AnAppendAddsNewItemsInThePackagesOwnDialectAndSkipsItsOwn) {
    const fs::path csv = dir / "out" / "pkg.csv";
    write_package(csv, {"1001", "1002"}, PackageFormat::v4);
    // Settings ask for v5, yet the append must keep the existing file's v4.
    ASSERT_EQ(options.saved().package_format, PackageFormat::v5);
    add_rows(4);
    give_records(4);
    run_in_list_order();
    host.set_box(text_from_path(csv));
    // Append mode against an existing package, instead of reserving a new name.
    engine->set_save_target(save_target_of(text_from_path(csv)),
                            CollectionEngine::SaveMode::append);

    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    const std::string bytes = read_file_bytes(csv);
    // The format is detected from the file's bytes, and v4 is kept.
    EXPECT_EQ(package_format_of(bytes), PackageFormat::v4);
    EXPECT_EQ(package_item_ids(bytes, PackageFormat::v4),
              (std::vector<Text>{"1001", "1002", "1003", "1004"}));
    const auto rows = read_csv(bytes);
    ASSERT_TRUE(rows);
    // Row 0 is the only header line here, so row 1 is the first data row; the old rows stay first
    // and the new ones follow.
    EXPECT_EQ((*rows)[1][0], "old 1001");
    EXPECT_EQ((*rows)[3][0], "title 1003");
    for (const auto& row : std::vector(rows->begin() + 1, rows->end()))
        EXPECT_EQ(row.size(), PACKAGE_FIELDS_V4);
    // One log line for each of 1001 and 1002, which are already in the package and are not fetched
    // again.
    EXPECT_EQ(host.count_lines_with(Text(job_texts::LINE_ALREADY_IN_PACKAGE)), 2);
    // Only the two new items count toward the job's total.
    EXPECT_EQ(host.summaries().back().total_count, 2);

    // The same list again: every item is there, nothing is added, the file stays as it is.
    add_rows(4);
    host.set_box(text_from_path(csv));
    // With every item already present the job does not start, the file keeps its bytes, and the
    // list is cleared all the same.
    EXPECT_EQ(engine->start_job(), StartOutcome::all_in_package);
    EXPECT_EQ(read_file_bytes(csv), bytes);
    EXPECT_TRUE(items.empty());
}

// An item whose pictures were not all kept is written but unfinished: the summary and the notes
// beside the package name it, its row stays out of the journal (a kill must not make it pass
// for whole), and the next append fetches it again and puts its new row in the old one's place.
TEST_F(PackagePlaceTest, AnItemWithoutAllItsPicturesIsMadeAgainInPlaceByTheNextAppend) {
    const fs::path csv = dir / "out" / "pkg.csv";
    fs::create_directories(csv.parent_path());
    add_rows(3);
    give_records(3);
    testing::Gate gate;
    stages.gates["1003"] = &gate;
    // Each item waits until the one before it is done, so items finish in list order. Item 2
    // records a lost picture, which makes it unfinished.
    stages.before_item = [this](StageContext& context) {
        if (context.item_number() > 1)
            host.wait_for_item_done(context.item_number() - 1, context.total_count());
        if (context.item_number() == 2) context.count_failed_picture();
    };
    host.set_box(text_from_path(csv));
    engine->set_save_target(save_target_of(text_from_path(csv)),
                            CollectionEngine::SaveMode::append);
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    // The gate holds 1003, so the journal can be read mid-job, after 1001 and 1002 are done.
    ASSERT_TRUE(gate.wait_for_waiting(1));
    const JournalContents journal = read_journal(journal_path_for(csv));
    gate.open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    // Checked only after the gate is open and the job has ended; an assertion failing earlier
    // would return with the engine still blocked on the gate.
    ASSERT_TRUE(journal.ok());
    std::vector<Text> journalled;
    for (const JournalRow& row : journal.rows) journalled.push_back(row.entry.id);
    // 1002 is done but unfinished, so it is not journalled; 1003 is still held.
    EXPECT_EQ(journalled, std::vector<Text>{"1001"});

    const std::vector<ItemEntry> entries = testing::numbered_entries(3);
    const CompletionSummary first = host.summaries().back();
    EXPECT_EQ(first.success_count, 3);
    EXPECT_EQ(first.unfinished_items, std::vector<ItemEntry>{entries[1]});
    // The unfinished item is stored in the notes beside the package, so a later append can find
    // it.
    EXPECT_EQ(read_package_notes(csv).unfinished, std::set<Text>{"1002"});

    // The same list again: only the unfinished item is fetched, and its row is replaced.
    stages.before_item = nullptr;
    stages.gates.clear();
    stages.records["1002"].title = "title 1002 whole";
    add_rows(3);
    host.set_box(text_from_path(csv));
    run_to_end();
    const CompletionSummary second = host.summaries().back();
    // Only 1002 is fetched; 1001 and 1003 are already whole in the package.
    EXPECT_EQ(second.total_count, 1);
    EXPECT_TRUE(second.unfinished_items.empty());
    const std::string bytes = read_file_bytes(csv);
    // The old 1002 row is gone and the new one comes last.
    EXPECT_EQ(package_item_ids(bytes, PackageFormat::v5),
              (std::vector<Text>{"1001", "1003", "1002"}));
    const auto rows = read_csv(bytes);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->back()[0], "title 1002 whole");
    // Nothing is unfinished any more and no rules were stored, so the notes are empty and their
    // file is removed.
    EXPECT_FALSE(fs::exists(package_notes_file(csv)));
}

// A CSV without a package header is refused for appending.
TEST_F(PackagePlaceTest, AnAppendRefusesAFileThatIsNoPackage) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "notes.csv";
    ASSERT_TRUE(write_file_bytes(csv, "a,b,c\r\n"));
    add_rows(1);
    host.set_box(text_from_path(csv));
    engine->set_save_target(save_target_of(text_from_path(csv)),
                            CollectionEngine::SaveMode::append);
    // The file is not written, one message names the file, and the list keeps its item.
    EXPECT_EQ(engine->start_job(), StartOutcome::not_a_package);
    EXPECT_EQ(read_file_bytes(csv), "a,b,c\r\n");
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].first, Text(job_texts::MESSAGE_NOT_A_PACKAGE) + text_from_path(csv));
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(PackagePlaceTest, TheJournalOfAnInterruptedAppendIsAddedToItsPackageNotInstead) {
    const fs::path csv = dir / "out" / "pkg.csv";
    write_package(csv, {"1001"}, PackageFormat::v5);
    std::string error;
    // Made with the package's own format and path in its header, and given one row of the package
    // as it stood.
    auto journal = RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)},
                                      {}, {}, RowJournal::Durability::process, error);
    ASSERT_TRUE(journal) << error;
    // A kill between the package write and the journal's removal: 1001 is in both.
    for (const Text& id : {Text("1001"), Text("1002")}) {
        ItemRecord record;
        record.title = "new " + id;
        record.item_id = id;
        ASSERT_TRUE(journal->append(JournalRow{PackageFormat::v5, ItemEntry{"n", "1", "a", id},
                                               package_row(record, PackageFormat::v5, "m")}));
    }
    journal->close();
    engine->set_save_target(save_target_of(text_from_path(csv)),
                            CollectionEngine::SaveMode::append);

    // Recovery writes into the package named by the journal's header.
    const JournalRecovery result = engine->recover_journals({journal->file()});
    EXPECT_EQ(result.status, JournalRecovery::Status::written);
    // Only 1002 is added; 1001 is already in the package and is not written twice.
    EXPECT_EQ(result.rows, 1);
    // No copy of the package had to be kept aside for this recovery.
    EXPECT_TRUE(result.kept_package.empty());
    EXPECT_EQ(package_item_ids(read_file_bytes(csv), PackageFormat::v5),
              (std::vector<Text>{"1001", "1002"}));
}

// Each case uses its own output folder and its own journal, with one v5 package of three old rows.
TEST_F(PackagePlaceTest, AJournalReplayedIntoItsPackageReplacesTheRowsThatLackedPictures) {
    // 1002 and 1003 were written without pictures; the append that made them again was killed
    // after journalling 1002 whole. Replayed alone, or carried into the job that collects the
    // rest, the journal's row takes the old row's place and 1002 leaves the unfinished list.
    struct Case {
        const char* what;
        bool carried;
        std::multiset<std::string> titles;
        std::set<Text> unfinished;
    };
    // Titles are compared as a multiset: the order of rows is not checked here, and a duplicated
    // row would show up twice.
    const Case cases[] = {
        {"replayed", false, {"old 1001", "new 1002", "old 1003"}, {"1003"}},
        {"carried", true, {"old 1001", "new 1002", "new 1003"}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path csv = dir / ("out" + std::to_string(++n)) / "pkg.csv";
        write_package(csv, {"1001", "1002", "1003"}, PackageFormat::v5);
        // The notes mark 1002 and 1003 as unfinished before the journal is dealt with.
        ASSERT_TRUE(write_package_notes(csv, PackageNotes{std::nullopt, {"1002", "1003"}}));
        std::string error;
        auto journal =
            RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)}, {},
                               {}, RowJournal::Durability::process, error);
        ASSERT_TRUE(journal) << error;
        ItemRecord record;
        record.title = "new 1002";
        record.item_id = "1002";
        ASSERT_TRUE(journal->append(
            JournalRow{PackageFormat::v5, ItemEntry{"n", "1", "a", "1002"},
                       package_row(record, PackageFormat::v5, testing::MALL_HOST)}));
        journal->close();
        items.clear();
        for (const ItemEntry& entry : testing::numbered_entries(3)) {
            // 1001 is left out of the list: it is whole in the package.
            if (entry.id != "1001") items.append(entry);
        }
        stages.records["1003"].title = "new 1003";
        stages.records["1003"].item_id = "1003";
        host.set_box(text_from_path(csv));
        engine->set_save_target(save_target_of(text_from_path(csv)),
                                CollectionEngine::SaveMode::append);

        // Carrying takes the journal's rows into the next job, and drops from the list the items
        // the journal already covers.
        if (c.carried) {
            ASSERT_EQ(engine->carry_journals({journal->file()}).status,
                      JournalRecovery::Status::carried);
            EXPECT_EQ(list_ids(), std::vector<Text>{"1003"});
            run_to_end();
            EXPECT_TRUE(host.summaries().back().unfinished_items.empty());
        } else {
            const JournalRecovery result = engine->recover_journals({journal->file()});
            EXPECT_EQ(result.status, JournalRecovery::Status::written);
            EXPECT_EQ(result.rows, 1);
        }
        const auto rows = read_csv(read_file_bytes(csv));
        ASSERT_TRUE(rows);
        std::multiset<std::string> titles;
        // Rows from 3 onward skip the v5 header's three lines.
        for (std::size_t k = 3; k < rows->size(); ++k) titles.insert((*rows)[k][0]);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(read_package_notes(csv).unfinished, c.unfinished);
        // In both ways the journal file is removed once its rows are in the package.
        EXPECT_FALSE(fs::exists(journal->file()));
    }
}

/// The id of a process that has ended.
pid_t ended_process() {
    // The child exits at once and is reaped, so its id no longer names a running process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A package write, and then a journal's creation, must delete the temporary files of dead writers
// of this package only.
TEST_F(PackagePlaceTest, TheNextWriteRemovesTheTemporaryFilesOfAKilledOne) {
    fs::create_directories(dir / "out");
    const fs::path csv = dir / "out" / "pkg.csv";
    const std::string dead = std::to_string(ended_process());
    // The parent of the test process is alive for the whole test, so a file with its id stands for
    // a write still in progress.
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> stale = {".pkg.csv.tmp-" + dead + "-3-12345",
                                            ".pkg.csv.journal-tmp-" + dead + "-0-1"};
    // Kept: a live writer's file, a temporary of another CSV, and a name whose id is not a number.
    const std::vector<std::string> kept = {".pkg.csv.tmp-" + alive + "-0-1",  // still writing
                                           ".other.csv.tmp-" + dead + "-0-1",
                                           ".pkg.csv.tmp-x-0-1"};
    for (const std::string& name : stale) ASSERT_TRUE(write_file_bytes(dir / "out" / name, "x"));
    for (const std::string& name : kept) ASSERT_TRUE(write_file_bytes(dir / "out" / name, "x"));

    ASSERT_TRUE(write_package_file(csv, "package"));
    // The package write has removed the dead writer's package temporary.
    EXPECT_FALSE(fs::exists(dir / "out" / stale[0]));
    std::string error;
    auto journal = RowJournal::create(csv, JournalHeader{PackageFormat::v5, 1, text_from_path(csv)},
                                      {}, {}, RowJournal::Durability::process, error);
    ASSERT_TRUE(journal) << error;
    // The journal temporary is checked only after a journal has been created.
    EXPECT_FALSE(fs::exists(dir / "out" / stale[1]));
    // None of the files that must be kept was removed by either writer.
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
}

}  // namespace
}  // namespace shelf
