#pragma once

// Support of the fault drills: a simulated marketplace (with the maker service) whose world
// holds a few generated items and the hand-written items a drill needs, and one real
// collection job over every item of that world, with what a drill checks afterwards.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/collection_engine.h"
#include "maker/credential.h"
#include "maker/maker_service.h"
#include "net/network_settings.h"
#include "services/market_sim/sim_harness.h"
#include "tests/engine_stages/item_stage_support.h"

namespace shelf::testing {

namespace fs = std::filesystem;

/// A job that has not ended by then counts as hung.
inline constexpr auto JOB_BOUND = std::chrono::seconds(90);
/// The request deadline of the drills: short, so that hanging requests cost a second each.
inline constexpr int DRILL_TIMEOUT_SECONDS = 1;

/// A hand-written market item of the dress category (UTF-8 fields of the simulator's
/// fixtures): two main pictures, a description with two pictures, no SKUs.
nlohmann::json fixture_item(std::int64_t id, const std::string& title,
                            std::int64_t category = 50010850);

/// Everything a drill looks at after a job.
struct JobRun {
    bool ended = false;  ///< the job finished or stopped within JOB_BOUND
    std::vector<CompletionSummary> summaries;
    std::vector<Text> log;
    std::vector<Text> messages;
    fs::path csv_path;             ///< where the package was written (or rescued to)
    std::string csv;               ///< its bytes; empty when there is none
    bool csv_well_formed = false;  ///< header and every row of the 5.X dialect, RFC 4180
    std::vector<std::vector<std::string>> rows;  ///< item rows (after the header lines)
    std::set<std::string> row_ids;               ///< num_id of every item row
    std::set<std::string> left_ids;              ///< ids still in the list after the job
    bool unsaved = false;                        ///< the engine kept a package it could not write

    /// The row of one item (empty when there is none).
    std::vector<std::string> row_of(const std::string& id) const;
};

struct JobHooks {
    /// Called with every log line, on the thread that logs it.
    std::function<void(const Text&)> on_log;
    /// Called once the job has ended; returns the path of a package written elsewhere
    /// (a rescue of an unsaved package), or an empty path to read the job's own.
    std::function<fs::path(CollectionEngine&)> after;
    /// Home of the category cache; empty for the options folder.
    fs::path cache_folder;
    /// The desktop; empty for <folder>/desktop.
    fs::path desktop;
    int request_timeout_seconds = DRILL_TIMEOUT_SECONDS;
    /// Called from the test thread once the job has started (for example to stop it).
    std::function<void(CollectionEngine&)> while_running;
};

class FaultWorld {
public:
    /// Starts the simulator with `generated` items and `fixtures` (and none of the built-in
    /// fixtures), `tweak` applied to its settings, and the maker service. Null with `error`
    /// set when something does not start.
    static std::unique_ptr<FaultWorld> start(const fs::path& folder, int generated,
                                             const std::vector<nlohmann::json>& fixtures,
                                             const std::function<void(sim::SimConfig&)>& tweak,
                                             std::string& error);
    ~FaultWorld();

    /// One job over every item of the world, default options, 5.X.
    JobRun run_job(const JobHooks& hooks = {});

    const nlohmann::json& manifest() const { return manifest_; }
    std::set<std::string> all_ids() const;
    /// Ids the world's manifest expects to fail whatever the faults.
    std::set<std::string> ids_failing_anyway() const;
    fs::path folder() const { return folder_; }
    fs::path options_folder() const { return folder_ / "options"; }
    /// The maker service's data folder (catalogue files and .raw replies, read per request).
    fs::path maker_data_folder() const { return folder_ / "options" / "maker" / "data"; }
    sim::SimHarness& harness() { return *harness_; }

private:
    FaultWorld() = default;

    fs::path folder_;
    std::unique_ptr<sim::SimHarness> harness_;
    NetworkSettings settings_;
    std::unique_ptr<MakerService> maker_;
    CredentialPool pool_;
    nlohmann::json manifest_;
};

/// Lines of `log` that hold `piece` (UTF-8, compared in GBK).
int count_lines_with(const std::vector<Text>& log, const std::string& piece_utf8);
/// Lines of `log` that hold the GBK `piece`.
int count_lines_with_bytes(const std::vector<Text>& log, std::string_view piece);

/// Reads the package with Python's csv module, decoding GBK strictly; empty when it reads
/// and every item row has the 5.X field count, otherwise what went wrong. Empty as well when
/// Python is not there.
std::string python_csv_problem(const fs::path& csv);

/// Every regular file under `folder`, recursively.
std::vector<fs::path> files_under(const fs::path& folder);

}  // namespace shelf::testing
