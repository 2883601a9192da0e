#pragma once

// The collection job: the "生成数据包" command turns the rows of the item list into one job,
// run by `WORKER_COUNT` worker threads that share one cursor over the rows. Each worker runs
// the per-item stages (item_stages.h) for the rows it claims and appends the finished package
// rows; the last worker to leave writes the package. "暂停" holds every worker where it
// stands; "停止" asks whether to write what is finished, and halts the workers.
//
// Threads: `start_job`, `stop_job`, `answer_stop`, `toggle_pause`, `set_save_target` and
// `write_unsaved_package` are called on the user-interface thread; `log_line`, `progress` and
// the waits from any thread.
//
// Ordering guarantees:
// - every row is claimed by exactly one worker, in list order;
// - a row's append and its success count are one step under the job's lock;
// - once `toggle_pause` has paused a job, no worker claims a row, starts a stage, logs or
//   appends until it is continued (a request already in flight completes, its result waits);
// - once a stop has been answered with 是 or 否, no worker appends, and requests in flight are
//   cancelled through the job's cancellation token;
// - a job ends exactly once: by its last worker or by the stop answer that came first. An
//   answer for a job that has already ended does nothing (the package was written once by the
//   job's end); an answer for an earlier job than the current one does nothing either.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/options.h"
#include "config/platform_paths.h"
#include "engine/item_list.h"
#include "engine/item_stages.h"
#include "engine/job_host.h"
#include "engine/package_lock.h"
#include "engine/package_place.h"
#include "engine/row_journal.h"
#include "maker/credential.h"
#include "text/file_io.h"
#include "text/time_text.h"

namespace shelf {

inline constexpr int WORKER_COUNT = 5;
inline constexpr std::size_t MAX_JOB_ITEMS = 1000;

/// The counters of a job, as the summary and the progress lines use them.
struct JobState {
    int total_count = 0;       ///< rows when the job started (rows without id removed)
    int next_row = 0;          ///< rows claimed so far
    int finished_workers = 0;  ///< workers that have left their loop
    int success_count = 0;     ///< rows appended to the package text
    /// total − success − skipped, computed when the job ends or is stopped
    int failure_count = 0;
    int picture_failure_count = 0;  ///< pictures not kept (StageContext::count_failed_picture)
    int rule_hit_count = 0;         ///< `ItemWork::rule_hits` of the written items
    int left_out_picture_count = 0;  ///< StageContext::count_left_out_picture
    /// Items worked on and not written, with their item numbers (k, from 1).
    std::vector<std::pair<int, FailedItem>> failed_items;
    /// Items the copy rules left out, with their item numbers.
    std::vector<std::pair<int, SkippedItem>> skipped_items;
    /// Items written without all their pictures, with their item numbers.
    std::vector<std::pair<int, ItemEntry>> unfinished_items;
    Text package_text;         ///< the rows so far, field quotes as placeholders
};

/// A consistent reading of the current (or last) job.
struct JobProgress {
    std::uint64_t job_ticket = 0;  ///< 0 before the first job
    bool running = false;          ///< started and not yet ended
    bool paused = false;
    int total_count = 0;
    int next_row = 0;
    int finished_workers = 0;
    int success_count = 0;
    int failure_count = 0;
    int failed_pictures = 0;
    int workers_held = 0;  ///< workers waiting at the pause gate right now
};

enum class StartOutcome {
    started,
    empty_list,      ///< no rows: nothing happened
    too_many_items,  ///< more than MAX_JOB_ITEMS rows: refused with a message
    folder_failed,   ///< the picture folder could not be created: refused with a message
    already_running,
    not_a_package,   ///< append: the file at the save path is no package: refused with a message
    all_in_package,  ///< append: every row's item is in the package already: nothing to do
    package_in_use,  ///< another process is writing the package: refused with a message
};

/// Everything the engine works with; all of it must outlive the engine.
struct EngineSetup {
    JobHost& host;
    ItemList& items;
    /// Read-only while a job runs.
    const CredentialPool& credentials;
    const OptionsHolder& options;
    JobStages& stages;
    const PlatformPaths& paths;
    const Clock& clock = system_clock();
    /// Host of the mall's item pages (link column of 4.X rows), read when a job starts;
    /// empty function: the installed network settings.
    std::function<Text()> mall_item_host;
    /// How hard each row's journal record is pushed to the disk.
    RowJournal::Durability journal_durability = RowJournal::Durability::process;
};

/// What replaying journals gave.
struct JournalRecovery {
    enum class Status {
        written,             ///< the package holds the rows; the journals are deleted
        carried,             ///< the rows wait for the next job (`carry_journals`)
        nothing,             ///< no readable journal among those given: nothing changed
        different_packages,  ///< the journals belong to different packages: nothing changed
        write_failed,        ///< the package could not be written: the journals stay
        other_dialect,       ///< carry only: the rows are not in the saved dialect: nothing
                             ///< changed (their own package would mix two dialects)
        in_use,              ///< a running job holds one of the journals: nothing changed
    };
    Status status = Status::nothing;
    int rows = 0;       ///< rows replayed (or carried)
    Text csv_path;      ///< the package they belong to (GBK)
    Text kept_package;  ///< where a file that was in the package's place was kept (GBK)
    /// Recovery: the items of the interrupted job's list that it had not written, in list
    /// order (journals of jobs that kept no list give none).
    std::vector<ItemEntry> remaining_items;
    PackageFormat format = PackageFormat::v5;  ///< the dialect of the rows
};

class CollectionEngine {
public:
    explicit CollectionEngine(EngineSetup setup);
    /// Halts a running job (nothing is written) and waits for every worker thread.
    ~CollectionEngine();
    CollectionEngine(const CollectionEngine&) = delete;
    CollectionEngine& operator=(const CollectionEngine&) = delete;

