#pragma once

// What the commands of shelfmirror-cli share: the command line being run and the steps that
// more than one command takes. Each command lives in a file of its own (command_*.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"
#include "cli/console.h"
#include "cli/rules_preview.h"
#include "cli/stop_signals.h"
#include "config/platform_paths.h"
#include "engine/item_list.h"
#include "engine/item_stages.h"
#include "engine/package_lock.h"
#include "engine/package_writer.h"
#include "engine/row_journal.h"

namespace shelf {
class CollectionEngine;
class OptionsHolder;
}  // namespace shelf

namespace shelf::cli {

class TerminalHost;
struct StartupResult;

/// Everything one command line works with.
struct Session {
    const std::vector<std::string>& raw_args;  ///< as typed, for the commands we suggest
    const CliArguments& args;
    Console& console;
    StopSignals& signals;
    std::filesystem::path working_folder;
};

inline std::string shown(const std::filesystem::path& path) { return path.string(); }

// ---- package_place.cpp: where the package goes, and its one writer -------------------------

/// Where the package goes: `target` is set for --out; otherwise the default folder on the
/// desktop is checked. With --overwrite and a package already there, `target` is where the new
/// one is collected and `replaces` the package it replaces once written. `lock` holds the
/// package (--out, --append) from here on. 0 when the place can be written.
int choose_package_place(Session& s, const PlatformPaths& paths,
                         std::optional<SaveTarget>& target, std::optional<SaveTarget>& replaces,
                         PackageLock& lock);

// ---- journal_plan.cpp: interrupted collections ---------------------------------------------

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
                  JournalPlan& plan);

/// Writes or carries the journals' rows (the plan said recover); takes their items off
/// `items`. Returns the rows recovered; `failed` is set when a package could not be written.
int recover_planned(Session& s, CollectionEngine& engine, const ItemList& items,
                    const JournalPlan& plan, bool& failed, std::vector<Text>& written_into);

// ---- the commands ---------------------------------------------------------------------------

/// `list` (and the first half of `run`): lists the address into `items`; 0 when at least one
/// row was added.
int list_address(Session& s, TerminalHost& host, ItemList& items,
                 const std::filesystem::path& cookie_file);
std::vector<ItemEntry> entries_of(const ItemList& items);
/// `list`: checks where the list file goes before anything is fetched; 0 when it can be written.
int check_list_out(Session& s, const std::filesystem::path& list_out);
/// `list`: writes the listed items to the list file and says where.
int write_listed(Session& s, const std::vector<ItemEntry>& entries,
                 const std::filesystem::path& list_out);

/// `collect` (and the second half of `run`): collects `entries` into the package.
int collect_entries(Session& s, const StartupResult& start, const OptionsHolder& options,
                    const PlatformPaths& paths, std::vector<ItemEntry> entries,
                    const std::optional<SaveTarget>& chosen,
                    const std::optional<SaveTarget>& replaces, const JournalPlan& plan);
/// The copy rules this run makes rows with: the options file's [RULES] and the rule flags.
CopyRulesText run_rules(const Session& s, const StartupResult& start);

/// `rules LISTFILE`: the preview, from the options file's rules and the flags; nothing is
/// fetched and nothing is written.
int preview_rules(Session& s, const std::vector<ItemEntry>& entries);

}  // namespace shelf::cli
