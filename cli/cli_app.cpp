#include "cli/cli_app.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "cli/cli_arguments.h"
#include "cli/cli_startup.h"
#include "cli/console.h"
#include "cli/journal_prompt.h"
#include "cli/messages.h"
#include "cli/package_rules.h"
#include "cli/progress_view.h"
#include "cli/rules_preview.h"
#include "cli/save_path.h"
#include "cli/stop_signals.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "config/options_file.h"
#include "config/platform_paths.h"
#include "engine/collection_engine.h"
#include "engine/hold_point.h"
#include "engine/job_texts.h"
#include "engine/package_lock.h"
#include "engine/package_notes.h"
#include "engine/package_replace.h"
#include "engine/package_writer.h"
#include "engine/stages/market_stages.h"
#include "listing/item_list_builder.h"
#include "listing/list_file.h"
#include "maker/maker_service.h"
#include "net/http_exchange.h"
#include "maker/version_notice.h"
#include "text/settings_encoding.h"

#ifndef SHELF_VERSION
#define SHELF_VERSION "3.56"
#endif

namespace shelf::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string shown(const fs::path& path) { return path.string(); }

/// Everything one command line works with.
struct Session {
    const std::vector<std::string>& raw_args;  ///< as typed, for the commands we suggest
    const CliArguments& args;
    Console& console;
    StopSignals& signals;
    fs::path working_folder;
};

// ---- inputs ---------------------------------------------------------------------------------

/// Reads the list file of `collect`; 0 when `entries` holds the rows to collect.
int read_list_input(Session& s, std::vector<ItemEntry>& entries) {
    const fs::path file =
        s.args.list_file.is_absolute() ? s.args.list_file : s.working_folder / s.args.list_file;
    ItemListFileRead read = read_item_list_file(file, true);
    switch (read.status) {
        case ListFileStatus::ok:
            break;
        case ListFileStatus::too_large:
            s.console.say(trf("the list file {} is too large to be an item list", {shown(file)}));
            return EXIT_USAGE;
        default:
            s.console.say(read.detail.empty() ? trf("cannot read the list file {}", {shown(file)})
                                              : trf("cannot read the list file {}: {}",
                                                    {shown(file), read.detail}));
            return EXIT_USAGE;
    }
    if (read.from_utf8) {
        s.console.say(
            trf("the list file {} is in UTF-8: it was read as UTF-8 (list files of the desktop "
                "program are GBK)",
                {shown(file)}));
    }
    if (read.content.skipped_lines > 0) {
        s.console.say(
            trf("the list file {}: {} line(s) are not name||ID||price||address and were skipped",
                {shown(file), std::to_string(read.content.skipped_lines)}));
    }
    entries = std::move(read.content.entries);
    if (entries.empty()) {
        s.console.say(trf("the list file {} holds no items (one a line: name||ID||price||address)",
                          {shown(file)}));
        return EXIT_USAGE;
    }
    if (entries.size() > MAX_JOB_ITEMS) {
        s.console.say(
            trf("{}: {} ({} items in {})", {display_text(Text(CAPTION_NOTICE)),
                                            display_text(Text(job_texts::MESSAGE_TOO_MANY_ITEMS)),
                                            std::to_string(entries.size()), shown(file)}));
        return EXIT_USAGE;
    }
    return 0;
}

/// A package that --append adds to must be one; its dialect decides the rows'.
int check_appendable(Session& s, const fs::path& csv_file) {
    const std::optional<std::string> bytes = read_whole_file(csv_file);
    const std::optional<PackageFormat> format = bytes ? package_format_of(*bytes) : std::nullopt;
    if (!format) {
        s.console.say(bytes ? trf("--append {}: this file is not a data package (its first line "
                                  "is no package header); nothing was added",
                                  {shown(csv_file)})
                            : trf("--append {}: the package cannot be read", {shown(csv_file)}));
        return EXIT_USAGE;
    }
    if (s.args.format && *s.args.format != *format) {
        s.console.say(std::string("--format ") + (*s.args.format == PackageFormat::v4 ? "4" : "5") +
                      ": the package is in the " + (*format == PackageFormat::v4 ? "4.X" : "5.X") +
                      " dialect, and the added rows take the package's own");
    }
    return 0;
}

