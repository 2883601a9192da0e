// `watch`: the watched sources (add, list, remove) and their runs. A run lists every source,
// collects the new items into one package and the changed ones into a second (the ordinary
// job: journal, pacing, pictures, remaining list), writes the change report, and applies to
// the state only what a written package holds; a run that does not finish is resumed by the
// next one in the same folder, with the same packages.

#include <algorithm>
#include <ctime>
#include <iostream>
#include <set>
#include <system_error>

#include "cli/cli_app.h"
#include "cli/cli_startup.h"
#include "cli/messages.h"
#include "cli/rules_preview.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "config/copy_rules.h"
#include "config/options_file.h"
#include "engine/job_texts.h"
#include "engine/package_writer.h"
#include "text/file_io.h"
#include "watch/watch_diff.h"
#include "watch/watch_report.h"
#include "watch/watch_store.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

// Seconds since the epoch, the unit of every time this file passes to the watch store.
std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Formats in the local time zone with strftime; used for the run folder name and the last-run
// column.
std::string local_time_text(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

/// A webhook address as it may be shown: scheme and host only, since robots carry their key
/// in the path or query.
std::string webhook_shown(const std::string& url) {
    const std::size_t host = url.find("://");
    const std::size_t path = url.find_first_of("/?#", host == std::string::npos ? 0 : host + 3);
    return path == std::string::npos ? url : url.substr(0, path) + "/…";
}

// Only list keeps its own word; every other mode, single included, is stored as "shop".
std::string mode_word(CollectMode mode) { return mode == CollectMode::list ? "list" : "shop"; }

// The map is ordered by key, so the flags come out sorted, each as its flag name and value
// separated by spaces.
std::string rules_shown(const std::map<std::string, std::string>& rules) {
    std::string text;
    for (const auto& [key, value] : rules)
        text += (text.empty() ? "" : " ") + rule_flag_of_key(key) + " " + value;
    return text;
}

/// The sources that `targets` name (their number or address); all when none are named.
/// False with a message when a name matches no source.
bool chosen_sources(Session& s, const std::vector<WatchSource>& all,
                    const std::vector<std::string>& targets, std::vector<WatchSource>& chosen) {
    // In the targeted case chosen is only appended to, so callers pass an empty vector.
    if (targets.empty()) {
        chosen = all;
        return true;
    }
    // Naming one source twice, by its number and by its address, still chooses it once.
    std::set<std::int64_t> taken;
    for (const std::string& target : targets) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const WatchSource& source) {
            // A target matches either the exact address or the decimal form of the source's id.
            return source.address == target || std::to_string(source.id) == target;
        });
        if (found == all.end()) {
            s.console.say(trf("{} is not watched (watch list shows the sources)", {target}));
            return false;
        }
        if (taken.insert(found->id).second) chosen.push_back(*found);
    }
    return true;
}

int watch_add(Session& s, WatchStore& store) {
    WatchSource source;
    source.address = s.args.address;
    source.mode = mode_word(*s.args.mode);
    // Left empty when --format is absent, which groups_of reads as no fixed format.
    if (s.args.format) source.format = *s.args.format == PackageFormat::v4 ? "4" : "5";
    source.rule_flags = s.args.rule_flags;
    if (s.args.pages) source.pages = s.args.pages->first + "-" + s.args.pages->last;
    std::string error;
    // An id of 0 signals refusal, with the reason in error.
    const std::int64_t id = store.add_source(source, now_seconds(), error);
    if (id == 0) {
        s.console.say(trf("{} cannot be watched: {}", {source.address, error}));
        return EXIT_USAGE;
    }
    std::cout << "watching: " << id << " " << source.address << std::endl;
    return EXIT_ALL_WRITTEN;
}

