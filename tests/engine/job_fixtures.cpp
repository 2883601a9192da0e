/*
 * Test doubles for the collection engine. RecordingHost stores every host call in its own vector
 * under one mutex, and append_log also signals the condition variable that wait_for_log and
 * wait_for_item_done block on for up to WAIT_LIMIT. Gate holds a stage until open() is called or
 * the job's cancel token fires, and counts its waiters so a test can wait for them to arrive.
 * ScriptedStages gives each worker a ScriptedItemStages that logs every stage call back into it
 * and takes records, gates and skip rules from its public tables.
 */
#include "tests/engine/job_fixtures.h"

#include "engine/job_texts.h"

namespace shelf::testing {

// --- RecordingHost ---------------------------------------------------------------------------

void RecordingHost::append_log(const Text& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    // Only log appends notify, so wait_for_log wakes on new lines and never on the other recorded
    // calls.
    changed_.notify_all();
}

void RecordingHost::show_count(std::size_t rows) {
    std::lock_guard lock(mutex_);
    counts_.push_back(rows);
}

void RecordingHost::set_controls(const JobControls& controls) {
    std::lock_guard lock(mutex_);
    controls_.push_back(controls);
}

void RecordingHost::set_pause_caption(const Text& caption) {
    std::lock_guard lock(mutex_);
    pause_captions_.push_back(caption);
}

Text RecordingHost::save_path_text() {
    std::lock_guard lock(mutex_);
    // Until set_box has run, the box reads as the hint text, as an untouched save-path field
    // would.
    return box_set_ ? box_ : Text(job_texts::SAVE_PATH_HINT);
}

// Goes through set_box so that an engine write also marks the box as set.
void RecordingHost::set_save_path_text(const Text& text) { set_box(text); }

void RecordingHost::show_message(const Text& text, const Text& caption) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text, caption);
}

void RecordingHost::show_summary(const CompletionSummary& summary) {
    std::lock_guard lock(mutex_);
    summaries_.push_back(summary);
}

void RecordingHost::ask_stop_question(const StopQuestion& question) {
    std::lock_guard lock(mutex_);
    questions_.push_back(question);
}

std::vector<Text> RecordingHost::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}
std::vector<std::size_t> RecordingHost::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}
std::vector<JobControls> RecordingHost::controls() const {
    std::lock_guard lock(mutex_);
    return controls_;
}
std::vector<Text> RecordingHost::pause_captions() const {
    std::lock_guard lock(mutex_);
    return pause_captions_;
}
std::vector<std::pair<Text, Text>> RecordingHost::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}
std::vector<CompletionSummary> RecordingHost::summaries() const {
    std::lock_guard lock(mutex_);
    return summaries_;
}
std::vector<StopQuestion> RecordingHost::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}
Text RecordingHost::box() const {
    std::lock_guard lock(mutex_);
    return box_set_ ? box_ : Text(job_texts::SAVE_PATH_HINT);
}
void RecordingHost::set_box(const Text& text) {
    std::lock_guard lock(mutex_);
    box_ = text;
    box_set_ = true;
}

// Counts matching lines, not matches: a line holding piece twice adds one.
int RecordingHost::count_lines_with(std::string_view piece) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Text& line : log_) n += line.find(piece) != Text::npos ? 1 : 0;
    return n;
}

bool RecordingHost::wait_for_log(const std::function<bool(const std::vector<Text>&)>& condition) {
    std::unique_lock lock(mutex_);
    // The condition runs under mutex_, so it must not call this host's locking accessors. Returns
    // false if WAIT_LIMIT passes first.
    return changed_.wait_for(lock, WAIT_LIMIT, [&] { return condition(log_); });
}

bool RecordingHost::wait_for_item_done(int item_number, int total) {
    // For item 2 of 3 the tail is LINE_NUMBER + "2/3" + LINE_ITEM_DONE.
    const Text tail = Text(job_texts::LINE_NUMBER) + std::to_string(item_number) + "/" +
                      std::to_string(total) + Text(job_texts::LINE_ITEM_DONE);
    return wait_for_log([&](const std::vector<Text>& log) {
        for (const Text& line : log) {
            // A line that ends with the tail but also holds LINE_JOB_DONE does not count as the
            // item's done line.
            if (line.ends_with(tail) && line.find(job_texts::LINE_JOB_DONE) == Text::npos) {
                return true;
            }
        }
        return false;
    });
}