/// Takes the lock of the package `csv_file` before anything of it is looked at, and finishes
/// or clears what a killed replacement of it left. 0 when this run is its one writer.
int lock_package(Session& s, const SaveTarget& package, PackageLock& lock) {
    // The lock lives beside the package: its folder is made now rather than by the job.
    std::error_code ec;
    fs::create_directories(path_from_text(package.package_folder), ec);
    lock = PackageLock::take(path_from_text(package.csv_path));
    if (lock.busy()) {
        s.console.say(trf("another run is writing this package: {}; nothing was changed",
                          {display_text(package.csv_path)}));
        return EXIT_USAGE;
    }
    if (!lock.held()) {
        s.console.say(trf("the package {} cannot be locked: {}",
                          {display_text(package.csv_path), lock.error()}));
        return EXIT_USAGE;
    }
    const SettledReplacements settled = settle_replacements(package);
    if (settled.finished) {
        s.console.say(trf("finished replacing the package {}, which an interrupted run had begun",
                          {display_text(package.csv_path)}));
    }
    for (const fs::path& leftover : settled.removed)
        s.console.say(trf("removed what an interrupted replacement left: {}", {shown(leftover)}));
    if (!settled.stuck.empty()) {
        s.console.say(trf("an interrupted replacement left {}, which cannot be removed: remove "
                          "it, then run again; nothing was changed",
                          {shown(settled.stuck.front())}));
        return EXIT_USAGE;
    }
    return 0;
}

/// Where the package goes: `target` is set for --out; otherwise the default folder on the
/// desktop is checked. With --overwrite and a package already there, `target` is where the new
/// one is collected and `replaces` the package it replaces once written. `lock` holds the
/// package (--out, --append) from here on. 0 when the place can be written.
int choose_package_place(Session& s, const PlatformPaths& paths, std::optional<SaveTarget>& target,
                         std::optional<SaveTarget>& replaces, PackageLock& lock) {
    std::string reason;
    if (s.args.out || s.args.append) {
        const std::string flag = s.args.append ? "--append " : "--out ";
        const fs::path& given = s.args.append ? *s.args.append : *s.args.out;
        const SavePathChoice choice = choose_save_path(given, s.working_folder);
        if (!choice.ok) {
            s.console.say(trf("{}{}: {}", {flag, shown(given), display_text(choice.message)}));
            return EXIT_USAGE;
        }
        const fs::path folder = path_from_text(choice.target.package_folder);
        if (!check_writable_folder(folder, reason)) {
            s.console.say(
                trf("cannot write the package to the folder {}: {}", {shown(folder), reason}));
            return EXIT_USAGE;
        }
        if (const int status = lock_package(s, choice.target, lock); status != 0) return status;
        const fs::path csv_file = path_from_text(choice.target.csv_path);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(csv_file, ec);
        target = choice.target;
        if (!fs::exists(status)) return 0;
        if (fs::is_directory(status)) {
            s.console.say(
                trf("{}{} is a folder; name the package's CSV file", {flag, shown(csv_file)}));
            return EXIT_USAGE;
        }
        if (s.args.append) return check_appendable(s, csv_file);
        if (!s.args.overwrite) {
            s.console.say(
                trf("--out {}: a package is already there and is left as it is (--overwrite "
                    "replaces it once the new one is written whole, or choose another --out)",
                    {shown(csv_file)}));
            return EXIT_USAGE;
        }
        replaces = choice.target;
        target = replacement_target(choice.target);
        return 0;
    }
    const fs::path folder =
        paths.desktop_folder() / path_from_text(Text(job_texts::PACKAGE_FOLDER_NAME));
    if (!check_writable_folder(folder, reason)) {
        s.console.say(
            trf("cannot write the package to the folder {}: {} (choose another place with --out or "
                "--desktop)",
                {shown(folder), reason}));
        return EXIT_USAGE;
    }
    return 0;
}

