#pragma once

// Front-end stand-ins for the builder's tests: a job host that records the progress lines and
// the count label, and a listing host that answers the range question from a script.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_host.h"
#include "listing/listing_host.h"
#include "text/gbk_text.h"

namespace shelf::listing_testing {

class RecordingJobHost : public JobHost {
public:
    void append_log(const Text& line) override { lines.push_back(line); }
    void show_count(std::size_t rows) override { counts.push_back(rows); }
    void set_controls(const JobControls&) override {}
    void set_pause_caption(const Text&) override {}
    Text save_path_text() override { return {}; }
    void set_save_path_text(const Text&) override {}
    void show_message(const Text&, const Text&) override {}
    void show_summary(const CompletionSummary&) override {}
    void ask_stop_question(const StopQuestion&) override {}

    std::vector<Text> lines;
    std::vector<std::size_t> counts;
};

class ScriptedListingHost : public ListingHost {
public:
    void let_events_run() override {
        ++pumps;
        if (on_events) on_events();
    }
    std::optional<PageRange> choose_page_range(const PageRange& full) override {
        asked.push_back(full);
        return answer ? answer(full) : std::nullopt;
    }

    int pumps = 0;
    std::function<void()> on_events;
    std::function<std::optional<PageRange>(PageRange)> answer;
    std::vector<PageRange> asked;
};

}  // namespace shelf::listing_testing
