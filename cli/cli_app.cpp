/*
 * Parses the command line and answers help and version directly; every other command goes to
 * run_session. run_session checks in a fixed order before anything is fetched or written: the rule
 * and picture flags, the list file or collected items, the --home folder, the output place, the
 * replacement mark and the journals. It then starts up with the chosen paths and either lists,
 * previews rules, watches, or collects the entries. Each check that fails prints a message and
 * returns EXIT_USAGE.
 */
#include "cli/cli_app.h"

#include <iostream>
#include <system_error>

#include "cli/cli_arguments.h"
#include "cli/cli_startup.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "cli/package_rules.h"
#include "cli/picture_flags.h"
#include "cli/rules_preview.h"
#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "config/options_file.h"
#include "config/platform_paths.h"
#include "engine/collection_engine.h"
#include "engine/hold_point.h"
#include "engine/job_texts.h"
#include "engine/package_replace.h"
#include "listing/list_file.h"
#include "text/platform.h"

#ifndef SHELF_VERSION
// Used when the build defines no version of its own.
#define SHELF_VERSION "3.56"
#endif

// The command line's flow: its checks, then the command (command_*.cpp) it names.

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

// ---- inputs ---------------------------------------------------------------------------------

/// Reads the list file of `collect`; 0 when `entries` holds the rows to collect.
int read_list_input(Session& s, std::vector<ItemEntry>& entries) {
    // A relative list path is resolved against the session's working folder.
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
    // A UTF-8 list is only reported; reading goes on with the converted content.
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
    // The list is refused as a whole above MAX_JOB_ITEMS rather than cut short.
    if (entries.size() > MAX_JOB_ITEMS) {
        s.console.say(
            trf("{}: {} ({} items in {})", {display_text(Text(CAPTION_NOTICE)),
                                            display_text(Text(job_texts::MESSAGE_TOO_MANY_ITEMS)),
                                            std::to_string(entries.size()), shown(file)}));
        return EXIT_USAGE;
    }
    return 0;
}

int run_session(Session& s) {
    const CliArguments& a = s.args;

    // The flags' own values are checked first: a typo refuses the run before anything else.
    if (const CopyRulesParse flags = parse_copy_rules(rules_with_flags({}, a.rule_flags));
        !flags.ok()) {
        s.console.say(rule_refusal(flags, a.rule_flags, ""));
        return EXIT_USAGE;
    }

    if (const PictureSettingsParse pictures =
            parse_picture_settings(pictures_with_flags({}, a.picture_flags));
        !pictures.ok()) {
        s.console.say(picture_refusal(pictures, a.picture_flags, ""));
        return EXIT_USAGE;
    }

    // Inputs and outputs are checked before anything is fetched or written.
    std::vector<ItemEntry> entries;
    // For rules, collected items take precedence when they can be read: the preview then runs on
    // them with no entries, and no list file is read.
    if (std::vector<ItemRecord> collected;
        a.command == CliCommand::rules && read_collected_items(s, collected)) {
        return preview_rules(s, entries, collected);
    }
    if (a.command == CliCommand::collect || a.command == CliCommand::rules) {
        if (const int status = read_list_input(s, entries); status != 0) return status;
    }
    // A rules preview ends here, so it never touches the home folder, packages or network.
    if (a.command == CliCommand::rules) return preview_rules(s, entries);

    if (a.home) {
        // A mistyped --home must not quietly become a new, empty home.
        std::error_code ec;
        // An error from exists counts as the folder being missing, and that case either refuses or
        // tries to create it.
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
    // choose_home picks between --home, the executable folder and the user config folder. The
    // choice then replaces executable_folder, so every later path derives from the home.
    const fs::path home =
        choose_home(a.home, probe.executable_folder(), probe.user_config_folder());
    SystemPlatformPaths::Overrides overrides;
    overrides.executable_folder = home;
    if (a.desktop) overrides.desktop_folder = absolute_folder(*a.desktop);
    const SystemPlatformPaths paths(overrides);
    // Watch returns before a package place is chosen or locked.
    if (a.command == CliCommand::watch) return watch_command(s, paths, home);

    fs::path list_out;
    std::optional<SaveTarget> target;
    std::optional<SaveTarget> replaces;
    // Held until this run ends: its last rename (a replacement's swap) comes after the job.
    PackageLock package_lock;
    if (a.command == CliCommand::list) {
        list_out = (a.out->is_absolute() ? *a.out : s.working_folder / *a.out).lexically_normal();
        if (const int status = check_list_out(s, list_out); status != 0) return status;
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
        // The staged target is recorded only after a successful mark, so a failed mark leaves
        // nothing for the destructor to undo.
        unmark.staged = target;
    }
    JournalPlan journals;
    // A list run writes no package, so it plans no journals.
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
                           .rule_flags = a.rule_flags,
                           .picture_flags = a.picture_flags};
    const StartupResult start = run_startup(request, s.console, options);
    if (start.exit_code != 0) return start.exit_code;
    // Appending to an existing package is allowed only when its rules agree with this run's rules,
    // unless mixed rules were allowed.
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
        if (a.command == CliCommand::list) return write_listed(s, entries, list_out);
        // For run, the count is known only after listing, so the cap is checked here. A list run
        // writes the whole listing, however long it is.
        if (entries.size() > MAX_JOB_ITEMS) {
            s.console.say(trf(
                "{}: {} ({} items: write them with list --out FILE and collect the file in parts)",
                {display_text(Text(CAPTION_NOTICE)),
                 display_text(Text(job_texts::MESSAGE_TOO_MANY_ITEMS)),
                 std::to_string(entries.size())}));
            return EXIT_USAGE;
        }
    }
    // The entries come from the list file for collect, or from the listing for run.
    return collect_entries(s, start, options, paths, std::move(entries), target, replaces,
                           journals);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    // A closed pipe or a file-size limit fails a write instead of ending the program.
    platform::ignore_fatal_write_signals();
    // Messages are loaded before parsing and before any translated text is printed.
    init_messages(SystemPlatformPaths().executable_folder());
    const CliArguments arguments = parse_cli_arguments(args);
    // Help and version print to stdout and return before arguments.ok() is checked.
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

    // The console is told whether stderr is a terminal.
    Console console(platform::is_terminal(stderr));
    StopSignals signals(console);
    std::error_code ec;
    // If the current folder cannot be read, ec is set and the working folder is empty, so relative
    // paths stay relative.
    Session session{args, arguments, console, signals, fs::current_path(ec)};
    return run_session(session);
}

}  // namespace shelf::cli
