#include "engine/collection_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include "config/options_file.h"
#include "engine/hold_point.h"
#include "engine/job_texts.h"
#include "engine/package_notes.h"
#include "engine/package_replace.h"
#include "engine/package_writer.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"

namespace shelf {

namespace fs = std::filesystem;
using namespace job_texts;

// ---------------------------------------------------------------------------------------------

enum class JobPhase {
    running,  // workers at work
    ending,   // claimed by the last worker or by a stop answer: only the claimant goes on
    ended,
};

struct CollectionEngine::Job {
    std::uint64_t ticket = 0;
    // The row journal (null when it could not be made), and the older journals whose rows
    // this job carries: they go once the package is written (locked until then).
    std::shared_ptr<RowJournal> journal;
    bool journal_complete = true;  // every appended row reached the journal
    std::vector<fs::path> carried_files;
    std::vector<FileLock> carried_locks;
    bool carries_rows = false;
    std::vector<ItemRow> rows;  // the list as it stood when the job started
    SaveTarget target;
    // Held from before the job looks at its package until the package is written.
    PackageLock package_lock;
    // Appending: the package's dialect, which every row of the job takes, and its items.
    std::optional<PackageFormat> append_format;
    std::set<Text> ids_in_package;
    // What the package remembers (appending): its unfinished items are fetched again and
    // their rows replaced.
    PackageNotes notes;
    Text mall_item_host;
    CancelToken cancel;
    std::mutex category_cache_lock;
    /// Content key to the one file that holds it (StageContext::store_picture_once): one
    /// package, one job, one map.
    mutable std::mutex stored_pictures_lock;
    std::map<Text, Text> stored_pictures;
    // Hosts that failed too often in a row are left alone for the rest of the job.
    FailingHosts failing_hosts{network_settings()->give_up_after_failures};

    // job_lock guards everything below; `changed` wakes the pause gate and the waiters.
    mutable std::mutex job_lock;
    mutable std::condition_variable changed;
    JobState state;
    std::vector<RowId> written_rows;
    std::set<Text> written_ids;     // items of the rows appended
    std::set<Text> unfinished_ids;  // those among them written without all their pictures
    JobPhase phase = JobPhase::running;
    bool paused = false;
    bool halted = false;
    int workers_held = 0;
    std::atomic<bool> halted_flag{false};  // lock-free mirror of `halted` for quick checks

    // Waits while paused; false once halted. Called with `lock` held on job_lock.
    bool pass_gate(std::unique_lock<std::mutex>& lock) {
        if (paused && !halted) {
            ++workers_held;
            changed.notify_all();
            changed.wait(lock, [&] { return !paused || halted; });
            --workers_held;
            changed.notify_all();
        }
        return !halted;
    }

    void halt_locked() {
        halted = true;
        halted_flag.store(true);
        changed.notify_all();
    }

    JobProgress progress_locked() const {
        JobProgress p;
        p.job_ticket = ticket;
        p.running = phase != JobPhase::ended;
        p.paused = paused;
        p.total_count = state.total_count;
        p.next_row = state.next_row;
        p.finished_workers = state.finished_workers;
        p.success_count = state.success_count;
        p.failure_count = state.failure_count;
        p.failed_pictures = state.picture_failure_count;
        p.workers_held = workers_held;
        return p;
    }
};

struct CollectionEngine::UnsavedPackage {
    Text file_text;
    std::vector<RowId> written_rows;
    CompletionSummary summary;
    std::vector<fs::path> journal_files;  ///< deleted once the package is written
    // The job's journal stays open, and so locked, while its rows are only in memory.
    std::shared_ptr<RowJournal> journal;
    std::vector<FileLock> carried_locks;
    PackageLock package_lock;
    bool journal_complete = false;
    PackageNotes notes;  ///< what the package remembers once written
};

class CollectionEngine::WorkerContext : public StageContext {
public:
    WorkerContext(CollectionEngine& engine, Job& job, int worker_number, int item_number,
                  const ApiCredential& credential, LiveOptions options)
        : engine_(engine),
          job_(job),
          worker_number_(worker_number),
          item_number_(item_number),
          credential_(credential),
          options_(std::move(options)) {}

    int worker_number() const override { return worker_number_; }
    int item_number() const override { return item_number_; }
    int total_count() const override { return job_.state.total_count; }
    const ApiCredential& credential() const override { return credential_; }
    const LiveOptions& options() const override { return options_; }
    const SaveTarget& save_target() const override { return job_.target; }
    const Clock& clock() const override { return engine_.setup_.clock; }

