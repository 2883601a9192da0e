/*
 * Runs whole collection jobs through the JobTest fixture and checks what the host and the disk end
 * up with. Each test adds rows to the item list and gives the scripted stages records. It then
 * starts a job and checks the host's recorded log, controls, counts, messages and summaries
 * together with the package file. Gates and the before_item hook hold workers at chosen points, so
 * a pause, a stop or a settings change lands at a known moment. Stop questions are answered with
 * the job ticket they carry, and wait_progress polls the engine's progress until a condition
 * holds.
 */
#include "engine/collection_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "config/options_file.h"
#include "engine/job_texts.h"
#include "engine/package_writer.h"
#include "tests/engine/job_test.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using namespace job_texts;
using testing::Gate;
using testing::gbk;
using testing::JobTest;
using testing::numbered_entries;
using testing::read_csv;
using testing::read_file_bytes;
using testing::RecordingHost;
using testing::ScriptedStages;
using testing::StageCall;
using testing::TempDir;
using testing::WAIT_LIMIT;

TEST_F(JobTest, EmptyListDoesNothing) {
    // With no rows the start is refused before anything reaches the host: no log line, no control
    // change, no message, and the box keeps its hint.
    EXPECT_EQ(engine->start_job(), StartOutcome::empty_list);
    EXPECT_TRUE(host.log().empty());
    EXPECT_TRUE(host.controls().empty());
    EXPECT_TRUE(host.messages().empty());
    EXPECT_EQ(host.box(), SAVE_PATH_HINT);
}

// One item, start to end: the exact progress lines, file name, controls and summary.
TEST_F(JobTest, OneItemJobWritesTheProgressLinesAndThePackage) {
    add_rows(1);
    give_records(1);
    run_to_end();

    // The worker number is read from the recorded calls, because which of the workers claims the
    // single item is up to the scheduler.
    const auto calls = stages.calls();
    ASSERT_FALSE(calls.empty());
    const Text n = std::to_string(calls.front().worker_number);
    // Every expected log line begins with this same time text.
    const Text time = gbk("2015年11月18日17时");
    const std::vector<Text> expected = {
        time + gbk("  准备开始采集宝贝……\r\n"),
        time + gbk("线程：") + n + gbk("  开始下载 第：1/1 个宝贝:item1\r\n"),
        time + gbk(" 线程：") + n + gbk(" 第：1/1 个宝贝 下载完成！\r\n"),
        time + gbk(" 文件写成功！\r\n"),
        time + gbk(" 数据包存放位置") + csv_text() + "\r\n",
    };
    std::vector<Text> log = host.log();
    // Six lines: the five expected ones plus the end line, which is taken out at index 3 because
    // its worker number cannot be predicted.
    ASSERT_EQ(log.size(), 6u);
    // The last worker to leave writes the end line with the last item it claimed itself (0
    // when it claimed none).
    const Text end_line = log[3];
    log.erase(log.begin() + 3);
    EXPECT_EQ(log, expected);
    const Text end_head = time + gbk("  线程：");
    const Text end_tail = gbk(" 个宝贝 下载完成！成功： 1 失败：0 正在写文件...\r\n");
    ASSERT_TRUE(end_line.starts_with(end_head) && end_line.ends_with(end_tail)) << end_line;
    const Text middle =
        end_line.substr(end_head.size(), end_line.size() - end_head.size() - end_tail.size());
    // With n = "2", the middle may be "2 第：1/1" or, for any other worker, for example "3 第：0/1";
    // "2 第：0/1" is rejected.
    bool known = middle == n + gbk(" 第：1/1");
    for (int other = 1; other <= WORKER_COUNT; ++other) {
        if (std::to_string(other) != n)
            known = known || middle == std::to_string(other) + gbk(" 第：0/1");
    }
    EXPECT_TRUE(known) << middle;

    // Stages in their order, with description pictures (saved default: on).
    std::vector<std::string> order;
    // Only the stage names are compared here; description_pictures runs because the saved option
    // is on by default.
    for (const StageCall& call : calls) order.push_back(call.stage);
    EXPECT_EQ(order, (std::vector<std::string>{"basics", "copy_rules", "description",
                                               "description_pictures", "main_pictures",
                                               "sales_value_pictures", "sales_properties"}));

    const auto rows = package_rows();
    // A 5.X package has three lines before the first item row, so one item gives four rows and
    // rows[3] is item 1.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "title 1001");
    // The picture folder takes the package's base name and sits in the package folder.
    EXPECT_TRUE(fs::is_directory(package_folder() / "csv1447837200"));
    CompletionSummary summary{1, 1, 0, folder_text(package_folder())};
    summary.csv_path = csv_text();
    EXPECT_EQ(host.summaries(), std::vector<CompletionSummary>{summary});
    EXPECT_EQ(host.controls(),
              (std::vector<JobControls>{JobControls::running(), JobControls::idle()}));
    // The count is reported once at the start (1) and again after the written row has left the
    // list (0).
    EXPECT_EQ(host.counts(), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(host.box(), SAVE_PATH_HINT);
    EXPECT_TRUE(items.empty());
}

// A job that collected nothing writes no header-only package and does not say it wrote one.
TEST_F(JobTest, ListWithoutIdsRunsEmptyAndWritesNoPackage) {
    // The fourth column is the id; both rows have it empty, so the job has no item to claim.
    items.append({"a", "1", "u", ""});
    items.append({"b", "1", "u", ""});
    run_to_end();
    EXPECT_FALSE(fs::exists(csv_file()));
    EXPECT_FALSE(fs::exists(package_folder() / "csv1447837200"));
    CompletionSummary expected{0, 0, 0, folder_text(package_folder())};
    expected.csv_path = csv_text();
    EXPECT_EQ(host.summaries(), std::vector<CompletionSummary>{expected});
    // Every worker still starts and leaves, even though none of them found a row.
    EXPECT_EQ(engine->progress().finished_workers, WORKER_COUNT);
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 0);
    EXPECT_EQ(host.count_lines_with(LINE_NOTHING_COLLECTED), 1);
    EXPECT_EQ(host.controls(),
              (std::vector<JobControls>{JobControls::running(), JobControls::idle()}));
}