// ---- interrupted collections ----------------------------------------------------------------

/// The journals this run meets and what to do with them, decided before anything is fetched.
struct JournalPlan {
    std::vector<JournalGroup> groups;
    JournalAnswer answer = JournalAnswer::keep;
    /// The groups belong to the package this run writes (--out).
    bool same_package = false;
};

/// Looks for journals beside the package this run writes (--out) or in the default package
/// folder, and decides what to do with them: the flag, else the terminal's answer, else
/// nothing. 0 when the run can go on.
int plan_journals(Session& s, const PlatformPaths& paths, const std::optional<SaveTarget>& target,
                  JournalPlan& plan) {
    std::vector<fs::path> in_use;
    if (target) {
        plan.groups =
            pending_journals(path_from_text(target->package_folder), &target->csv_path, &in_use);
        plan.same_package = true;
        if (!in_use.empty()) {
            // Its journal is locked: that run is alive, and its rows are its own to write.
            s.console.say(
                trf("another run is writing this package: {} (its journal {} is in use); nothing "
                    "was changed",
                    {display_text(target->csv_path), shown(in_use.front())}));
            return EXIT_USAGE;
        }
    } else {
        // Journals of runs still going on are theirs: they are neither offered nor touched.
        plan.groups = pending_journals(
            paths.desktop_folder() / path_from_text(Text(job_texts::PACKAGE_FOLDER_NAME)), nullptr,
            &in_use);
    }
    if (plan.groups.empty()) return 0;

    switch (s.args.journal) {
        case JournalChoice::recover:
            plan.answer = JournalAnswer::recover;
            break;
        case JournalChoice::discard:
            plan.answer = JournalAnswer::discard;
            break;
        case JournalChoice::ask:
            if (s.console.interactive() && platform::is_terminal(stdin)) {
                plan.answer = ask_about_journals(s.console, std::cin, plan.groups);
            } else {
                plan.answer = JournalAnswer::keep;
            }
            break;
    }

    if (plan.answer == JournalAnswer::discard) {
        for (const JournalGroup& group : plan.groups) {
            for (const fs::path& file : group.files) {
                std::error_code ec;
                fs::remove(file, ec);
                s.console.say(trf("deleted the journal of an interrupted collection: {} ({} rows)",
                                  {shown(file), std::to_string(group.rows)}));
            }
        }
        plan.groups.clear();
        return 0;
    }
    if (plan.answer == JournalAnswer::keep) {
        for (const JournalGroup& group : plan.groups) {
            if (s.args.journal == JournalChoice::ask && !s.console.interactive())
                s.console.say(journal_group_line(group));
            for (const fs::path& file : group.files)
                s.console.say(trf("the journal {} is left as it is", {shown(file)}));
        }
        s.console.say(
            tr("(--recover writes its rows into their package, --discard-journal deletes it)"));
        if (plan.same_package) {
            // This run would write the same package: its own rows would stand beside the
            // interrupted ones with nothing to tell which to keep.
            s.console.say(
                tr("this run writes the same package: choose --recover or --discard-journal, or "
                   "another --out"));
            return EXIT_USAGE;
        }
        plan.groups.clear();
    }
    return 0;
}