int watch_list(WatchStore& store) {
    for (const WatchSource& source : store.sources()) {
        std::cout << source.id << "  " << source.address << "  --mode " << source.mode;
        if (!source.pages.empty()) std::cout << "  --pages " << source.pages;
        if (!source.format.empty()) std::cout << "  --format " << source.format;
        if (!source.rule_flags.empty()) std::cout << "  " << rules_shown(source.rule_flags);
        // A last_run_at of 0 stands for a source that has never been run.
        if (source.last_run_at == 0) {
            std::cout << "  last run: never\n";
        } else {
            std::cout << "  last run: " << local_time_text(source.last_run_at, "%Y-%m-%d %H:%M")
                      << " " << source.last_status << "  new " << source.last_new << "  changed "
                      << source.last_changed << "  gone " << source.last_gone << "\n";
        }
    }
    std::cout << std::flush;
    return EXIT_ALL_WRITTEN;
}

int watch_remove(Session& s, WatchStore& store) {
    std::vector<WatchSource> chosen;
    // Every target is checked before anything is removed. With no targets every source is chosen,
    // so each one is removed.
    if (!chosen_sources(s, store.sources(), s.args.watch_targets, chosen)) return EXIT_USAGE;
    for (const WatchSource& source : chosen) {
        store.remove_source(source.id);
        std::cout << "removed: " << source.id << " " << source.address << "\n";
    }
    std::cout << std::flush;
    return EXIT_ALL_WRITTEN;
}

// ---- watch run ---------------------------------------------------------------------------

/// Sources collected alike (same dialect, same copy rules) share a package.
struct SourceGroup {
    // Empty when the source fixed no format; groups_of only maps "4" and "5".
    std::optional<PackageFormat> format;
    std::map<std::string, std::string> rule_flags;
    std::vector<WatchSource> sources;
};

// Groups keep the order in which they first appear, and a group's index k names its package files,
// so the same sources in the same order give the same files when a run is resumed. Example:
// A(format 4), B(none), C(format 4) with equal rule flags give [A, C] and [B].
std::vector<SourceGroup> groups_of(const std::vector<WatchSource>& sources) {
    std::vector<SourceGroup> groups;
    for (const WatchSource& source : sources) {
        std::optional<PackageFormat> format;
        if (source.format == "4") format = PackageFormat::v4;
        if (source.format == "5") format = PackageFormat::v5;
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const SourceGroup& g) {
            return g.format == format && g.rule_flags == source.rule_flags;
        });
        if (same != groups.end()) {
            same->sources.push_back(source);
        } else {
            groups.push_back({format, source.rule_flags, {source}});
        }
    }
    return groups;
}

/// The package of one kind for group `k` (from 0) inside the run's folder.
fs::path package_file(const fs::path& folder, WatchChange kind, std::size_t k) {
    const std::string stem = kind == WatchChange::fresh ? "new" : "changed";
    // k 0 gives new.csv or changed.csv; k 1 gives new-2.csv or changed-2.csv.
    return folder / (stem + (k == 0 ? std::string() : "-" + std::to_string(k + 1)) + ".csv");
}

/// The rows a package file holds; empty when it is not there or no package.
std::vector<WrittenRow> written_rows(const fs::path& csv) {
    std::vector<WrittenRow> rows;
    const std::optional<std::string> bytes = read_whole_file(csv);
    // A missing file, or bytes whose package format is not recognised, give no rows.
    const std::optional<PackageFormat> format = bytes ? package_format_of(*bytes) : std::nullopt;
    if (!format) return rows;
    for (PackageRowText& row : package_row_texts(*bytes, *format))
        rows.push_back({std::move(row.item_id), std::move(row.title), std::move(row.price)});
    return rows;
}

// Carries one watch run from start or resume through listing, collection and the report. State in
// the members accumulates across groups, and run() is the only entry point.
class WatchRunner {
public:
    WatchRunner(Session& s, const PlatformPaths& paths, WatchStore& store)
        : s_(s), paths_(paths), store_(store) {}

    int run(const StartupResult& start, const std::vector<WatchSource>& sources);

private:
    void apply_package(WatchChange kind, const fs::path& csv);
    bool list_group(const StartupResult& start, const SourceGroup& group);
    int collect_group(const StartupResult& start, const SourceGroup& group, std::size_t k,
                      WatchChange kind, const std::vector<ItemEntry>& entries);
    void report_and_finish();