TEST_F(JobTest, RowsWithoutIdAreRemovedBeforeCounting) {
    items.append({"x1", "", "", ""});
    items.append({"a", "1", "u", "11"});
    items.append({"x2", "", "", ""});
    items.append({"x3", "", "", ""});
    items.append({"b", "1", "u", "12"});
    items.append({"x4", "", "", ""});
    run_to_end();
    // Only the two rows with ids are counted, so the final progress line reads 2/2 and not 2/6.
    EXPECT_EQ(engine->progress().total_count, 2);
    EXPECT_EQ(host.counts().front(), 2u);
    EXPECT_EQ(host.count_lines_with(gbk(" 第：2/2 个宝贝 下载完成！\r\n")), 1);
    // Neither has a record: both failed and stay.
    EXPECT_EQ(list_ids(), (std::vector<Text>{"11", "12"}));
    EXPECT_EQ(host.summaries().front().failure_count, 2);
}

TEST_F(JobTest, FewerRowsThanWorkersWriteThePackageOnce) {
    add_rows(2);
    give_records(2);
    run_to_end();
    EXPECT_EQ(package_rows().size(), 5u);
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 1);
    EXPECT_EQ(host.summaries().size(), 1u);
    EXPECT_EQ(engine->progress().finished_workers, WORKER_COUNT);
}

TEST_F(JobTest, MoreThanAThousandRowsAreRefusedAfterTheSavePathIsSet) {
    // 1000 rows with ids plus one without gives 1001 rows; the limit is checked against that full
    // count, before rows without ids are dropped.
    add_rows(1000);
    items.append({"no id", "", "", ""});
    EXPECT_EQ(engine->start_job(), StartOutcome::too_many_items);
    EXPECT_EQ(host.messages(),
              (std::vector<std::pair<Text, Text>>{{Text(MESSAGE_TOO_MANY_ITEMS), gbk("提示")}}));
    EXPECT_EQ(items.size(), 1001u);  // not even the row without id went
    // The box already shows the csv path, because the save path is set before the count is
    // checked.
    EXPECT_EQ(host.box(), csv_text());
    EXPECT_TRUE(host.controls().empty());
    EXPECT_TRUE(host.log().empty());
}

