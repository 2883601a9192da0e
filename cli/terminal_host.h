#pragma once

// The collection engine's and the list builder's front end on a terminal. Nothing here asks
// the user anything: the stop question is kept for the main thread to answer (with 是), and
// the page-range choice comes from the command line.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/console.h"
#include "engine/job_host.h"
#include "listing/listing_host.h"

namespace shelf::cli {

class TerminalHost : public JobHost, public ListingHost {
public:
    /// `pages`: the range given with --pages, if any.
    TerminalHost(Console& console, std::optional<PageChoice> pages);

    // JobHost
    void append_log(const Text& line) override;
    void show_count(std::size_t rows) override;
    void set_controls(const JobControls& controls) override;
    void set_pause_caption(const Text& caption) override;
    Text save_path_text() override;
    void set_save_path_text(const Text& text) override;
    void show_message(const Text& text, const Text& caption) override;
    void show_summary(const CompletionSummary& summary) override;
    void ask_stop_question(const StopQuestion& question) override;

    // ListingHost
    std::optional<PageRange> choose_page_range(const PageRange& full) override;

    /// Items whose "下载完成！" line has been logged (written or failed).
    int items_done() const { return items_done_.load(); }
    /// Rows shown by the count label.
    std::size_t shown_count() const { return shown_count_.load(); }
    /// The stop question asked since the last call, if any.
    std::optional<StopQuestion> take_stop_question();
    /// The completion summary of the last job, once shown.
    std::optional<CompletionSummary> summary() const;
    /// Message boxes shown so far (GBK texts).
    std::vector<Text> messages() const;
    /// The listing asked for a range and none was usable.
    bool range_declined() const { return range_declined_.load(); }
    /// The listing asked for a page range (it had more pages than one walk takes).
    bool range_asked() const { return range_asked_.load(); }

private:
    Console& console_;
    const std::optional<PageChoice> pages_;

    std::atomic<int> items_done_{0};
    std::atomic<std::size_t> shown_count_{0};
    std::atomic<bool> range_declined_{false};
    std::atomic<bool> range_asked_{false};

    mutable std::mutex mutex_;
    Text save_path_;
    std::optional<StopQuestion> stop_question_;
    std::optional<CompletionSummary> summary_;
    std::vector<Text> messages_;
};

}  // namespace shelf::cli