    Session& s_;
    const PlatformPaths& paths_;
    WatchStore& store_;
    WatchRun run_;
    WatchRunSummary summary_;
    bool failed_ = false;
    bool interrupted_ = false;
    /// The rows of this run's packages, by item id (the last one written wins).
    std::map<Text, WrittenRow> written_;
    // One entry per source that was tried, listed or not; finish_run uses it to work out missing
    // and gone items.
    std::vector<ListedSource> listed_;
    std::vector<WatchReportLine> lines_;
    // What each group has to write, filled by list_group.
    std::vector<ItemEntry> fresh_;
    // Both vectors are cleared per group and hold each item id at most once across the group's
    // sources.
    std::vector<ItemEntry> changed_;
    /// The first lines_ are what the run being resumed wrote before it stopped.
    std::size_t resumed_lines_ = 0;
};

void WatchRunner::apply_package(WatchChange kind, const fs::path& csv) {
    const std::vector<WrittenRow> rows = written_rows(csv);
    // An empty or unreadable package is neither applied nor listed among the run's packages.
    if (rows.empty()) return;
    // Rows enter written_ even if the store then refuses them, so report lines can still show the
    // written price.
    for (const WrittenRow& row : rows) written_[row.item_id] = row;
    if (store_.apply_written(run_.id, kind, csv.string(), rows, now_seconds()) < 0) {
        s_.console.say(
            trf("the watch state could not take the rows of {}; the next run "
                "takes them",
                {shown(csv)}));
        failed_ = true;
    }
    const std::string path = csv.string();
    // The same file can be applied twice, on resume and after a later collection into it, so its
    // path is recorded once.
    if (std::find(summary_.packages.begin(), summary_.packages.end(), path) ==
        summary_.packages.end())
        summary_.packages.push_back(path);
}

bool WatchRunner::list_group(const StartupResult& start, const SourceGroup& group) {
    fresh_.clear();
    changed_.clear();
    // An id seen in two sources of the group is collected once, into whichever package takes it
    // first, fresh before changed. Each source still gets its own report line.
    std::set<Text> queued;
    for (const WatchSource& source : group.sources) {
        // A stop request between sources makes the caller treat the run as interrupted.
        if (s_.signals.requests() > 0) return false;
        // Nothing of this run is half done while it lists: a stop ends the process at once.
        s_.signals.set_phase(StopPhase::early);
        // Each source runs as its own sub-session with its mode, address and pages, sharing
        // console, signals and folder.
        CliArguments args = s_.args;
        args.mode = source.mode == "list" ? CollectMode::list : CollectMode::shop;
        args.address = source.address;
        args.pages = parse_page_choice(source.pages);
        Session sub{s_.raw_args, args, s_.console, s_.signals, s_.working_folder};
        ItemList items;
        TerminalHost host(s_.console, args.pages);
        WatchSourceSummary counts;
        counts.address = source.address;
        ListedSource listed;
        listed.source_id = source.id;
        // A failed source is still pushed into listed_ with listed false and no ids, and its
        // counts stay zero.
        if (list_address(sub, host, items, start.cookie_file) != 0) {
            // A failure caused by a stop is an interruption, not a failed source.
            if (s_.signals.requests() > 0) return false;
            // Nothing counts as missing after a listing that failed.
            s_.console.say(
                trf("the source {} could not be listed; its items are left as "
                    "they were",
                    {source.address}));
            failed_ = true;
            summary_.sources.push_back(counts);
            listed_.push_back(listed);
            continue;
        }
        const std::vector<ItemEntry> entries = entries_of(items);
        // The listing is compared with what the state holds for this source only.
        const WatchDiff diff = diff_listing(entries, store_.items_of(source.id));
        std::vector<PendingItem> pending;
        for (const ItemEntry& entry : diff.fresh)
            pending.push_back({source.id, WatchChange::fresh, entry});
        for (const ListedChange& change : diff.changed)
            pending.push_back({source.id, WatchChange::changed, change.entry});
        // Pending items are stored before any package is written, so a resumed run can tell which
        // of them a package already holds.
        if (!store_.set_pending(run_.id, source.id, pending)) {
            s_.console.say(trf("the watch state cannot be written; {} is left for the next run",
                               {source.address}));
            failed_ = true;
            summary_.sources.push_back(counts);
            listed_.push_back(listed);
            continue;
        }
        for (const ItemEntry& entry : diff.fresh) {
            if (queued.insert(entry.id).second) fresh_.push_back(entry);
            // Here written is false and old_price is empty; report_and_finish decides whether the
            // line was written.
            lines_.push_back({WatchReportLine::Kind::fresh,
                              source.address,
                              entry.id,
                              entry.name,
                              {},
                              entry.price,
                              {},
                              false});
        }
        for (const ListedChange& change : diff.changed) {
            if (queued.insert(change.entry.id).second) changed_.push_back(change.entry);
            lines_.push_back({WatchReportLine::Kind::changed,
                              source.address,
                              change.entry.id,
                              change.entry.name,
                              change.old_price,
                              change.entry.price,
                              {},
                              false});
        }
        listed.listed = true;
        // The ids listed now are what finish_run compares against to find items that are missing
        // or gone.
        listed.item_ids = diff.listed_ids;
        listed.fresh = static_cast<int>(diff.fresh.size());
        listed.changed = static_cast<int>(diff.changed.size());
        listed_.push_back(listed);
        counts.listed = true;
        counts.listed_count = static_cast<int>(diff.listed_ids.size());
        counts.fresh = listed.fresh;
        counts.changed = listed.changed;
        summary_.sources.push_back(counts);
        s_.console.say(trf("{}: {} listed, {} new, {} changed",
                           {source.address, std::to_string(counts.listed_count),
                            std::to_string(counts.fresh), std::to_string(counts.changed)}));
    }
    return true;
}