// A thousand rows start; every row is claimed exactly once, each worker in list order.
TEST_F(JobTest, AThousandRowsRunAndEveryRowIsClaimedOnce) {
    add_rows(1000);
    give_records(1000);
    run_to_end();

    // Counts how often each item number was claimed, and the last item number each worker took.
    std::map<int, int> claims;
    std::map<int, int> last_by_worker;
    for (const StageCall& call : stages.calls()) {
        if (call.stage != "basics") continue;
        ++claims[call.item_number];
        // Item numbers must rise within each worker, so every worker takes its rows in list order.
        EXPECT_GT(call.item_number, last_by_worker[call.worker_number]);
        last_by_worker[call.worker_number] = call.item_number;
        // add_rows gives row k the id 1000 + k, so item 7 must carry id "1007".
        EXPECT_EQ(call.item_id, std::to_string(1000 + call.item_number));
    }
    EXPECT_EQ(claims.size(), 1000u);
    EXPECT_TRUE(std::all_of(claims.begin(), claims.end(), [](auto& c) { return c.second == 1; }));
    // Three leading lines plus the 1000 item rows.
    EXPECT_EQ(package_rows().size(), 1003u);
    EXPECT_EQ(host.summaries().front().success_count, 1000);
    EXPECT_TRUE(items.empty());
}

TEST_F(JobTest, EachWorkerWalksTheCredentialPoolOnItsOwn) {
    add_rows(40);
    // The first five items wait for one another, so all five workers take part whatever the
    // scheduler does; a shared walk would then hand workers 2 to 5 a later key first.
    std::mutex mutex;
    std::condition_variable all_in;
    int started = 0;
    // The first five calls each count themselves in and wait up to five seconds until five have
    // arrived; from the sixth call on, the hook returns at once.
    stages.before_item = [&](StageContext&) {
        std::unique_lock lock(mutex);
        if (++started > 5) return;
        all_in.notify_all();
        all_in.wait_for(lock, std::chrono::seconds(5), [&] { return started >= 5; });
    };
    run_to_end();
    std::map<int, std::vector<Text>> keys_by_worker;
    std::size_t items = 0;
    for (const StageCall& call : stages.calls()) {
        if (call.stage != "basics") continue;
        keys_by_worker[call.worker_number].push_back(call.credential_key);
        ++items;
    }
    EXPECT_EQ(items, 40u);
    // The barrier above forces all five workers to take at least one item.
    ASSERT_EQ(keys_by_worker.size(), 5u);
    for (const auto& [worker, keys] : keys_by_worker) {
        SCOPED_TRACE(worker);
        // The i-th item of each worker uses pool[i % 3], so a worker's fourth item uses the first
        // key again, whatever the other workers have used.
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], pool[i % 3].key);
    }
}

TEST_F(JobTest, WrittenRowsAreRemovedByIdentityTogetherWithTheUsersSelection) {
    // Two rows share the name "same"; only the one with id 2 gets a record, so removal has to go
    // by row and not by name.
    items.append({"same", "1", "u", "1"});                        // fails: no record
    items.append({"same", "1", "u", "2"});                        // written
    const RowId picked = items.append({"other", "1", "u", "3"});  // fails, but selected
    items.append({"last", "1", "u", "4"});                        // fails
    ItemRecord record;
    record.title = "t";
    record.item_id = "2";
    stages.records["2"] = record;
    // Row 3 is selected by the user; it fails, yet it is removed with the written row.
    items.set_selected(picked, true);
    run_to_end();
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1", "4"}));
    // The last count sent to the host matches the two rows left.
    EXPECT_EQ(host.counts().back(), 2u);
}