    void log_line(const Text& line) override {
        if (!checkpoint()) return;
        engine_.setup_.host.append_log(line);
    }

    bool checkpoint() override {
        std::unique_lock lock(job_.job_lock);
        return job_.pass_gate(lock);
    }

    bool halted() const override { return job_.halted_flag.load(); }
    const CancelToken& cancel_token() const override { return job_.cancel; }
    std::mutex& category_cache_lock() override { return job_.category_cache_lock; }
    FailingHosts* failing_hosts() override { return &job_.failing_hosts; }
    void count_failed_picture() override {
        ++failed_pictures_;
        std::lock_guard lock(job_.job_lock);
        ++job_.state.picture_failure_count;
    }
    void count_left_out_picture() override {
        std::lock_guard lock(job_.job_lock);
        ++job_.state.left_out_picture_count;
    }
    Text store_picture_once(const Text& key, const Text& value) override {
        std::lock_guard lock(job_.stored_pictures_lock);
        return job_.stored_pictures.try_emplace(key, value).first->second;
    }
    Text stored_picture(const Text& key) const override {
        std::lock_guard lock(job_.stored_pictures_lock);
        const auto found = job_.stored_pictures.find(key);
        return found == job_.stored_pictures.end() ? Text() : found->second;
    }
    /// Pictures of this item that were not kept.
    int failed_pictures() const { return failed_pictures_; }

private:
    CollectionEngine& engine_;
    Job& job_;
    int worker_number_;
    int item_number_;
    const ApiCredential& credential_;
    LiveOptions options_;
    int failed_pictures_ = 0;
};

// ---------------------------------------------------------------------------------------------

CollectionEngine::CollectionEngine(EngineSetup setup) : setup_(std::move(setup)) {
    if (!setup_.mall_item_host) {
        setup_.mall_item_host = [] { return network_settings()->mall_item_host; };
    }
}

CollectionEngine::~CollectionEngine() {
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads;
    {
        std::lock_guard lock(engine_mutex_);
        threads.swap(threads_);
        for (auto& [job, thread] : threads) {
            bool cancel = false;
            {
                std::lock_guard job_lock(job->job_lock);
                if (job->phase == JobPhase::running) job->phase = JobPhase::ending;
                if (!job->halted) {
                    job->halt_locked();
                    cancel = true;
                }
            }
            if (cancel) job->cancel.cancel();
        }
    }
    for (auto& [job, thread] : threads) {
        if (thread.joinable()) thread.join();
    }
}

Text CollectionEngine::time_text() const { return log_time_text(setup_.clock); }

void CollectionEngine::log_line(const Text& line) { setup_.host.append_log(line); }

std::shared_ptr<CollectionEngine::Job> CollectionEngine::current_job() const {
    std::lock_guard lock(engine_mutex_);
    return current_;
}

void CollectionEngine::set_save_target(const SaveTarget& target, SaveMode mode) {
    std::lock_guard lock(engine_mutex_);
    save_target_ = target;
    save_mode_ = mode;
}

CollectionEngine::SaveMode CollectionEngine::save_mode() const {
    std::lock_guard lock(engine_mutex_);
    return save_mode_;
}

SaveTarget CollectionEngine::save_target() const {
    std::lock_guard lock(engine_mutex_);
    return save_target_;
}

void CollectionEngine::reap_finished_threads() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(engine_mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            bool left;
            {
                std::lock_guard job_lock(it->first->job_lock);
                left = it->first->state.finished_workers == WORKER_COUNT &&
                       it->first->phase == JobPhase::ended;
            }
            if (left) {
                done.push_back(std::move(it->second));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each of these has left its loop and the job has ended: the join returns at once.
    for (std::thread& thread : done) {
        if (thread.joinable()) thread.join();
    }
}

StartOutcome CollectionEngine::start_job() {
    if (auto job = current_job()) {
        std::lock_guard lock(job->job_lock);
        if (job->phase != JobPhase::ended) return StartOutcome::already_running;
    }
    reap_finished_threads();

    JobHost& host = setup_.host;
    ItemList& items = setup_.items;
    if (items.empty()) return StartOutcome::empty_list;

    SaveTarget target = save_target();
    if (host.save_path_text() == SAVE_PATH_HINT) {
        const Text folder = folder_text(setup_.paths.desktop_folder()) + Text(PACKAGE_FOLDER_NAME);
        std::error_code ec;
        fs::create_directories(path_from_text(folder), ec);
        const std::int64_t seconds = seconds_since_epoch_utc8(setup_.clock.now_local());
        // A name of its own even when another job started in the same second; when no folder
        // can be made, the plain name is kept and the folder check below says why.
        target = reserve_package_name(folder + Text(PATH_SEPARATOR), seconds)
                     .value_or(save_target_of(folder + Text(PATH_SEPARATOR) + "csv" +
                                              std::to_string(seconds) + ".csv"));
        host.set_save_path_text(target.csv_path);
        set_save_target(target);
    }

    if (items.size() > MAX_JOB_ITEMS) {
        host.show_message(Text(MESSAGE_TOO_MANY_ITEMS), Text(CAPTION_NOTICE));
        return StartOutcome::too_many_items;
    }

    items.remove_rows_without_id();
    log_line(time_text() + Text(LINE_JOB_ACCEPTED));

    auto job = std::make_shared<Job>();
    job->target = target;
    job->package_lock = PackageLock::take(path_from_text(target.csv_path));
    if (job->package_lock.busy()) {
        host.show_message(Text(MESSAGE_PACKAGE_IN_USE) + target.csv_path, Text(CAPTION_NOTICE));
        return StartOutcome::package_in_use;
    }
    // A replacement of this package that a killed run left half done is finished first.
    if (job->package_lock.held()) settle_replacements(target);
    if (host.save_path_text() != SAVE_PATH_HINT && save_mode() == SaveMode::append) {
        if (const StartOutcome outcome = prepare_append(*job); outcome != StartOutcome::started)
            return outcome;
    }
    job->rows = items.rows();
    job->mall_item_host = setup_.mall_item_host();
    job->state.total_count = static_cast<int>(job->rows.size());
    host.show_count(job->rows.size());

    const Text picture_folder = target.package_folder + target.base_name;
    std::error_code ec;
    fs::create_directories(path_from_text(picture_folder), ec);
    if (!fs::is_directory(path_from_text(picture_folder), ec)) {
        host.show_message(Text(MESSAGE_FOLDER_FAILED) + picture_folder, Text(CAPTION_NOTICE));
        return StartOutcome::folder_failed;
    }

    // The controls change before any worker runs: a job that ends at once must find them in
    // the running state, so that its end leaves them enabled.
    host.set_controls(JobControls::running());

    open_journal(*job);

    std::lock_guard lock(engine_mutex_);
    job->ticket = next_ticket_++;
    current_ = job;
    for (int n = 1; n <= WORKER_COUNT; ++n) {
        threads_.emplace_back(job, std::thread([this, job, n] {
            run_worker(job, n);
            // Now, not in the thread's own clean-up, which on Windows may run after libcurl's
            // shared state is gone.
            release_thread_connections();
        }));
    }
    return StartOutcome::started;
}

StartOutcome CollectionEngine::prepare_append(Job& job) {
    JobHost& host = setup_.host;
    const Text& csv_path = job.target.csv_path;
    std::error_code ec;
    if (!fs::exists(path_from_text(csv_path), ec)) {
        // Nothing there yet: the package is made, in the saved dialect, as any new one.
        job.append_format = setup_.options.saved().package_format;
        return StartOutcome::started;
    }
    const std::optional<std::string> existing = read_whole_file(path_from_text(csv_path));
    const std::optional<PackageFormat> format =
        existing ? package_format_of(*existing) : std::nullopt;
    if (!format) {
        host.show_message(Text(MESSAGE_NOT_A_PACKAGE) + csv_path, Text(CAPTION_NOTICE));
        return StartOutcome::not_a_package;
    }
    job.append_format = format;
    for (Text& id : package_item_ids(*existing, *format)) job.ids_in_package.insert(std::move(id));
    job.notes = read_package_notes(path_from_text(csv_path));

    // Running the same list twice adds nothing twice; a row that lacks pictures is made again.
    std::vector<RowId> doomed;
    for (const ItemRow& row : setup_.items.rows()) {
        if (job.ids_in_package.count(row.entry.id) == 0) continue;
        if (job.notes.unfinished.count(row.entry.id) != 0) continue;
        doomed.push_back(row.row_id);
        log_line(time_text() + Text(LINE_ALREADY_IN_PACKAGE) + row.entry.name +
                 Text(ITEM_ID_OPEN) + row.entry.id + Text(ITEM_ID_CLOSE) + "\r\n");
    }
    if (setup_.items.remove_rows(doomed) > 0) host.show_count(setup_.items.size());
    if (setup_.items.empty()) return StartOutcome::all_in_package;
    return StartOutcome::started;
}

void CollectionEngine::open_journal(Job& job) {
    std::vector<JournalRow> carried_rows;
    std::vector<fs::path> carried_files;
    std::vector<FileLock> carried_locks;
    {
        std::lock_guard lock(engine_mutex_);
        if (carried_ && path_from_text(carried_->csv_path).lexically_normal() ==
                            path_from_text(job.target.csv_path).lexically_normal()) {
            carried_rows = std::move(carried_->rows);
            carried_files = std::move(carried_->files);
            carried_locks = std::move(carried_->locks);
            carried_.reset();
        }
    }
    // Rows already in the package an append goes to were written before a kill came; a row
    // the package holds without all its pictures is replaced by the journal's whole one.
    std::erase_if(carried_rows, [&](const JournalRow& row) {
        return job.ids_in_package.count(row.entry.id) != 0 &&
               job.notes.unfinished.count(row.entry.id) == 0;
    });
    // The carried rows open the package, as they opened the journal.
    for (const JournalRow& row : carried_rows) {
        job.state.package_text += row.row_text;
        job.written_ids.insert(row.entry.id);
    }
    job.carries_rows = !carried_rows.empty();
    job.carried_files = carried_files;
    job.carried_locks = std::move(carried_locks);

    JournalHeader header;
    header.format = job.append_format.value_or(setup_.options.saved().package_format);
    header.started = seconds_since_epoch_utc8(setup_.clock.now_local());
    header.csv_path = job.target.csv_path;
    std::string error;
    const fs::path csv_file = path_from_text(job.target.csv_path);
    std::vector<ItemEntry> job_items;
    job_items.reserve(job.rows.size());
    for (const ItemRow& row : job.rows) job_items.push_back(row.entry);
    job.journal = RowJournal::create(csv_file, header, carried_rows, carried_files,
                                     setup_.journal_durability, error, job_items);
    if (job.journal) {
        job.carried_files.clear();  // replaced by the new journal
        job.carried_locks.clear();
    } else {
        log_line(time_text() + Text(LINE_JOURNAL_FAILED) +
                 text_from_path(journal_path_for(csv_file)) + "\r\n");
    }
}

void CollectionEngine::run_worker(const std::shared_ptr<Job>& job, int worker_number) {
    std::unique_ptr<ItemStages> stages = setup_.stages.make_item_stages(worker_number);
    std::size_t credential_index = 0;
    int last_item = 0;
    for (;;) {
        int item_number = 0;
        {
            std::unique_lock lock(job->job_lock);
            if (!job->pass_gate(lock)) break;
            if (job->state.next_row >= job->state.total_count) break;
            item_number = ++job->state.next_row;
            job->changed.notify_all();
        }
        last_item = item_number;
        process_item(*job, worker_number, item_number, stages.get(), credential_index);
    }
    stages.reset();

    bool last = false;
    {
        std::lock_guard lock(job->job_lock);
        ++job->state.finished_workers;
        if (job->state.finished_workers == WORKER_COUNT && job->phase == JobPhase::running) {
            job->phase = JobPhase::ending;
            last = true;
        }
        job->changed.notify_all();
    }
    if (last) finish_job(*job, worker_number, last_item);
}

void CollectionEngine::process_item(Job& job, int worker_number, int item_number,
                                    ItemStages* stages, std::size_t& credential_index) {
    static const ApiCredential NO_CREDENTIAL;
    const CredentialPool& pool = setup_.credentials;
    if (credential_index >= pool.size()) credential_index = 0;
    ++credential_index;
    const ApiCredential& credential =
        credential_index <= pool.size() ? pool[credential_index - 1] : NO_CREDENTIAL;

    const ItemRow& row = job.rows[static_cast<std::size_t>(item_number - 1)];
    const Text n = std::to_string(worker_number);
    const Text k = std::to_string(item_number);
    const Text total = std::to_string(job.state.total_count);

    WorkerContext context(*this, job, worker_number, item_number, credential,
                          setup_.options.snapshot());
    context.log_line(time_text() + Text(LINE_THREAD) + n + Text(LINE_START_DOWNLOAD) + k + "/" +
                     total + Text(LINE_ITEM_NAME) + row.entry.name + "\r\n");

    ItemWork work;
    work.record.item_id = row.entry.id;
    work.listed_name = row.entry.name;
    using Stage = void (ItemStages::*)(StageContext&, ItemWork&);
    const bool with_description_pictures = context.options().download_description_pictures;
    const Stage sequence[] = {
        &ItemStages::acquire_basics,
        &ItemStages::apply_copy_rules,
        &ItemStages::acquire_description,
        &ItemStages::apply_text_rules,
        with_description_pictures ? &ItemStages::localize_description_pictures : nullptr,
        &ItemStages::download_main_pictures,
        &ItemStages::download_sales_value_pictures,
        &ItemStages::map_sales_properties,
    };
    for (Stage stage : sequence) {
        if (!context.checkpoint()) return;
        if (stage != nullptr && stages != nullptr) (stages->*stage)(context, work);
        if (!work.skipped_rule.empty()) break;
    }

    if (!work.skipped_rule.empty()) {
        // Left out on purpose: neither written nor failed, and never in a remaining list.
        std::lock_guard lock(job.job_lock);
        job.state.skipped_items.emplace_back(item_number,
                                             SkippedItem{row.entry, work.skipped_rule});
    } else if (work.record.title.empty()) {
        // Halted: the item was not reached to its end, which is not a failure of its own.
        if (!context.halted()) {
            std::lock_guard lock(job.job_lock);
            job.state.failed_items.emplace_back(
                item_number,
                FailedItem{row.entry, work.failure_reason.empty() ? Text(REASON_NOT_WRITTEN)
                                                                  : work.failure_reason});
        }
    } else {
        // The format is read again per row: a format saved during the job applies to the rows
        // appended after it. An append keeps the package's own.
        const PackageFormat format =
            job.append_format.value_or(setup_.options.saved().package_format);
        const Text package_row_text = package_row(work.record, format, job.mall_item_host);
        if (context.failed_pictures() > 0) {
            std::lock_guard lock(job.job_lock);
            job.state.unfinished_items.emplace_back(item_number, row.entry);
        }
        if (append_package_row(job, package_row_text, row, format,
                               context.failed_pictures() == 0)) {
            setup_.items.set_selected(row.row_id, true);
            if (work.rule_hits > 0) {
                std::lock_guard lock(job.job_lock);
                job.state.rule_hit_count += work.rule_hits;
            }
        }
    }
    context.log_line(time_text() + Text(LINE_THREAD_ONE_SPACE) + n + Text(LINE_NUMBER) + k + "/" +
                     total + Text(LINE_ITEM_DONE));
}

bool CollectionEngine::append_package_row(Job& job, const Text& row, const ItemRow& item_row,
                                          PackageFormat format, bool whole) {
    bool journal_failed = false;
    {
        std::unique_lock lock(job.job_lock);
        if (!job.pass_gate(lock)) return false;
        // The journal takes the row in the same step, so it holds the rows of the package
        // text in the same order; a row it cannot take still goes into the package, and the
        // first such row is reported at once: from then on a kill would lose rows. A row
        // without all its pictures stays out: after a kill its item is simply collected again,
        // where a recovered copy would pass for whole.
        if (whole && job.journal &&
            !job.journal->append(JournalRow{format, item_row.entry, row}) &&
            job.journal_complete) {
            job.journal_complete = false;
            journal_failed = true;
        }
        job.state.package_text += row;
        ++job.state.success_count;
        job.written_rows.push_back(item_row.row_id);
        job.written_ids.insert(item_row.entry.id);
        if (!whole) job.unfinished_ids.insert(item_row.entry.id);
        job.changed.notify_all();
    }
    if (job.journal) job.journal->sync();
    if (journal_failed) {
        log_line(time_text() + Text(LINE_JOURNAL_WRITE_FAILED) + text_from_path(job.journal->file()) +
                 "\r\n");
    }
    return true;
}

void CollectionEngine::finish_job(Job& job, int worker_number, int item_number) {
    Text package_text;
    CompletionSummary summary;
    std::vector<RowId> written_rows;
    {
        std::lock_guard lock(job.job_lock);
        package_text = std::move(job.state.package_text);
        job.state.package_text.clear();
        written_rows = job.written_rows;
        summary = summary_locked(job);
    }

    run_end_passes(package_text);

    log_line(time_text() + Text(LINE_THREAD_TWO_SPACES) + std::to_string(worker_number) +
             Text(LINE_NUMBER) + std::to_string(item_number) + "/" +
             std::to_string(summary.total_count) + Text(LINE_JOB_DONE) +
             std::to_string(summary.success_count) + Text(LINE_FAILURES) +
             std::to_string(summary.failure_count) + Text(LINE_WRITING));

    end_with_package(job, std::move(package_text), summary, written_rows);
}

CompletionSummary CollectionEngine::summary_locked(Job& job) {
    job.state.failure_count = job.state.total_count - job.state.success_count -
                              static_cast<int>(job.state.skipped_items.size());
    CompletionSummary summary;
    summary.total_count = job.state.total_count;
    summary.success_count = job.state.success_count;
    summary.failure_count = job.state.failure_count;
    summary.package_folder = job.target.package_folder;
    summary.csv_path = job.target.csv_path;
    summary.failed_pictures = job.state.picture_failure_count;
    summary.rule_hits = job.state.rule_hit_count;
    summary.left_out_pictures = job.state.left_out_picture_count;

    std::set<int> accounted_numbers;
    // Workers finish in any order; the summary lists items in list order.
    auto in_list_order = [&](auto numbered, auto& out) {
        std::sort(numbered.begin(), numbered.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [number, item] : numbered) {
            accounted_numbers.insert(number);
            out.push_back(std::move(item));
        }
    };
    in_list_order(job.state.failed_items, summary.failed_items);
    in_list_order(job.state.skipped_items, summary.skipped_items);
    in_list_order(job.state.unfinished_items, summary.unfinished_items);
    const std::set<RowId> written(job.written_rows.begin(), job.written_rows.end());
    for (std::size_t k = 0; k < job.rows.size(); ++k) {
        if (written.count(job.rows[k].row_id) != 0) continue;
        // Failed or skipped: accounted for already.
        if (accounted_numbers.count(static_cast<int>(k) + 1) != 0) continue;
        summary.not_reached_items.push_back(job.rows[k].entry);
    }
    return summary;
}

void CollectionEngine::run_end_passes(Text& package_text) {
    const LiveOptions options = setup_.options.snapshot();
    const PassContext pass{setup_.clock, [this](const Text& line) { log_line(line); }};
    if (options.remove_promotion_tables && contains_text(package_text, "TABLE", true)) {
        setup_.stages.strip_promotion_tables(package_text, pass);
    }
    if (options.link_handling != LinkHandling::keep && contains_text(package_text, "href", true)) {
        setup_.stages.apply_link_handling(package_text, options.link_handling,
                                          quoted_field_content(options.replacement_link, false),
                                          pass);
    }
}

void CollectionEngine::end_with_package(Job& job, Text package_text,
                                        const CompletionSummary& summary,
                                        const std::vector<RowId>& written_rows) {
    JobHost& host = setup_.host;
    const Text& csv_path = job.target.csv_path;
    // The format is read again for the header; an append keeps the package's own.
    const PackageFormat format =
        job.append_format.value_or(setup_.options.saved().package_format);
    if (package_text.empty()) {
        end_without_package(job, summary);
        return;
    }
    std::set<Text> written_ids;
    std::set<Text> unfinished_ids;
    {
        std::lock_guard lock(job.job_lock);
        written_ids = job.written_ids;
        unfinished_ids = job.unfinished_ids;
    }
    Text file_text = package_file_text(package_text, format);
    bool can_write = true;
    if (job.append_format) {
        // The package as it is now: the new rows go after its own, in one atomic write; a row
        // made again takes the place of the one that lacked pictures.
        std::error_code ec;
        if (fs::exists(path_from_text(csv_path), ec)) {
            const std::optional<std::string> existing = read_whole_file(path_from_text(csv_path));
            can_write = existing && package_format_of(*existing) == format;
            if (can_write) {
                file_text = appended_package_file_text(
                    package_file_text_without(*existing, format, written_ids), package_text,
                    format);
            }
        }
    }
    hold_point("package-read");

    // The notes name the unfinished rows before the package holds them, so that no kill
    // between the two writes leaves such a row passing for whole; a row made whole leaves the
    // list only once the package holds it.
    const fs::path csv_file = path_from_text(csv_path);
    const PackageNotes before = job.append_format ? job.notes : PackageNotes{};
    PackageNotes pending = before;
    pending.unfinished.insert(unfinished_ids.begin(), unfinished_ids.end());
    PackageNotes after = pending;
    for (const Text& id : written_ids) {
        if (unfinished_ids.count(id) == 0) after.unfinished.erase(id);
    }
    if (can_write && pending != read_package_notes(csv_file) &&
        !write_package_notes(csv_file, pending)) {
        // Rows the notes cannot name would pass for whole: nothing is written here.
        can_write = false;
    }

    if (can_write && write_package_file(csv_file, file_text)) {
        if (after != pending) write_package_notes(csv_file, after);
        job.package_lock.release();
        // The rows are safe in the package: the journal has done its work.
        if (job.journal) job.journal->discard();
        delete_journal_files(job.carried_files);
        job.carried_locks.clear();
        log_line(time_text() + Text(LINE_FILE_WRITTEN));
        log_line(time_text() + Text(LINE_PACKAGE_PLACE) + csv_path + "\r\n");
        host.set_save_path_text(Text(SAVE_PATH_HINT));
        // The marks are the list's selection; the rows this job appended are removed even if a
        // worker had not marked its row yet when a stop came.
        std::vector<RowId> doomed = setup_.items.selected_rows();
        doomed.insert(doomed.end(), written_rows.begin(), written_rows.end());
        setup_.items.remove_rows(doomed);
        host.show_count(setup_.items.size());
        host.show_summary(summary);
    } else {
        // Nothing is lost: the rows stay in the list and the package stays in memory until
        // it is written elsewhere.
        log_line(time_text() + Text(LINE_FILE_FAILED) + csv_path + "\r\n");
        auto unsaved = std::make_shared<UnsavedPackage>();
        unsaved->file_text = std::move(file_text);
        unsaved->written_rows = written_rows;
        unsaved->summary = summary;
        if (job.journal) {
            unsaved->journal_files.push_back(job.journal->file());
            unsaved->journal = job.journal;
        }
        unsaved->journal_files.insert(unsaved->journal_files.end(), job.carried_files.begin(),
                                      job.carried_files.end());
        unsaved->carried_locks = std::move(job.carried_locks);
        unsaved->package_lock = std::move(job.package_lock);
        unsaved->notes = after;
        {
            std::lock_guard lock(job.job_lock);
            // Rows without all their pictures were never journalled.
            unsaved->journal_complete =
                job.journal != nullptr && job.journal_complete && unfinished_ids.empty();
        }
        {
            std::lock_guard lock(engine_mutex_);
            unsaved_ = std::move(unsaved);
        }
        host.show_message(Text(MESSAGE_FILE_FAILED) + csv_path, Text(CAPTION_NOTICE));
    }
    host.set_controls(JobControls::idle());
    mark_ended(job);
}

void CollectionEngine::end_without_package(Job& job, const CompletionSummary& summary) {
    // Nothing was collected: a header-only file is no package, and a package an append went
    // to stays as it was. The picture folder goes when it is empty and no package uses it.
    if (job.journal) job.journal->discard();
    delete_journal_files(job.carried_files);
    job.carried_locks.clear();
    std::error_code ec;
    if (!fs::exists(path_from_text(job.target.csv_path), ec))
        fs::remove(path_from_text(job.target.package_folder + job.target.base_name), ec);
    job.package_lock.release();
    log_line(time_text() + Text(LINE_NOTHING_COLLECTED));
    setup_.host.show_count(setup_.items.size());
    setup_.host.show_summary(summary);
    setup_.host.set_controls(JobControls::idle());
    mark_ended(job);
}

void CollectionEngine::mark_ended(Job& job) {
    std::lock_guard lock(job.job_lock);
    job.phase = JobPhase::ended;
    job.changed.notify_all();
}

void CollectionEngine::stop_job() {
    auto job = current_job();
    if (!job) return;
    {
        std::lock_guard lock(job->job_lock);
        if (job->phase != JobPhase::running) return;
    }
    setup_.host.ask_stop_question(
        StopQuestion{job->ticket, Text(STOP_QUESTION_CAPTION), Text(STOP_QUESTION_TEXT)});
}

bool CollectionEngine::answer_stop(std::uint64_t job_ticket, StopAnswer answer) {
    if (answer == StopAnswer::cancel) return false;
    auto job = current_job();
    if (!job || job->ticket != job_ticket) return false;

    Text package_text;
    CompletionSummary summary;
    std::vector<RowId> written_rows;
    {
        std::lock_guard lock(job->job_lock);
        // The job may have ended by itself while the question was open: its package is
        // written already and must not be written again.
        if (job->phase != JobPhase::running) return false;
        job->phase = JobPhase::ending;
        job->halt_locked();
        package_text = std::move(job->state.package_text);
        job->state.package_text.clear();
        written_rows = job->written_rows;
        summary = summary_locked(*job);
    }
    job->cancel.cancel();

    if (answer == StopAnswer::no) {
        // "直接中止" gives up this job's rows; rows carried from an interrupted job were not
        // this job's to give up, so a journal holding them stays.
        if (job->journal) {
            if (job->carries_rows) {
                job->journal->close();
            } else {
                job->journal->discard();
            }
        }
        job->package_lock.release();
        setup_.host.set_controls(JobControls::idle());
        mark_ended(*job);
        return true;
    }

    const LiveOptions options = setup_.options.snapshot();
    if (options.link_handling != LinkHandling::keep && contains_text(package_text, "href")) {
        const PassContext pass{setup_.clock, [this](const Text& line) { log_line(line); }};
        setup_.stages.apply_link_handling(package_text, options.link_handling,
                                          quoted_field_content(options.replacement_link, false),
                                          pass);
    }
    end_with_package(*job, std::move(package_text), summary, written_rows);
    return true;
}

void CollectionEngine::toggle_pause() {
    bool pause;
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(engine_mutex_);
        pause_caption_continue_ = !pause_caption_continue_;
        pause = pause_caption_continue_;
        job = current_;
    }
    if (job) {
        std::lock_guard lock(job->job_lock);
        if (job->phase == JobPhase::running) {
            job->paused = pause;
            job->changed.notify_all();
        }
    }
    setup_.host.set_pause_caption(Text(pause ? CAPTION_CONTINUE : CAPTION_PAUSE));
}

bool CollectionEngine::has_unsaved_package() const {
    std::lock_guard lock(engine_mutex_);
    return unsaved_ != nullptr;
}

std::optional<CollectionEngine::UnsavedState> CollectionEngine::unsaved_state() const {
    std::lock_guard lock(engine_mutex_);
    if (!unsaved_) return std::nullopt;
    UnsavedState state;
    state.rows = unsaved_->summary.success_count;
    if (unsaved_->journal) state.journal = unsaved_->journal->file();
    state.journal_complete = unsaved_->journal_complete;
    return state;
}

bool CollectionEngine::write_unsaved_package(const Text& csv_path) {
    std::shared_ptr<UnsavedPackage> unsaved;
    {
        std::lock_guard lock(engine_mutex_);
        unsaved = unsaved_;
    }
    if (!unsaved) return false;
    JobHost& host = setup_.host;
    if (!write_package_notes(path_from_text(csv_path), unsaved->notes) ||
        !write_package_file(path_from_text(csv_path), unsaved->file_text)) {
        log_line(time_text() + Text(LINE_FILE_FAILED) + csv_path + "\r\n");
        host.show_message(Text(MESSAGE_FILE_FAILED) + csv_path, Text(CAPTION_NOTICE));
        return false;
    }
    {
        std::lock_guard lock(engine_mutex_);
        if (unsaved_ == unsaved) unsaved_.reset();
    }
    if (unsaved->journal) unsaved->journal->discard();
    delete_journal_files(unsaved->journal_files);
    log_line(time_text() + Text(LINE_FILE_WRITTEN));
    log_line(time_text() + Text(LINE_PACKAGE_PLACE) + csv_path + "\r\n");
    setup_.items.remove_rows(unsaved->written_rows);
    host.show_count(setup_.items.size());
    CompletionSummary summary = unsaved->summary;
    summary.package_folder = save_target_of(csv_path).package_folder;
    summary.csv_path = csv_path;
    host.show_summary(summary);
    return true;
}

JobProgress CollectionEngine::progress() const {
    auto job = current_job();
    if (!job) return {};
    std::lock_guard lock(job->job_lock);
    JobProgress p = job->progress_locked();
    return p;
}

bool CollectionEngine::wait_until(const std::function<bool(const JobProgress&)>& condition,
                                  std::chrono::milliseconds timeout) const {
    auto job = current_job();
    if (!job) return condition(JobProgress{});
    std::unique_lock lock(job->job_lock);
    return job->changed.wait_for(lock, timeout, [&] { return condition(job->progress_locked()); });
}

bool CollectionEngine::wait_until_idle(std::chrono::milliseconds timeout) const {
    return wait_until([](const JobProgress& p) { return !p.running; }, timeout);
}

}  // namespace shelf
