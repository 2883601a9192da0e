#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <system_error>

#include "cli/cli_app.h"
#include "cli/cli_startup.h"
#include "cli/messages.h"
#include "cli/package_rules.h"
#include "cli/picture_flags.h"
#include "cli/progress_view.h"
#include "cli/rules_preview.h"
#include "cli/save_path.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "config/options_file.h"
#include "engine/collection_engine.h"
#include "engine/job_texts.h"
#include "engine/package_notes.h"
#include "engine/package_replace.h"
#include "engine/stages/market_stages.h"
#include "listing/list_file.h"
#include "maker/maker_service.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

/// `text` as one word of a command line the user can paste into this system's shell.
std::string shell_word(const std::string& text) { return platform::command_line_word(text); }

/// This run's own command line with --recover: it writes the journal's rows into their package
/// and collects again the items that are not in it.
std::string recovery_command(const Session& s) {
    std::string command = "shelfmirror-cli";
    for (const std::string& arg : s.raw_args) {
        if (arg == "--recover" || arg == "--discard-journal") continue;
        command += " " + shell_word(arg);
    }
    return command + " --recover";
}

/// The reason most of the failed items give, with their count.
std::string most_common_reason(const CompletionSummary& summary) {
    if (summary.failed_items.empty()) {
        if (!summary.skipped_items.empty() && summary.not_reached_items.empty())
            return "the copy rules left out every item";
        return summary.not_reached_items.empty() ? "the list held no item to collect"
                                                 : "the job was stopped before any item was done";
    }
    std::map<Text, int> counts;
    for (const FailedItem& item : summary.failed_items) ++counts[item.reason];
    const auto top =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return display_text(top->first) + " (" + std::to_string(top->second) + " of " +
           std::to_string(summary.total_count) + " items)";
}

/// Removes the header-only package that a job which collected nothing left, with its picture
/// folder when that is empty; a package with rows (one an append went to) stays.
void forget_empty_package(const SaveTarget& target) {
    std::error_code ec;
    const fs::path csv = path_from_text(target.csv_path);
    const std::optional<std::string> bytes = read_whole_file(csv);
    const std::optional<PackageFormat> format = bytes ? package_format_of(*bytes) : std::nullopt;
    if (format && bytes->size() == package_header(*format).size()) fs::remove(csv, ec);
    fs::remove(path_from_text(target.package_folder + target.base_name), ec);  // only when empty
}

/// The flags of this run that shape its rows (copy rules, dialect, --mixed-rules), as typed:
/// a command that finishes the package makes its rows the same way.
std::string row_shaping_flags(const Session& s) {
    std::string flags;
    const std::vector<std::string>& args = s.raw_args;
    for (std::size_t k = 0; k < args.size() && args[k] != "--"; ++k) {
        const std::string& arg = args[k];
        const std::size_t eq = arg.find('=');
        const std::string flag = arg.rfind("--", 0) == 0 ? arg.substr(0, eq) : std::string();
        if (flag == "--mixed-rules") {
            flags += " " + flag;
        } else if (flag == "--format" || !rule_flag_key(flag).empty()) {
            if (eq != std::string::npos) {
                flags += " " + flag + " " + shell_word(arg.substr(eq + 1));
            } else if (k + 1 < args.size()) {
                flags += " " + flag + " " + shell_word(args[++k]);
            }
        }
    }
    return flags;
}

/// The items that were not written, or written without all their pictures, as a list file
/// beside the package, and the command that finishes the package with them.
void write_remaining_list(Session& s, const CompletionSummary& summary, const fs::path& package) {
    std::vector<ItemEntry> remaining;
    for (const FailedItem& item : summary.failed_items) remaining.push_back(item.entry);
    remaining.insert(remaining.end(), summary.not_reached_items.begin(),
                     summary.not_reached_items.end());
    remaining.insert(remaining.end(), summary.unfinished_items.begin(),
                     summary.unfinished_items.end());
    fs::path list = package;
    list.replace_extension(".remaining.txt");
    const ItemListFileWrite written = write_item_list_file(list, remaining);
    if (written.status != ListFileStatus::ok) {
        s.console.say(trf("the items not written could not be listed in {}: {}",
                          {shown(list), written.detail}));
        return;
    }
    std::string command = "shelfmirror-cli";
    if (s.args.home) command += " --home " + shell_word(absolute_folder(*s.args.home).string());
    if (s.args.desktop)
        command += " --desktop " + shell_word(absolute_folder(*s.args.desktop).string());
    command += " collect " + shell_word(list.string()) + " --append " +
               shell_word(package.string()) + row_shaping_flags(s);
    std::cout << "remaining: " << shown(list) << "\n"
              << "to finish: " << command << std::endl;
}

