#pragma once

// Stand-ins for a collection job's surroundings: a host that records what the engine shows,
// stages that fill records from a table, gates that hold an item until the test lets it go,
// and a plain RFC 4180 reader for the package files.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/collection_engine.h"
#include "engine/item_stages.h"
#include "engine/job_host.h"
#include "tests/support/csv_reader.h"

namespace shelf::testing {

inline constexpr std::chrono::seconds WAIT_LIMIT{60};

/// Records every call; thread-safe. The stop question is kept for the test to answer.
class RecordingHost : public JobHost {
public:
    void append_log(const Text& line) override;
    void show_count(std::size_t rows) override;
    void set_controls(const JobControls& controls) override;
    void set_pause_caption(const Text& caption) override;
    Text save_path_text() override;
    void set_save_path_text(const Text& text) override;
    void show_message(const Text& text, const Text& caption) override;
    void show_summary(const CompletionSummary& summary) override;
    void ask_stop_question(const StopQuestion& question) override;

    std::vector<Text> log() const;
    std::vector<std::size_t> counts() const;
    std::vector<JobControls> controls() const;
    std::vector<Text> pause_captions() const;
    std::vector<std::pair<Text, Text>> messages() const;
    std::vector<CompletionSummary> summaries() const;
    std::vector<StopQuestion> questions() const;
    Text box() const;
    void set_box(const Text& text);
    /// Number of log lines containing `piece`.
    int count_lines_with(std::string_view piece) const;
    /// Waits until `condition` holds on the log.
    bool wait_for_log(const std::function<bool(const std::vector<Text>&)>& condition);
    /// Waits until the "下载完成" line of item `item_number` (of `total`) is in the log.
    bool wait_for_item_done(int item_number, int total);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Text> log_;
    std::vector<std::size_t> counts_;
    std::vector<JobControls> controls_;
    std::vector<Text> pause_captions_;
    Text box_;
    bool box_set_ = false;
    std::vector<std::pair<Text, Text>> messages_;
    std::vector<CompletionSummary> summaries_;
    std::vector<StopQuestion> questions_;
};

/// A latch a stage waits on; a stop (through the cancellation token) also lets it go.
class Gate {
public:
    void open();
    /// Waits until the gate is open or the job is halted; true when it was opened.
    bool pass(StageContext& context);
    /// Number of stages waiting at the gate right now.
    int waiting() const;
    bool wait_for_waiting(int count);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

/// One call of a stage, as the stand-ins record it.
struct StageCall {
    int worker_number = 0;
    int item_number = 0;
    Text item_id;
    Text credential_key;
    std::string stage;
    LiveOptions options;
};

/// Stand-in stages: `acquire_basics` copies the record of the item's id from the table (no
/// entry: the item fails, as one whose source could not be fetched); every stage records its
/// call. An item whose id has a gate waits at it in `acquire_basics`.
class ScriptedStages : public JobStages {
public:
    std::map<Text, ItemRecord> records;
    std::map<Text, Gate*> gates;
    /// Items the copy-rule stage leaves out: id → the rule.
    std::map<Text, Text> skip_rules;
    /// Runs at the start of every item's `acquire_basics`, before its gate.
    std::function<void(StageContext&)> before_item;

    std::unique_ptr<ItemStages> make_item_stages(int worker_number) override;
    void strip_promotion_tables(Text& package_text, const PassContext& context) override;
    void apply_link_handling(Text& package_text, LinkHandling handling,
                             const Text& replacement_link, const PassContext& context) override;

    std::vector<StageCall> calls() const;
    std::vector<std::string> passes() const;
    void record(StageCall call);

private:
    mutable std::mutex mutex_;
    std::vector<StageCall> calls_;
    std::vector<std::string> passes_;
};

/// A list of `count` rows named item1, item2, ... with ids 1001, 1002, ...
std::vector<ItemEntry> numbered_entries(int count);

}  // namespace shelf::testing