TEST_F(JobTest, SettingsAreReadPerItemAndAtTheEnd) {
    add_rows(6);
    give_records(6);
    // Item 1 gets markup with a table and a link, so that the promotion-table and link passes have
    // something to act on.
    stages.records["1001"].description = "<TABLE><a HREF=x>";
    Options saved = options.saved();
    // With description pictures turned off in the saved options, that stage must not run for any
    // item.
    saved.download_description_pictures = false;
    options.set_saved(saved);
    OptionsPageState page = options.page();
    page.remove_promotion_tables = true;
    page.link_choice = LinkHandling::replace;
    page.replacement_link = "http://r.example/\"q\"";
    options.set_page(page);
    // Items 2 to 5 are held; item 1 changes the page after reading it, so item 6, claimed
    // when item 1 is done, is the first to see the change.
    std::vector<std::unique_ptr<Gate>> gates;
    // Holds items 2 to 5 (ids 1002 to 1005) at their gates, so their workers stay busy while item
    // 1 finishes.
    for (int k = 2; k <= 5; ++k) {
        gates.push_back(std::make_unique<Gate>());
        stages.gates[std::to_string(1000 + k)] = gates.back().get();
    }
    stages.before_item = [&](StageContext& context) {
        if (context.item_number() == 1) {
            OptionsPageState changed = options.page();
            changed.drop_long_custom_names = true;
            options.set_page(changed);
        }
    };
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    // Item 6 can only be claimed by the worker that finished item 1, so it finishes while items 2
    // to 5 are still held.
    ASSERT_TRUE(host.wait_for_item_done(6, 6));
    for (auto& gate : gates) gate->open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));

    for (const StageCall& call : stages.calls()) {
        EXPECT_NE(call.stage, "description_pictures");
        if (call.item_number == 1) {
            // Item 1 read the page before its own hook changed it.
            EXPECT_FALSE(call.options.drop_long_custom_names);
        }
        if (call.item_number == 6) {
            EXPECT_TRUE(call.options.drop_long_custom_names);
        }
    }
    // The replacement link reaches the pass as safe field content.
    EXPECT_EQ(stages.passes(),
              (std::vector<std::string>{"strip_promotion_tables",
                                        "apply_link_handling 3 http://r.example/\"\"q\"\""}));
}

TEST_F(JobTest, ASavedFormatChangeAppliesToLaterRowsAndToTheHeader) {
    add_rows(2);
    give_records(2);
    // Item 2 waits until item 1 is done, then switches the saved format to 4.X. Item 1 was already
    // built as 5.X, and the header is written at the end with the new format.
    stages.before_item = [this](StageContext& context) {
        if (context.item_number() == 2) {
            host.wait_for_item_done(1, 2);
            Options saved = options.saved();
            saved.package_format = PackageFormat::v4;
            options.set_saved(saved);
        }
    };
    run_to_end();
    const auto rows = package_rows();
    ASSERT_EQ(rows.size(), 3u);  // one header line (4.X), then the two rows
    // The 4.X header has a single line, so rows[1] is item 1 (5.X width) and rows[2] is item 2
    // (4.X width).
    EXPECT_EQ(rows[0].size(), PACKAGE_FIELDS_V4);
    EXPECT_EQ(rows[1].size(), PACKAGE_FIELDS_V5);
    EXPECT_EQ(rows[2].size(), PACKAGE_FIELDS_V4);
}

