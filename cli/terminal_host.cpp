/*
 * Serves the collection job's host calls on a terminal. Log lines go to the console's progress
 * line, and messages are said on the console and also kept. The summary, the stop question and the
 * save path are stored under a mutex for the main thread to read. The page range comes from
 * --pages instead of a question to the user, and the window-only calls do nothing.
 */
#include "cli/terminal_host.h"

#include "cli/messages.h"
#include "engine/job_texts.h"
#include "listing/page_range.h"

namespace shelf::cli {

// The save path starts out as the job's hint text.
TerminalHost::TerminalHost(Console& console, std::optional<PageChoice> pages)
    : console_(console), pages_(std::move(pages)), save_path_(job_texts::SAVE_PATH_HINT) {}

void TerminalHost::append_log(const Text& line) {
    // The per-item end line; the job's own end line goes on with "成功：" and does not match.
    if (ends_with_text(line, job_texts::LINE_ITEM_DONE)) ++items_done_;
    // Every line reaches the console, whether it is counted or not.
    console_.progress(line);
}

// The row count is only recorded; nothing is shown for it.
void TerminalHost::show_count(std::size_t rows) { shown_count_ = rows; }

// A terminal has no buttons, so the controls and the pause caption are ignored.
void TerminalHost::set_controls(const JobControls&) {}

void TerminalHost::set_pause_caption(const Text&) {}

Text TerminalHost::save_path_text() {
    std::lock_guard lock(mutex_);
    return save_path_;
}

void TerminalHost::set_save_path_text(const Text& text) {
    std::lock_guard lock(mutex_);
    save_path_ = text;
}

void TerminalHost::show_message(const Text& text, const Text& caption) {
    {
        std::lock_guard lock(mutex_);
        // The message is stored under the lock, and the lock is released before the console write,
        // so readers are not held up while the line is printed.
        messages_.push_back(text);
    }
    console_.say(trf("{}: {}", {display_text(caption), display_text(text)}));
}

void TerminalHost::show_summary(const CompletionSummary& summary) {
    std::lock_guard lock(mutex_);
    summary_ = summary;
}

void TerminalHost::ask_stop_question(const StopQuestion& question) {
    std::lock_guard lock(mutex_);
    // A newer question replaces any question not yet taken.
    stop_question_ = question;
}

std::optional<PageRange> TerminalHost::choose_page_range(const PageRange& full) {
    range_asked_ = true;
    const std::string pages = std::to_string(full.last_page);
    // Without --pages, the range is declined and the console says how to choose one; the caller
    // gets no range.
    if (!pages_) {
        range_declined_ = true;
        console_.say(
            trf("the listing has {} pages, more than {}: choose the pages to walk with --pages "
                "FIRST-LAST (at most {} pages, FIRST below {})",
                {pages, std::to_string(PAGE_RANGE_LIMIT), std::to_string(PAGE_RANGE_LIMIT + 1),
                 pages}));
        return std::nullopt;
    }
    PageRange range = full;
    // The entry is applied to a copy of the full range; only an accepted verdict returns that
    // copy.
    const PageRangeVerdict verdict = apply_page_range_entry(range, pages_->first, pages_->last);
    if (verdict != PageRangeVerdict::accepted) {
        range_declined_ = true;
        console_.say(trf(
            "--pages {}-{}: {} (the listing has {} pages)",
            {pages_->first, pages_->last, display_text(page_range_error_text(verdict)), pages}));
        return std::nullopt;
    }
    return range;
}

std::optional<StopQuestion> TerminalHost::take_stop_question() {
    std::lock_guard lock(mutex_);
    // Moving the question out and resetting it hands each question out only once.
    std::optional<StopQuestion> question = std::move(stop_question_);
    stop_question_.reset();
    return question;
}

std::optional<CompletionSummary> TerminalHost::summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

std::vector<Text> TerminalHost::messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can use it while new messages arrive.
    return messages_;
}

}  // namespace shelf::cli