int WatchRunner::collect_group(const StartupResult& start, const SourceGroup& group, std::size_t k,
                               WatchChange kind, const std::vector<ItemEntry>& entries) {
    const fs::path csv = package_file(fs::path(run_.folder), kind, k);
    std::error_code ec;
    fs::create_directories(csv.parent_path(), ec);

    // The ordinary collection, as `collect LISTFILE --out|--append PACKAGE --recover` with the
    // group's rules: a package this run began before it was stopped is added to, and the
    // journal it left is taken in.
    CliArguments args = s_.args;
    args.command = CliCommand::collect;
    args.rule_flags = group.rule_flags;
    args.format = group.format;
    args.journal = JournalChoice::recover;
    args.out.reset();
    args.append.reset();
    // A package that a stopped run of this folder left behind is appended to rather than replaced.
    if (fs::exists(csv, ec)) {
        args.append = csv;
    } else {
        args.out = csv;
    }
    // The command line this collection stands for: what the finishing and recovery commands
    // it prints are made from.
    std::vector<std::string> raw;
    // The folders are made absolute in this command line; LISTFILE stays a literal word.
    if (s_.args.home) raw.insert(raw.end(), {"--home", absolute_folder(*s_.args.home).string()});
    if (s_.args.desktop)
        raw.insert(raw.end(), {"--desktop", absolute_folder(*s_.args.desktop).string()});
    raw.insert(raw.end(),
               {"collect", "LISTFILE", args.append ? "--append" : "--out", csv.string()});
    if (group.format)
        raw.insert(raw.end(), {"--format", *group.format == PackageFormat::v4 ? "4" : "5"});
    for (const auto& [key, value] : group.rule_flags)
        raw.insert(raw.end(), {rule_flag_of_key(key), value});
    Session sub{raw, args, s_.console, s_.signals, s_.working_folder};

    OptionsHolder options;
    // Rules are parsed again from the startup options file with the group's own flags. A refusal
    // returns EXIT_USAGE, which run() counts as a failure.
    load_options(start.options.file, options);
    const CopyRulesParse rules = parse_copy_rules(
        rules_with_flags(read_copy_rules_text(start.options.file), group.rule_flags));
    if (!rules.ok()) {
        s_.console.say(rule_refusal(rules, group.rule_flags, start.options.file.string()));
        return EXIT_USAGE;
    }
    // The group's rules and format override the saved options for this collection only, in memory.
    Options saved = options.saved();
    saved.copy_rules = rules.rules;
    if (group.format) saved.package_format = *group.format;
    options.set_saved(saved);
    if (group.format) {
        OptionsPageState page = options.page();
        page.format_choice = *group.format;
        options.set_page(page);
    }

    std::optional<SaveTarget> target;
    std::optional<SaveTarget> replaces;
    PackageLock lock;
    // These early returns skip apply_package, so nothing of this package reaches the state.
    if (const int status = choose_package_place(sub, paths_, target, replaces, lock); status != 0)
        return status;
    JournalPlan journals;
    if (const int status = plan_journals(sub, paths_, target, journals); status != 0) return status;
    const int status =
        collect_entries(sub, start, options, paths_, entries, target, replaces, journals);
    // Applied whatever the status, so rows that a failed or stopped collection managed to write
    // still reach the state.
    apply_package(kind, csv);
    return status;
}

