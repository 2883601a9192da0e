#include <unistd.h>

#include <iostream>
#include <system_error>

#include "cli/cli_app.h"
#include "cli/journal_prompt.h"
#include "cli/messages.h"
#include "cli/session.h"
#include "cli/terminal_text.h"
#include "engine/collection_engine.h"
#include "engine/job_texts.h"

namespace shelf::cli {

namespace fs = std::filesystem;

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
            if (s.console.interactive() && isatty(STDIN_FILENO) == 1) {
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

}  // namespace shelf::cli