// Pause holds every worker; a stop with 是 then writes exactly what was appended before.
TEST_F(JobTest, PauseThenStopWithYesKeepsTheRowsAppendedBeforeThePause) {
    add_rows(6);
    give_records(6);
    std::map<Text, std::unique_ptr<Gate>> gates;
    // Items 3 to 6 are held at gates, one per worker, while items 1 and 2 run through.
    for (int k = 3; k <= 6; ++k) {
        const Text id = std::to_string(1000 + k);
        gates[id] = std::make_unique<Gate>();
        stages.gates[id] = gates[id].get();
    }
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    // Items 1 and 2 are done, 3 to 6 wait at their gates, one worker found no row left.
    ASSERT_TRUE(wait_progress([](const JobProgress& p) {
        return p.success_count == 2 && p.next_row == 6 && p.finished_workers == 1;
    }));
    // Each gate has one worker waiting, so the pause below lands while four items are inside their
    // stages.
    for (auto& [id, gate] : gates) ASSERT_TRUE(gate->wait_for_waiting(1));

    // Pausing before the gates open means the four workers finish their stages and then stop short
    // of appending.
    engine->toggle_pause();
    for (auto& [id, gate] : gates) gate->open();
    // All four finish their stages and are then held before appending.
    ASSERT_TRUE(wait_progress([](const JobProgress& p) { return p.workers_held == 4; }));
    // Held workers have not counted their items yet, so success stays at the two items from before
    // the pause.
    EXPECT_EQ(engine->progress().success_count, 2);
    EXPECT_TRUE(engine->progress().paused);

    const StopQuestion question = open_stop_question();
    EXPECT_EQ(question.caption, STOP_QUESTION_CAPTION);
    EXPECT_EQ(question.text, STOP_QUESTION_TEXT);
    // A yes answer writes the package from the rows appended so far.
    ASSERT_TRUE(engine->answer_stop(question.job_ticket, StopAnswer::yes));
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));

    const auto rows = package_rows();
    ASSERT_EQ(rows.size(), 5u);
    // A set is used because items 1 and 2 may be appended in either order.
    std::set<std::string> titles{rows[3][0], rows[4][0]};  // items 1 and 2 ran side by side
    EXPECT_EQ(titles, (std::set<std::string>{"title 1001", "title 1002"}));
    // Held before appending when the stop came: not reached, not failed.
    CompletionSummary expected{6, 2, 4, folder_text(package_folder())};
    expected.csv_path = csv_text();
    const std::vector<ItemEntry> entries = numbered_entries(6);
    // Items 3 to 6 (entries 2 to 5) are listed as not reached.
    expected.not_reached_items.assign(entries.begin() + 2, entries.end());
    EXPECT_EQ(host.summaries(), std::vector<CompletionSummary>{expected});
    // Only the written rows leave the list; the four held items stay for a later job.
    EXPECT_EQ(list_ids(), (std::vector<Text>{"1003", "1004", "1005", "1006"}));
    EXPECT_EQ(host.box(), SAVE_PATH_HINT);
    EXPECT_EQ(host.controls().back(), JobControls::idle());
    EXPECT_EQ(host.pause_captions(), (std::vector<Text>{Text(CAPTION_CONTINUE)}));
    EXPECT_EQ(host.count_lines_with(LINE_WRITING), 0);  // no worker ran the end of the job
    // After the reset no worker can add to the log, so the count below is final and the package
    // still has its five rows.
    engine.reset();                                     // every worker thread has gone
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 1);
    EXPECT_EQ(package_rows().size(), 5u);
}