void WatchRunner::report_and_finish() {
    std::vector<MissingItem> missing;
    // finish_run fills missing with items the listed sources no longer show, each marked gone or
    // not.
    if (!store_.finish_run(run_.id, listed_, now_seconds(), missing)) {
        s_.console.say(
            tr("the watch state could not note the end of the run; the next run "
               "finishes it"));
        failed_ = true;
    }
    std::map<std::int64_t, std::string> addresses;
    for (const WatchSource& source : store_.sources()) addresses[source.id] = source.address;
    // A line is written when its row is in a package of this run and the state took it with
    // the values listed now.
    std::map<std::string, std::map<Text, SeenItem>> known;
    // Read after all packages were applied, so it shows the names and prices that the state took.
    for (const auto& [id, address] : addresses) known[address] = store_.items_of(id);
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        WatchReportLine& line = lines_[k];
        const auto row = written_.find(line.item_id);
        // The price from the last package row for this id, whether or not the line counts as
        // written.
        if (row != written_.end()) line.written_price = row->second.price;
        // Resumed lines keep written true. A line from this run is written only if its id is in
        // written_ and the state holds the same name and price as the listing, for example listed
        // price 12 in both.
        if (k >= resumed_lines_) {
            const auto& items = known[line.source];
            const auto item = items.find(line.item_id);
            line.written = row != written_.end() && item != items.end() &&
                           item->second.listed_name == line.name &&
                           item->second.listed_price == line.new_price;
        }
        if (line.written) {
            ++(line.kind == WatchReportLine::Kind::fresh ? summary_.new_written
                                                         : summary_.changed_written);
        } else {
            ++summary_.not_written;
        }
    }
    // Each missing item adds a line and bumps the run total and the count of the source with the
    // same address.
    for (const MissingItem& m : missing) {
        WatchReportLine line;
        line.kind = m.gone ? WatchReportLine::Kind::gone : WatchReportLine::Kind::missing;
        line.source = addresses[m.source_id];
        line.item_id = m.item.item_id;
        line.name = m.item.listed_name;
        line.old_price = m.item.listed_price;
        line.written_price = m.item.written_price;
        lines_.push_back(line);
        ++(m.gone ? summary_.gone : summary_.missing);
        for (WatchSourceSummary& source : summary_.sources) {
            if (source.address != line.source) continue;
            ++(m.gone ? source.gone : source.missing);
        }
    }
    // Any line left unwritten makes the whole run count as failed.
    if (summary_.not_written > 0) failed_ = true;
    summary_.lines = lines_;
    // With no lines no report is written, so report_csv stays empty and is not printed below.
    if (!lines_.empty()) {
        const fs::path folder = fs::path(run_.folder);
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::string error;
        if (!write_watch_report(summary_, folder, error)) {
            s_.console.say(trf("the change report could not be written: {}", {error}));
            failed_ = true;
        }
    }
}