/// Writes or carries the journals' rows (the plan said recover); takes their items off
/// `items`. Returns the rows recovered; `failed` is set when a package could not be written.
int recover_planned(Session& s, CollectionEngine& engine, const ItemList& items,
                    const JournalPlan& plan, bool& failed, std::vector<Text>& written_into) {
    int recovered = 0;
    for (const JournalGroup& group : plan.groups) {
        JournalRecovery result;
        if (plan.same_package) {
            // The rest of the list goes into the same package: the rows wait for this job.
            result = engine.carry_journals(group.files);
            if (result.status == JournalRecovery::Status::carried && items.empty())
                result = engine.recover_journals(group.files);
        } else {
            result = engine.recover_journals(group.files);
        }
        switch (result.status) {
            case JournalRecovery::Status::carried:
                s.console.say(
                    trf("recovered {} rows of the interrupted collection: they open this package",
                        {std::to_string(result.rows)}));
                recovered += result.rows;
                break;
            case JournalRecovery::Status::written:
                s.console.say(trf("recovered {} rows of the interrupted collection into {}",
                                  {std::to_string(result.rows), display_text(result.csv_path)}));
                if (!result.kept_package.empty())
                    s.console.say(trf("the file that was there is kept as {}",
                                      {display_text(result.kept_package)}));
                recovered += result.rows;
                written_into.push_back(result.csv_path);
                break;
            case JournalRecovery::Status::other_dialect:
                s.console.say(
                    trf("the interrupted collection wrote rows of the {} dialect and this "
                        "run writes the other one: rerun with --format {} --recover; "
                        "the journal stays",
                        {result.format == PackageFormat::v4 ? "4.X" : "5.X",
                         result.format == PackageFormat::v4 ? "4" : "5"}));
                failed = true;
                break;
            case JournalRecovery::Status::in_use:
                s.console.say(
                    trf("another run is writing this package: {}; its journal is left to it",
                        {display_text(group.csv_path)}));
                failed = true;
                break;
            case JournalRecovery::Status::write_failed:
                s.console.say(trf("the package {} could not be written; the journal stays",
                                  {display_text(result.csv_path)}));
                failed = true;
                break;
            default:
                s.console.say(trf("the journal of {} could not be read; it stays",
                                  {display_text(group.csv_path)}));
                failed = true;
                break;
        }
    }
    return recovered;
}

// ---- listing --------------------------------------------------------------------------------

/// Lists the address into `items`; 0 when at least one row was added.
int list_address(Session& s, TerminalHost& host, ItemList& items, const fs::path& cookie_file) {
    ItemListBuilder builder(ListingSetup{items, host, host});
    builder.set_collect_mode(*s.args.mode);
    const Text address = utf8_to_gbk(s.args.address);

    // The builder blocks in its fetches: it runs on a thread of its own so that the terminal
    // keeps showing what it found.
    std::atomic<bool> finished{false};
    ListingReport report;
    std::thread walker([&] {
        report = builder.add_to_list(address);
        release_thread_connections();  // before the thread's own clean-up (see the engine)
        finished = true;
    });
    while (!finished.load()) {
        s.console.status("listing " + s.args.address + "  " + std::to_string(host.shown_count()) +
                         " items");
        std::this_thread::sleep_for(100ms);
    }
    walker.join();
    s.console.clear_status();
    if (s.args.pages && !host.range_asked()) {
        s.console.say(
            trf("--pages {}-{} does not apply: the listing has no more pages than one walk takes, "
                "and every page was walked",
                {s.args.pages->first, s.args.pages->last}));
    }

    if (report.outcome == ListingOutcome::range_declined || host.range_declined())
        return EXIT_USAGE;
    if (items.empty() && !report.failure_cause.empty()) {
        // The proxy kept the page from coming: a login cookie would not help.
        s.console.say(trf("no items were listed from {}: {}",
                          {s.args.address, display_text(report.failure_cause)}));
        return EXIT_SOME_FAILED;
    }
    if (items.empty()) {
        std::string note = "no items were listed from " + s.args.address;
        if (*s.args.mode != CollectMode::single) {
            note +=
                " (if the shop shows its items only to logged-in visitors, its login cookie "
                "belongs in " +
                shown(cookie_file) + ")";
        }
        s.console.say(note);
        return EXIT_SOME_FAILED;
    }
    s.console.say(trf("listed {} items", {std::to_string(items.size())}));
    return 0;
}

std::vector<ItemEntry> entries_of(const ItemList& items) {
    std::vector<ItemEntry> entries;
    for (const ItemRow& row : items.rows()) entries.push_back(row.entry);
    return entries;
}

// ---- collecting -----------------------------------------------------------------------------

/// The copy rules this run makes rows with: the options file's [RULES] and the rule flags.
CopyRulesText run_rules(const Session& s, const StartupResult& start) {
    return rules_with_flags(read_copy_rules_text(start.options.file), s.args.rule_flags);
}