TEST_F(JobTest, ContinueLetsThePausedWorkersGoOn) {
    add_rows(3);
    give_records(3);
    // Only item 1 is held, so the other workers finish items 2 and 3 and leave.
    Gate gate;
    stages.gates["1001"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(gate.wait_for_waiting(1));
    // Items 2 and 3 are done and every worker but the one holding item 1 has left.
    ASSERT_TRUE(wait_progress([](const JobProgress& p) {
        return p.success_count == 2 && p.finished_workers == WORKER_COUNT - 1;
    }));
    engine->toggle_pause();
    gate.open();
    // Continue is pressed only once the single worker is held, so the second toggle is what lets
    // it append.
    ASSERT_TRUE(wait_progress([](const JobProgress& p) { return p.workers_held == 1; }));
    engine->toggle_pause();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    // Three leading lines plus all three items.
    EXPECT_EQ(package_rows().size(), 6u);
    EXPECT_EQ(host.pause_captions(),
              (std::vector<Text>{Text(CAPTION_CONTINUE), Text(CAPTION_PAUSE)}));
}

TEST_F(JobTest, StopWithNoWritesNothingAndTheNextJobReusesTheName) {
    add_rows(3);
    give_records(3);
    Gate gate;
    stages.gates["1003"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(wait_progress([](const JobProgress& p) { return p.success_count == 2; }));
    ASSERT_TRUE(gate.wait_for_waiting(1));

    const StopQuestion question = open_stop_question();
    // Cancel is refused and leaves the job running, so the same question can still be answered.
    EXPECT_FALSE(engine->answer_stop(question.job_ticket, StopAnswer::cancel));
    EXPECT_TRUE(engine->progress().running);
    // No ends the job without writing anything: no csv, no summary, and all three rows stay in the
    // list.
    ASSERT_TRUE(engine->answer_stop(question.job_ticket, StopAnswer::no));
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    ASSERT_TRUE(wait_progress([](const JobProgress& p) {
        return p.finished_workers == WORKER_COUNT;  // the held item was cancelled
    }));

    EXPECT_FALSE(fs::exists(csv_file()));
    EXPECT_TRUE(host.summaries().empty());
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(host.box(), csv_text());
    EXPECT_EQ(host.controls().back(), JobControls::idle());
    // Items 1 and 2 stay counted as successes even though nothing was written.
    EXPECT_EQ(engine->progress().success_count, 2);

    // The rows written before the stop are still marked: the next job removes them as well.
    stages.gates.clear();
    // The second job writes to the same csv name and collects all three items, so the package has
    // six rows and the list ends empty.
    run_to_end();
    EXPECT_TRUE(fs::exists(csv_file()));
    EXPECT_EQ(package_rows().size(), 6u);
    EXPECT_TRUE(items.empty());
}

TEST_F(JobTest, StopWithYesBeforeAnyItemFinishedWritesNoPackage) {
    add_rows(2);
    give_records(2);
    Gate gate;
    // One gate holds both items, so neither can finish before the stop.
    stages.gates["1001"] = &gate;
    stages.gates["1002"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(gate.wait_for_waiting(2));
    const StopQuestion question = open_stop_question();
    // The summary is reported by the time answer_stop returns; both items are listed as not
    // reached, and no header-only package is written.
    ASSERT_TRUE(engine->answer_stop(question.job_ticket, StopAnswer::yes));
    EXPECT_FALSE(fs::exists(csv_file()));
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 0);
    CompletionSummary expected{2, 0, 2, folder_text(package_folder())};
    expected.csv_path = csv_text();
    expected.not_reached_items = numbered_entries(2);
    EXPECT_EQ(host.summaries(), std::vector<CompletionSummary>{expected});
    EXPECT_EQ(items.size(), 2u);
}

// The job ends by itself while the question is open: the later answer writes nothing more.
TEST_F(JobTest, AnAnswerAfterTheJobEndedDoesNothing) {
    add_rows(2);
    give_records(2);
    Gate gate;
    stages.gates["1002"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(gate.wait_for_waiting(1));
    const StopQuestion question = open_stop_question();
    // The gate opens while the question is still open, so the job ends on its own with its ticket
    // unanswered.
    gate.open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    const Text written = read_file_bytes(csv_file());

    // Both answers are refused once the job has ended; the log, the summaries and the file bytes
    // stay as the job left them.
    EXPECT_FALSE(engine->answer_stop(question.job_ticket, StopAnswer::yes));
    EXPECT_FALSE(engine->answer_stop(question.job_ticket, StopAnswer::no));
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 1);
    EXPECT_EQ(host.summaries().size(), 1u);
    EXPECT_EQ(read_file_bytes(csv_file()), written);

    // Nor does an answer for an earlier job change a later one.
    add_rows(1);
    Gate second;
    stages.gates["1001"] = &second;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    // The old ticket is refused while the second job runs, and that job keeps running.
    EXPECT_FALSE(engine->answer_stop(question.job_ticket, StopAnswer::no));
    EXPECT_TRUE(engine->progress().running);
    second.open();
    ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
}

// A stop that wins the race against the last worker ends the job; the last worker then leaves
// without writing.
TEST_F(JobTest, StopWhileTheLastItemIsInFlightWritesOnce) {
    add_rows(1);
    give_records(1);
    Gate gate;
    stages.gates["1001"] = &gate;
    ASSERT_EQ(engine->start_job(), StartOutcome::started);
    ASSERT_TRUE(gate.wait_for_waiting(1));
    const StopQuestion question = open_stop_question();
    // The yes answer comes while item 1 is still held, so at that moment there is nothing to
    // write.
    ASSERT_TRUE(engine->answer_stop(question.job_ticket, StopAnswer::yes));
    gate.open();
    ASSERT_TRUE(
        wait_progress([](const JobProgress& p) { return p.finished_workers == WORKER_COUNT; }));
    // After the reset every worker has left, so the counts below include anything the released
    // worker might have logged.
    engine.reset();
    EXPECT_EQ(host.count_lines_with(LINE_NOTHING_COLLECTED), 1);
    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 0);
    EXPECT_EQ(host.summaries().size(), 1u);
    EXPECT_FALSE(fs::exists(csv_file()));
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(JobTest, APackageThatCannotBeWrittenKeepsEverythingForAnotherPlace) {
    add_rows(2);
    give_records(2);
    const fs::path blocked = aim_at_blocked_package();  // a folder takes the package's name
    const Text blocked_text = text_from_path(blocked);
    // With a folder in the package's place, the write fails while the rows and the collected data
    // are kept.
    run_to_end();

    EXPECT_EQ(host.count_lines_with(LINE_FILE_WRITTEN), 0);
    EXPECT_EQ(host.count_lines_with(Text(LINE_FILE_FAILED) + blocked_text), 1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].first, Text(MESSAGE_FILE_FAILED) + blocked_text);
    EXPECT_TRUE(host.summaries().empty());
    EXPECT_EQ(items.size(), 2u);
    // The box shows the path that failed, and no summary is sent until the package is written
    // somewhere.
    EXPECT_EQ(host.box(), blocked_text);
    EXPECT_EQ(host.controls().back(), JobControls::idle());
    ASSERT_TRUE(engine->has_unsaved_package());

    const Text elsewhere = text_from_path(dir / "out" / "other.csv");
    // Writing the kept package elsewhere completes the job: the list is emptied and the summary
    // names the new folder and file.
    ASSERT_TRUE(engine->write_unsaved_package(elsewhere));
    EXPECT_FALSE(engine->has_unsaved_package());
    const auto rows = read_csv(read_file_bytes(dir / "out" / "other.csv"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 5u);
    EXPECT_TRUE(items.empty());
    CompletionSummary expected{2, 2, 0, folder_text(dir / "out")};
    expected.csv_path = text_from_path(dir / "out" / "other.csv");
    EXPECT_EQ(host.summaries(), std::vector<CompletionSummary>{expected});
}

TEST_F(JobTest, APictureFolderThatCannotBeMadeRefusesTheJob) {
    add_rows(1);
    // A plain file named pkg sits where the picture folder for pkg.csv has to go.
    fs::create_directories(dir / "out");
    ASSERT_TRUE(testing::write_file_bytes(dir / "out" / "pkg", "a file, not a folder"));
    const Text csv = text_from_path(dir / "out" / "pkg.csv");
    host.set_box(csv);
    engine->set_save_target(save_target_of(csv));
    // The job is refused before it starts: one message, no controls sent, and nothing running.
    EXPECT_EQ(engine->start_job(), StartOutcome::folder_failed);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_TRUE(host.messages()[0].first.starts_with(MESSAGE_FOLDER_FAILED));
    EXPECT_FALSE(engine->progress().running);
    EXPECT_TRUE(host.controls().empty());
}

TEST(SaveTargetOf, SplitsFolderAndBaseName) {
    // Written with "/", taken apart at the system's separator.
    auto native = [](const Text& text) { return replace_all(text, "/", PATH_SEPARATOR); };
    // The folder keeps its trailing separator, and the picture folder is the package folder plus
    // the base name.
    const SaveTarget target = save_target_of(native("/d/\xC7\xE0/csv1447837200.csv"));
    EXPECT_EQ(target.package_folder, native("/d/\xC7\xE0/"));
    EXPECT_EQ(target.base_name, "csv1447837200");
    EXPECT_EQ(target.picture_folder(), native("/d/\xC7\xE0/csv1447837200/"));
    // The base name stops at the first dot, so "a.b.csv" gives "a".
    EXPECT_EQ(save_target_of(native("/d/a.b.csv")).base_name, "a");
    // 昞 ends with the byte of "\\": no separator inside a character.
    EXPECT_EQ(save_target_of(native("/d/\x95\x5C.csv")).package_folder, native("/d/"));
    EXPECT_EQ(save_target_of(native("/d/\x95\x5C.csv")).base_name, "\x95\x5C");
}

}  // namespace
}  // namespace shelf