int WatchRunner::run(const StartupResult& start, const std::vector<WatchSource>& sources) {
    // A run that did not finish is continued with its id and folder instead of starting a new one.
    if (const std::optional<WatchRun> unfinished = store_.unfinished_run()) {
        run_ = *unfinished;
        summary_.resumed = true;
        s_.console.say(trf("resuming the watch run that did not finish, in {}", {run_.folder}));
        // What its packages hold is written: the state takes it before anything is listed.
        const fs::path folder = fs::path(run_.folder);
        // Read before the packages are applied, so the lines below can find items that the state
        // took just now.
        const std::vector<PendingItem> pending = store_.pending(run_.id);
        // Scans group indices 0 to 99 for both kinds, applying each package file that exists.
        for (std::size_t k = 0; k < 100; ++k) {
            for (const WatchChange kind : {WatchChange::fresh, WatchChange::changed}) {
                const fs::path csv = package_file(folder, kind, k);
                std::error_code ec;
                if (fs::exists(csv, ec)) apply_package(kind, csv);
            }
        }
        std::map<std::int64_t, std::string> addresses;
        for (const WatchSource& source : store_.sources()) addresses[source.id] = source.address;
        const std::set<Text> still_pending = [&] {
            std::set<Text> ids;
            for (const PendingItem& item : store_.pending(run_.id)) ids.insert(item.entry.id);
            return ids;
        }();
        // Items that left pending and are in a package become the resumed run's report lines,
        // already counted as written.
        for (const PendingItem& item : pending) {
            if (still_pending.count(item.entry.id) != 0 || written_.count(item.entry.id) == 0)
                continue;
            WatchReportLine line;
            line.kind = item.kind == WatchChange::fresh ? WatchReportLine::Kind::fresh
                                                        : WatchReportLine::Kind::changed;
            line.source = addresses[item.source_id];
            line.item_id = item.entry.id;
            line.name = item.entry.name;
            line.new_price = item.entry.price;
            line.written = true;
            lines_.push_back(line);
        }
        // report_and_finish leaves these first lines as they are.
        resumed_lines_ = lines_.size();
    } else {
        // A new run goes under --out when given, otherwise under the desktop's package folder.
        const fs::path root =
            s_.args.out
                ? absolute_folder(*s_.args.out)
                : paths_.desktop_folder() / path_from_text(Text(job_texts::PACKAGE_FOLDER_NAME));
        const std::string name = "watch-" + local_time_text(now_seconds(), "%Y%m%d-%H%M%S");
        // Runs are one at a time, so a folder of this name is an earlier run's of this second.
        fs::path folder = root / name;
        std::error_code ec;
        // Tries the name with -2, -3 and so on up to -999; if all of them exist, the last name is
        // used anyway.
        for (int n = 2; fs::exists(folder, ec) && n < 1000; ++n)
            folder = root / (name + "-" + std::to_string(n));
        // An id of 0 means the state could not begin the run, and nothing has been written yet.
        run_ = store_.begin_run(folder.string(), now_seconds());
        if (run_.id == 0) {
            s_.console.say(tr("the watch state cannot be written; nothing was done"));
            return EXIT_STARTUP;
        }
    }
    summary_.run_id = run_.id;
    summary_.folder = run_.folder;

    const std::vector<SourceGroup> groups = groups_of(sources);
    // Per group: list every source, then collect the fresh items, then the changed ones.
    for (std::size_t k = 0; k < groups.size() && !interrupted_; ++k) {
        if (!list_group(start, groups[k])) {
            interrupted_ = true;
            break;
        }
        for (const WatchChange kind : {WatchChange::fresh, WatchChange::changed}) {
            const std::vector<ItemEntry>& entries = kind == WatchChange::fresh ? fresh_ : changed_;
            if (entries.empty()) continue;
            const int status = collect_group(start, groups[k], k, kind, entries);
            // A stop breaks the kinds loop, and interrupted_ ends the group loop too.
            if (status == EXIT_INTERRUPTED || s_.signals.requests() > 0) {
                interrupted_ = true;
                break;
            }
            if (status != EXIT_ALL_WRITTEN) failed_ = true;
        }
    }

    // report_and_finish is skipped, so the run stays unfinished in the state for the next run to
    // resume.
    if (interrupted_) {
        summary_.outcome = WatchOutcome::interrupted;
        summary_.exit_code = EXIT_INTERRUPTED;
        s_.console.say(
            tr("stopped: what was written is kept; the next watch run goes on from "
               "there"));
    } else {
        report_and_finish();
        // Gone items count as something, so a run that only found gone items still gets
        // EXIT_WATCH_WRITTEN.
        const bool something = summary_.new_written + summary_.changed_written + summary_.gone > 0;
        summary_.outcome = failed_     ? WatchOutcome::failed
                           : something ? WatchOutcome::written
                                       : WatchOutcome::nothing_new;
        summary_.exit_code = failed_     ? EXIT_SOME_FAILED
                             : something ? EXIT_WATCH_WRITTEN
                                         : EXIT_ALL_WRITTEN;
    }
    // Printed on standard output whatever the outcome, interrupted runs included.
    std::cout << "new written: " << summary_.new_written
              << "  changed written: " << summary_.changed_written << "  gone: " << summary_.gone
              << "  missing: " << summary_.missing << "  not written: " << summary_.not_written
              << "\n";
    for (const std::string& package : summary_.packages)
        std::cout << "package: " << package << "\n";
    if (!summary_.report_csv.empty())
        std::cout << "report: " << summary_.report_csv << "\n"
                  << "report page: " << summary_.report_html << "\n";
    std::cout << "outcome: " << watch_outcome_word(summary_.outcome) << std::endl;

    if (s_.args.notify_url) {
        std::string error;
        // On failure only the scheme and host of the webhook are shown.
        if (!post_watch_summary(*s_.args.notify_url, watch_summary_json(summary_), error))
            s_.console.say(trf("the summary could not be sent to {}: {}",
                               {webhook_shown(*s_.args.notify_url), error}));
    }
    return summary_.exit_code;
}

}  // namespace