    /// "生成数据包". Returns once the workers are started (or the request was refused).
    StartOutcome start_job();
    /// "停止": asks the stop question through the host when a job runs.
    void stop_job();
    /// The answer to a stop question. 是 halts the workers and writes what is finished; 否
    /// halts them and writes nothing; 取消 changes nothing. Returns whether the answer acted.
    bool answer_stop(std::uint64_t job_ticket, StopAnswer answer);
    /// "暂停"/"继续".
    void toggle_pause();
    /// Appends one line to the activity log; callable from any thread.
    void log_line(const Text& line);

    /// How a job treats a package already at its save target.
    enum class SaveMode {
        new_package,  ///< the package is written anew
        append,       ///< its rows are added to the package there, in the package's own
                      ///< dialect; items already in it are skipped
    };
    /// The "更改" command's result; used by the next job unless the save path box shows its
    /// hint when the job starts (which also means a new package).
    void set_save_target(const SaveTarget& target, SaveMode mode = SaveMode::new_package);
    SaveTarget save_target() const;
    SaveMode save_mode() const;

    /// A finished package whose file could not be written is kept until it is written
    /// elsewhere with `write_unsaved_package` (or replaced by a later failure).
    bool has_unsaved_package() const;
    /// What is known of the kept package's rows on the disk.
    struct UnsavedState {
        int rows = 0;                    ///< rows in the kept package
        std::filesystem::path journal;   ///< its journal, kept until the package is written
        bool journal_complete = false;   ///< the journal holds every one of those rows
    };
    std::optional<UnsavedState> unsaved_state() const;
    /// Writes the kept package to `csv_path`; on success removes the rows it holds from the
    /// list and shows the summary, as the end of a job does.
    bool write_unsaved_package(const Text& csv_path);

    /// Replays the journals of one interrupted job (usually one file) into its package: the
    /// rows in journal order, the end-of-job passes, the dialect of the rows, written through
    /// a temporary file. A file already in the package's place is kept under a new name
    /// ("<name>.kept.csv"), never replaced. List rows with a recovered item id are removed.
    /// On success the journals are deleted; otherwise they stay as they were.
    JournalRecovery recover_journals(const std::vector<std::filesystem::path>& journals);
    /// Takes the rows of the journals into the next job, when that job writes the same
    /// package: its journal starts with them (replacing these files once written) and its
    /// package holds them before its own rows. List rows with a carried item id are removed.
    /// Nothing is deleted here; if no job takes them, the files stay. Rows of another dialect
    /// than the saved one are not taken (`other_dialect`).
    JournalRecovery carry_journals(const std::vector<std::filesystem::path>& journals);

    JobProgress progress() const;
    /// Waits until `condition` holds for the current job's progress, or `timeout` passes.
    bool wait_until(const std::function<bool(const JobProgress&)>& condition,
                    std::chrono::milliseconds timeout) const;
    /// Waits until no job runs.
    bool wait_until_idle(std::chrono::milliseconds timeout) const;

private:
    struct Job;
    class WorkerContext;
    struct UnsavedPackage;

    void run_worker(const std::shared_ptr<Job>& job, int worker_number);
    void process_item(Job& job, int worker_number, int item_number, ItemStages* stages,
                      std::size_t& credential_index);
    /// `whole`: the row has all its pictures.
    bool append_package_row(Job& job, const Text& row, const ItemRow& item_row,
                            PackageFormat format, bool whole);
    void open_journal(Job& job);
    void run_end_passes(Text& package_text);
    void remove_recovered_items(const std::vector<JournalRow>& rows);
    void finish_job(Job& job, int worker_number, int item_number);
    /// The summary of the job as it stands; call with the job's lock held.
    static CompletionSummary summary_locked(Job& job);
    /// Prepares an appending job: the package's dialect and items, the list without them.
    StartOutcome prepare_append(Job& job);
    void end_with_package(Job& job, Text package_text, const CompletionSummary& summary,
                          const std::vector<RowId>& written_rows);
    /// The end of a job that collected no row: no package is written.
    void end_without_package(Job& job, const CompletionSummary& summary);
    void mark_ended(Job& job);
    Text time_text() const;
    std::shared_ptr<Job> current_job() const;
    void reap_finished_threads();

    EngineSetup setup_;

    mutable std::mutex engine_mutex_;  // guards the members below; taken before a job's lock
    std::shared_ptr<Job> current_;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads_;
    std::uint64_t next_ticket_ = 1;
    bool pause_caption_continue_ = false;
    SaveTarget save_target_;
    SaveMode save_mode_ = SaveMode::new_package;
    std::shared_ptr<UnsavedPackage> unsaved_;
    struct Carried {
        Text csv_path;
        std::vector<JournalRow> rows;
        std::vector<std::filesystem::path> files;
        std::vector<FileLock> locks;  ///< held until the next job's journal replaces the files
    };
    std::optional<Carried> carried_;
};

}  // namespace shelf