// --- Gate ------------------------------------------------------------------------------------

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::pass(StageContext& context) {
    // A stop wakes the waiters. The callback takes mutex_ before notifying, so the wake cannot
    // fall between a waiter's predicate check and its sleep.
    auto wake = context.cancel_token().on_cancel([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Announces each arrival so wait_for_waiting sees the count rise. The notify after the
    // decrement does the same for departures.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || context.cancel_token().cancelled(); });
    --waiting_;
    changed_.notify_all();
    // False only when a cancellation released the wait; if the gate was also opened, it reports
    // true.
    return open_;
}

int Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool Gate::wait_for_waiting(int count) {
    std::unique_lock lock(mutex_);
    // Waits for an exact count, so it returns false on timeout if more or fewer stages are
    // waiting.
    return changed_.wait_for(lock, WAIT_LIMIT, [&] { return waiting_ == count; });
}

// --- ScriptedStages --------------------------------------------------------------------------

namespace {

class ScriptedItemStages : public ItemStages {
public:
    explicit ScriptedItemStages(ScriptedStages& owner) : owner_(owner) {}

    void acquire_basics(StageContext& context, ItemWork& work) override {
        note(context, work, "basics");
        // The hook and the gate run before any record is copied, so a stage is logged as "basics"
        // even when it is then halted.
        if (owner_.before_item) owner_.before_item(context);
        if (auto gate = owner_.gates.find(work.record.item_id); gate != owner_.gates.end()) {
            // A halted item returns without its record copied.
            if (!gate->second->pass(context)) return;
        }
        // An id with no entry leaves work.record as the engine filled it.
        if (auto it = owner_.records.find(work.record.item_id); it != owner_.records.end()) {
            work.record = it->second;
        }
    }
    void apply_copy_rules(StageContext& context, ItemWork& work) override {
        note(context, work, "copy_rules");
        // Only ids listed in skip_rules get a skipped_rule. The others keep whatever the engine
        // set.
        if (auto it = owner_.skip_rules.find(work.record.item_id); it != owner_.skip_rules.end())
            work.skipped_rule = it->second;
    }
    void acquire_description(StageContext& context, ItemWork& work) override {
        note(context, work, "description");
    }
    void localize_description_pictures(StageContext& context, ItemWork& work) override {
        note(context, work, "description_pictures");
    }
    void download_main_pictures(StageContext& context, ItemWork& work) override {
        note(context, work, "main_pictures");
    }
    void download_sales_value_pictures(StageContext& context, ItemWork& work) override {
        note(context, work, "sales_value_pictures");
    }
    void map_sales_properties(StageContext& context, ItemWork& work) override {
        note(context, work, "sales_properties");
    }

private:
    // Captures the worker and item numbers, the credential key and the options at the moment of
    // the call.
    void note(StageContext& context, const ItemWork& work, std::string stage) {
        owner_.record(StageCall{context.worker_number(), context.item_number(), work.record.item_id,
                                context.credential().key, std::move(stage), context.options()});
    }
    ScriptedStages& owner_;
};

}  // namespace

// The worker number is ignored. Every worker's stages share this object's tables, which are read
// without mutex_, so fill them before a job starts.
std::unique_ptr<ItemStages> ScriptedStages::make_item_stages(int) {
    return std::make_unique<ScriptedItemStages>(*this);
}

// Only the pass name is recorded; the package text is not changed.
void ScriptedStages::strip_promotion_tables(Text&, const PassContext&) {
    std::lock_guard lock(mutex_);
    passes_.push_back("strip_promotion_tables");
}

void ScriptedStages::apply_link_handling(Text&, LinkHandling handling, const Text& link,
                                         const PassContext&) {
    std::lock_guard lock(mutex_);
    // Records the handling as its integer value, followed by the replacement link.
    passes_.push_back("apply_link_handling " + std::to_string(static_cast<int>(handling)) + " " +
                      link);
}

std::vector<StageCall> ScriptedStages::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> ScriptedStages::passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
}

void ScriptedStages::record(StageCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}


std::vector<ItemEntry> numbered_entries(int count) {
    std::vector<ItemEntry> entries;
    for (int i = 1; i <= count; ++i) {
        entries.push_back(ItemEntry{"item" + std::to_string(i), "9.90",
                                    "http://item.example/" + std::to_string(1000 + i),
                                    std::to_string(1000 + i)});
    }
    return entries;
}

}  // namespace shelf::testing