int watch_command(Session& s, const PlatformPaths& paths, const fs::path& home) {
    const fs::path state = watch_state_file(home);
    std::error_code ec;
    // A failure is ignored here; WatchStore::open reports it.
    fs::create_directories(state.parent_path(), ec);
    // One run at a time: a second would resume the same run beside the first.
    PackageLock lock;
    // Only run takes the lock; add, list and remove work on the state without it. The lock is held
    // until this function returns.
    if (s.args.watch_action == WatchAction::run) {
        lock = PackageLock::take(state);
        if (lock.busy()) {
            s.console.say(
                trf("another watch run is going on ({}); nothing was done", {shown(state)}));
            return EXIT_USAGE;
        }
    }
    std::string error;
    const std::unique_ptr<WatchStore> store = WatchStore::open(state, error);
    if (!store) {
        s.console.say(trf("the watch state {} cannot be used: {}", {shown(state), error}));
        return EXIT_STARTUP;
    }
    // add, list and remove return here; run falls through to the rest of the function.
    switch (s.args.watch_action) {
        case WatchAction::add:
            return watch_add(s, *store);
        case WatchAction::list:
            return watch_list(*store);
        case WatchAction::remove:
            return watch_remove(s, *store);
        default:
            break;
    }
    std::vector<WatchSource> sources;
    if (!chosen_sources(s, store->sources(), s.args.watch_targets, sources)) return EXIT_USAGE;
    // Reached only when the state holds no source, since a target that matches nothing has already
    // returned.
    if (sources.empty()) {
        s.console.say(tr("no source is watched: watch add ADDRESS adds one"));
        return EXIT_USAGE;
    }

    OptionsHolder options;
    // The cookie file is given only with --home. Format and rule flags are left empty because each
    // group sets its own in collect_group.
    StartupRequest request{.paths = paths,
                           .cookie_file = s.args.home ? home / HOME_COOKIE_FILE : fs::path(),
                           .format = std::nullopt,
                           .log_file = s.args.log_file,
                           .home_given = s.args.home.has_value(),
                           .rule_flags = {}};
    const StartupResult start = run_startup(request, s.console, options);
    if (start.exit_code != 0) return start.exit_code;
    WatchRunner runner(s, paths, *store);
    return runner.run(start, sources);
}

}  // namespace shelf::cli