/// `file`, or the first of "<stem>_2<ext>", "<stem>_3<ext>", ... that is not there.
fs::path free_file_name(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return file;
    for (int n = 2; n < 1000; ++n) {
        fs::path candidate = file.parent_path() / file.stem();
        candidate += "_" + std::to_string(n);
        candidate += file.extension();
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    return {};
}

/// The job's package could not be written where it was to go: it is written to the first of
/// the package folder, the home folder and the system's temporary folder that takes it. The
/// place, or nullopt when none did; then the journal keeps what it holds and the command that
/// recovers it is shown.
std::optional<Text> write_unsaved_elsewhere(Session& s, CollectionEngine& engine,
                                            const SaveTarget& target, const fs::path& home) {
    const std::optional<CollectionEngine::UnsavedState> state = engine.unsaved_state();
    const fs::path wanted = path_from_text(target.csv_path);
    s.console.say(
        trf("the package could not be written to {}; trying other folders", {shown(wanted)}));
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    for (const fs::path& folder : {wanted.parent_path(), home, temp}) {
        if (folder.empty()) continue;
        const fs::path file = free_file_name(folder / wanted.filename());
        if (file.empty()) continue;
        const Text file_text = text_from_path(file);
        if (path_from_text(file_text) != file) continue;  // not a name the package can carry
        if (engine.write_unsaved_package(file_text)) {
            s.console.say(trf("the package was written to {} instead (its pictures stay in {})",
                              {shown(file), display_text(target.picture_folder())}));
            return file_text;
        }
    }
    s.console.say(
        trf("the package could not be written anywhere: not to {}, {} or {} (is the "
            "disk full?)",
            {shown(wanted.parent_path()), shown(home), shown(temp)}));
    if (state && !state->journal.empty()) {
        s.console.say(state->journal_complete
                          ? trf("the journal {} is kept and holds all {} collected rows",
                                {shown(state->journal), std::to_string(state->rows)})
                          : trf("the journal {} is kept and holds some of the {} collected "
                                "rows; the others will be collected again",
                                {shown(state->journal), std::to_string(state->rows)}));
    } else {
        s.console.say(tr("no journal could be kept either: the items will be collected again"));
    }
    s.console.say(trf("once there is free space again, run: {}", {recovery_command(s)}));
    return std::nullopt;
}

/// A list of items not written that lies beside `package` from an earlier run goes once every
/// item on it is in the package.
void forget_finished_remaining_list(const fs::path& package) {
    fs::path list = package;
    list.replace_extension(".remaining.txt");
    std::error_code ec;
    if (!fs::exists(list, ec)) return;
    const ItemListFileRead read = read_item_list_file(list, true);
    const std::optional<std::string> bytes = read_whole_file(package);
    const std::optional<PackageFormat> format = bytes ? package_format_of(*bytes) : std::nullopt;
    if (read.status != ListFileStatus::ok || !format) return;
    const std::vector<Text> ids = package_item_ids(*bytes, *format);
    const std::set<Text> in_package(ids.begin(), ids.end());
    // A row still waiting for its pictures is in the package but not finished.
    const std::set<Text> unfinished = read_package_notes(package).unfinished;
    for (const ItemEntry& entry : read.content.entries)
        if (in_package.count(entry.id) == 0 || unfinished.count(entry.id) != 0) return;
    fs::remove(list, ec);
}

/// After a recovery into the default folder, the rest of the list goes into the package that
/// was recovered (as an append would), not into a second one with the same items.
void continue_recovered_package(Session& s, TerminalHost& host, CollectionEngine& engine,
                                const ItemList& items, const std::optional<SaveTarget>& chosen,
                                const std::vector<Text>& recovered_into) {
    if (chosen || recovered_into.size() != 1 || items.empty()) return;
    const SaveTarget package = save_target_of(recovered_into.front());
    host.set_save_path_text(package.csv_path);
    engine.set_save_target(package, CollectionEngine::SaveMode::append);
    s.console.say(trf("the rest of the list is added to the recovered package {}",
                      {display_text(package.csv_path)}));
}

}  // namespace

/// The copy rules this run makes rows with: the options file's [RULES] and the rule flags.
CopyRulesText run_rules(const Session& s, const StartupResult& start) {
    return rules_with_flags(read_copy_rules_text(start.options.file), s.args.rule_flags);
}