/// `text` as one word of a POSIX shell command line.
std::string shell_word(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) return text;
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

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
              << skipped_counter(options.saved().copy_rules, summary->skipped_items.size()) << "\n";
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

// ---- the command line -----------------------------------------------------------------------

/// `rules LISTFILE`: the preview, from the options file's rules and the flags; nothing is
/// fetched and nothing is written.
int preview_rules(Session& s, const std::vector<ItemEntry>& entries) {
    SystemPlatformPaths probe;
    const fs::path home =
        choose_home(s.args.home, probe.executable_folder(), probe.user_config_folder());
    fs::path file = home / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    std::error_code ec;
    if (!s.args.home && !fs::exists(file, ec))
        file = probe.user_config_folder() / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    if (settings_file_is_utf8(file)) s.console.say(settings_utf8_notice(shown(file)));
    const CopyRulesParse rules =
        parse_copy_rules(rules_with_flags(read_copy_rules_text(file), s.args.rule_flags));
    if (!rules.ok()) {
        s.console.say(rule_refusal(rules, s.args.rule_flags, shown(file)));
        return EXIT_USAGE;
    }
    std::cout << strip_terminal_controls(rules_preview(entries, rules.rules)) << std::flush;
    return EXIT_ALL_WRITTEN;
}

int run_session(Session& s) {
    const CliArguments& a = s.args;

    // The flags' own values are checked first: a typo refuses the run before anything else.
    if (const CopyRulesParse flags = parse_copy_rules(rules_with_flags({}, a.rule_flags));
        !flags.ok()) {
        s.console.say(rule_refusal(flags, a.rule_flags, ""));
        return EXIT_USAGE;
    }

    // Inputs and outputs are checked before anything is fetched or written.
    std::vector<ItemEntry> entries;
    if (a.command == CliCommand::collect || a.command == CliCommand::rules) {
        if (const int status = read_list_input(s, entries); status != 0) return status;
    }
    if (a.command == CliCommand::rules) return preview_rules(s, entries);

    if (a.home) {
        // A mistyped --home must not quietly become a new, empty home.
        std::error_code ec;
        const fs::path home = absolute_folder(*a.home);
        if (!fs::exists(home, ec)) {
            if (!a.create_home) {
                s.console.say(
                    trf("--home {} does not exist (--create-home makes it; check the name)",
                        {shown(home)}));
                return EXIT_USAGE;
            }
            fs::create_directories(home, ec);
            if (ec) {
                s.console.say(trf("--home {} cannot be made: {}", {shown(home), ec.message()}));
                return EXIT_USAGE;
            }
        } else if (!fs::is_directory(home, ec)) {
            s.console.say(trf("--home {} is not a folder", {shown(home)}));
            return EXIT_USAGE;
        }
    }

    SystemPlatformPaths probe;
    const fs::path home =
        choose_home(a.home, probe.executable_folder(), probe.user_config_folder());
    SystemPlatformPaths::Overrides overrides;
    overrides.executable_folder = home;
    if (a.desktop) overrides.desktop_folder = absolute_folder(*a.desktop);
    const SystemPlatformPaths paths(overrides);

    fs::path list_out;
    std::optional<SaveTarget> target;
    std::optional<SaveTarget> replaces;
    // Held until this run ends: its last rename (a replacement's swap) comes after the job.
    PackageLock package_lock;
    std::string reason;
    if (a.command == CliCommand::list) {
        list_out = (a.out->is_absolute() ? *a.out : s.working_folder / *a.out).lexically_normal();
        const fs::path folder = list_out.parent_path();
        std::error_code ec;
        if (fs::is_directory(list_out, ec)) {
            s.console.say(trf("--out {} is a folder; name the list file", {shown(list_out)}));
            return EXIT_USAGE;
        }
        if (!check_writable_folder(folder, reason)) {
            s.console.say(
                trf("cannot write the list file to the folder {}: {}", {shown(folder), reason}));
            return EXIT_USAGE;
        }
    } else if (const int status = choose_package_place(s, paths, target, replaces, package_lock);
               status != 0) {
        return status;
    }
    // A replacement is marked as this run's until the run ends (its swap takes the mark away
    // first): then what it staged is in place, gone, or a package it named. Only a killed run
    // leaves the mark, and with it what the next writer of the package settles.
    struct Unmark {
        std::optional<SaveTarget> staged;
        ~Unmark() {
            if (staged) unmark_replacement(*staged);
        }
    } unmark;
    if (replaces) {
        if (std::string error; !mark_replacement(*target, error)) {
            s.console.say(trf("the package {} cannot be replaced: {}; nothing was changed",
                              {display_text(replaces->csv_path), error}));
            return EXIT_USAGE;
        }
        unmark.staged = target;
    }
    JournalPlan journals;
    if (a.command != CliCommand::list) {
        if (const int status = plan_journals(s, paths, target, journals); status != 0)
            return status;
        hold_point("checked");
    }

    OptionsHolder options;
    StartupRequest request{.paths = paths,
                           .cookie_file = a.home ? home / HOME_COOKIE_FILE : fs::path(),
                           .format = a.format,
                           .log_file = a.log_file,
                           .home_given = a.home.has_value(),
                           .rule_flags = a.rule_flags};
    const StartupResult start = run_startup(request, s.console, options);
    if (start.exit_code != 0) return start.exit_code;
    if (a.append && target) {
        std::error_code ec;
        const fs::path csv_file = path_from_text(target->csv_path);
        if (fs::exists(csv_file, ec) &&
            !package_rules_allow(s.console, csv_file, run_rules(s, start), a.mixed_rules))
            return EXIT_USAGE;
    }

    if (a.command == CliCommand::list || a.command == CliCommand::run) {
        ItemList items;
        TerminalHost host(s.console, a.pages);
        if (const int status = list_address(s, host, items, start.cookie_file); status != 0)
            return status;
        entries = entries_of(items);
        if (a.command == CliCommand::list) {
            s.signals.set_phase(StopPhase::writing);
            std::error_code ec;
            fs::create_directories(list_out.parent_path(), ec);
            const ItemListFileWrite written = write_item_list_file(list_out, entries);
            if (written.status != ListFileStatus::ok) {
                s.console.say(
                    trf("cannot write the list file {}: {}", {shown(list_out), written.detail}));
                return EXIT_USAGE;
            }
            std::cout << "listed: " << entries.size() << "\n"
                      << "list file: " << shown(list_out) << std::endl;
            return EXIT_ALL_WRITTEN;
        }
        if (entries.size() > MAX_JOB_ITEMS) {
            s.console.say(trf(
                "{}: {} ({} items: write them with list --out FILE and collect the file in parts)",
                {display_text(Text(CAPTION_NOTICE)),
                 display_text(Text(job_texts::MESSAGE_TOO_MANY_ITEMS)),
                 std::to_string(entries.size())}));
            return EXIT_USAGE;
        }
    }
    return collect_entries(s, start, options, paths, std::move(entries), target, replaces,
                           journals);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    // A closed pipe or a file-size limit fails a write instead of ending the program.
    platform::ignore_fatal_write_signals();
    init_messages(SystemPlatformPaths().executable_folder());
    const CliArguments arguments = parse_cli_arguments(args);
    if (arguments.command == CliCommand::help) {
        std::cout << cli_usage(arguments.help_topic);
        return EXIT_ALL_WRITTEN;
    }
    if (arguments.command == CliCommand::version) {
        std::cout << "shelfmirror-cli " << SHELF_VERSION << "\n";
        return EXIT_ALL_WRITTEN;
    }
    if (!arguments.ok()) {
        std::cerr << "shelfmirror-cli: " << arguments.error
                  << tr(" (shelfmirror-cli --help shows the usage)") << "\n";
        return EXIT_USAGE;
    }

    Console console(platform::is_terminal(stderr));
    StopSignals signals(console);
    std::error_code ec;
    Session session{args, arguments, console, signals, fs::current_path(ec)};
    return run_session(session);
}

}  // namespace shelf::cli