int collect_entries(Session& s, const StartupResult& start, const OptionsHolder& options,
                    const PlatformPaths& paths, std::vector<ItemEntry> entries,
                    const std::optional<SaveTarget>& chosen,
                    const std::optional<SaveTarget>& replaces, const JournalPlan& plan) {
    const fs::path home = start.options.folder.parent_path();
    ItemList items;
    items.assign(std::move(entries));
    TerminalHost host(s.console, std::nullopt);

    MakerService maker(maker_service_base_of(start.settings));
    MarketStagesSetup stages_setup;
    stages_setup.hosts = start.settings;
    stages_setup.maker = &maker;
    stages_setup.options_folder = start.options.folder;
    stages_setup.private_source_cipher = read_private_source_cipher(start.options.folder);
    MarketJobStages stages(std::move(stages_setup));

    CollectionEngine engine(EngineSetup{
        .host = host,
        .items = items,
        .credentials = start.pool,
        .options = options,
        .stages = stages,
        .paths = paths,
        .clock = system_clock(),
        .mall_item_host = {},  // the installed network settings
    });
    if (chosen) {
        host.set_save_path_text(chosen->csv_path);
        engine.set_save_target(*chosen, s.args.append ? CollectionEngine::SaveMode::append
                                                      : CollectionEngine::SaveMode::new_package);
    }

    bool recovery_failed = false;
    std::vector<Text> recovered_into;
    const int recovered =
        recover_planned(s, engine, items, plan, recovery_failed, recovered_into);
    continue_recovered_package(s, host, engine, items, chosen, recovered_into);
    if (recovered > 0 && items.empty()) {
        // Every item of the list was in the journals: nothing is left to collect.
        std::cout << "recovered: " << recovered << std::endl;
        return recovery_failed ? EXIT_SOME_FAILED : EXIT_ALL_WRITTEN;
    }
    // The rest of the list must not overwrite rows that were not taken into this package.
    if (recovery_failed && plan.same_package) return EXIT_USAGE;

    if (s.console.interactive() && !s.console.log_path().empty())
        s.console.say(trf("progress lines: {}", {shown(s.console.log_path())}));

    s.signals.set_phase(StopPhase::job);
    const auto started_at = SteadyClock::now();
    const StartOutcome outcome = engine.start_job();
    if (outcome == StartOutcome::all_in_package) {
        s.signals.set_phase(StopPhase::writing);
        s.console.say(tr("every item of the list is in the package already: nothing to add"));
        const Text package = engine.save_target().csv_path;
        forget_finished_remaining_list(path_from_text(package));
        std::cout << "written: 0  failed: 0  not reached: 0  pictures failed: 0"
                  << skipped_counter(options.saved().copy_rules, 0) << "\n"
                  << "package: " << display_text(package) << std::endl;
        return EXIT_ALL_WRITTEN;
    }
    if (outcome != StartOutcome::started) {
        s.signals.set_phase(StopPhase::writing);
        return EXIT_USAGE;  // the engine's message box has said why
    }

    bool stopping = false;
    for (;;) {
        const JobProgress progress = engine.progress();
        ProgressSnapshot snapshot;
        snapshot.total = progress.total_count;
        snapshot.succeeded = progress.success_count;
        snapshot.done = host.items_done();
        snapshot.paused = progress.paused;
        snapshot.elapsed_seconds =
            std::chrono::duration<double>(SteadyClock::now() - started_at).count();
        s.console.status(progress_line(snapshot, s.console.width() - 1));

        // Returns the moment the job ends; the bar and Ctrl-C are looked at between waits.
        if (engine.wait_until_idle(200ms)) break;
        if (!stopping && s.signals.requests() > 0) {
            // Ctrl-C answers the stop question with 是: what is finished is written.
            stopping = true;
            s.signals.set_phase(StopPhase::writing);
            s.console.clear_status();
            s.console.say(tr("stopping: writing the items finished so far"));
            engine.stop_job();
            if (std::optional<StopQuestion> question = host.take_stop_question())
                engine.answer_stop(question->job_ticket, StopAnswer::yes);
        }
    }
    s.signals.set_phase(StopPhase::writing);
    s.console.clear_status();

    SaveTarget target = engine.save_target();
    Text written_to = target.csv_path;
    bool elsewhere = false;
    const std::optional<CompletionSummary> ended = host.summary();
    const bool nothing =
        !engine.has_unsaved_package() && ended && ended->success_count == 0 && recovered == 0;
    if (nothing) {
        // A header-only file is no result: it goes (an old package it was to replace stays),
        // and the items stay to be collected.
        forget_empty_package(target);
        written_to.clear();
    } else if (engine.has_unsaved_package()) {
        const std::optional<Text> place = write_unsaved_elsewhere(s, engine, target, home);
        if (!place) return EXIT_SOME_FAILED;
        written_to = *place;
        elsewhere = true;
    } else if (replaces && stopping) {
        // A stopped replacement is no whole package: the old one stays, and the items
        // finished so far stay in the new one under its own name.
        s.console.say(trf("stopped: the package {} is left as it was; the items finished before "
                          "the stop are in {} with their pictures in {}",
                          {display_text(replaces->csv_path), display_text(target.csv_path),
                           display_text(target.picture_folder())}));
    } else if (replaces) {
        std::string error;
        if (!replace_package(target, *replaces, error)) {
            s.console.say(trf("the new package could not take the place of {}: {}",
                              {display_text(replaces->csv_path), error}));
            s.console.say(
                trf("the new package is {} with its pictures in {}",
                    {display_text(target.csv_path), display_text(target.picture_folder())}));
            return EXIT_SOME_FAILED;
        }
        s.console.say(trf("replaced the package {}", {display_text(replaces->csv_path)}));
        target = *replaces;
        written_to = target.csv_path;
    }
    const std::optional<CompletionSummary> summary = host.summary();
    if (!summary) {
        s.console.say(tr("the job ended without a package"));
        return EXIT_SOME_FAILED;
    }
    if (stopping && !written_to.empty()) {
        s.console.say(trf("stopped: the package holds the {} items finished before the stop",
                          {std::to_string(summary->success_count)}));
    }
    for (const FailedItem& item : summary->failed_items) {
        s.console.say(trf("failed: {} (ID {}): {}",
                          {display_text(item.entry.name), display_text(item.entry.id),
                           display_text(item.reason)}));
    }
    for (const SkippedItem& item : summary->skipped_items) {
        s.console.say(trf(
            "skipped by rules: {} (ID {}): {}",
            {display_text(item.entry.name), display_text(item.entry.id), display_text(item.rule)}));
    }
    for (const ItemEntry& item : summary->unfinished_items) {
        s.console.say(trf("written without all its pictures: {} (ID {}); it is collected again "
                          "by the command that finishes the package",
                          {display_text(item.name), display_text(item.id)}));
    }
    if (nothing) s.console.say(trf("nothing was collected: {}", {most_common_reason(*summary)}));
    if (recovered > 0) std::cout << "recovered: " << recovered << "\n";
    const int failed = static_cast<int>(summary->failed_items.size());
    const int not_reached = static_cast<int>(summary->not_reached_items.size());
    std::cout << "written: " << summary->success_count << "  failed: " << failed
              << "  not reached: " << not_reached
              << "  pictures failed: " << summary->failed_pictures
              << skipped_counter(options.saved().copy_rules, summary->skipped_items.size(),
                                 summary->rule_hits)
              << left_out_counter(summary->left_out_pictures) << "\n";
    if (!written_to.empty()) {
        std::cout << "package: " << display_text(written_to) << "\n"
                  << "pictures: " << display_text(target.picture_folder()) << "\n";
    }
    std::cout << std::flush;
    if (!written_to.empty() &&
        !remember_package_rules(path_from_text(written_to), run_rules(s, start))) {
        s.console.say(trf("the copy rules of the package could not be noted beside it in {}",
                          {shown(package_notes_file(path_from_text(written_to)))}));
    }
    const int unfinished = static_cast<int>(summary->unfinished_items.size());
    if (failed + not_reached + unfinished > 0) {
        const Text package = written_to.empty() ? target.csv_path : written_to;
        write_remaining_list(s, *summary, path_from_text(package));
    } else if (!written_to.empty() && !elsewhere) {
        forget_finished_remaining_list(path_from_text(written_to));
    }
    // Stopped before any row was written: as documented, the interrupted status.
    if (nothing && stopping) return EXIT_INTERRUPTED;
    if (elsewhere || written_to.empty()) return EXIT_SOME_FAILED;
    return failed + not_reached + unfinished == 0 && summary->failed_pictures == 0
               ? EXIT_ALL_WRITTEN
               : EXIT_SOME_FAILED;
}

}  // namespace shelf::cli
