/*
 * Lists one shop or list address into an ItemList while the terminal shows live progress, checks
 * where a list file may go, and writes listed entries to it. list_address runs the ItemListBuilder
 * on a worker thread and polls a shared atomic flag every 100 ms to refresh the status line. The
 * ListingReport is read only after the join. check_list_out refuses a folder path or an unwritable
 * parent folder. write_listed sets the writing stop phase before it creates the folder and writes
 * the file.
 */
#include <atomic>
#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>

#include "cli/cli_app.h"
#include "cli/messages.h"
#include "cli/save_path.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "listing/item_list_builder.h"
#include "listing/list_file.h"

namespace shelf::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Lists the address into `items`; 0 when at least one row was added.
int list_address(Session& s, TerminalHost& host, ItemList& items, const fs::path& cookie_file) {
    ItemListBuilder builder(ListingSetup{items, host, host});
    builder.set_collect_mode(*s.args.mode);
    // Only the builder gets the converted text; the status line and messages below keep the UTF-8
    // s.args.address.
    const Text address = utf8_to_gbk(s.args.address);

    // The builder blocks in its fetches: it runs on a thread of its own so that the terminal
    // keeps showing what it found.
    std::atomic<bool> finished{false};
    // Written by the walker thread and read only after join(), which orders that write before the
    // reads below.
    ListingReport report;
    std::thread walker([&] {
        report = builder.add_to_list(address);
        finished = true;
    });
    // The loop can run up to 100 ms after the builder is done, because the flag is checked only
    // between sleeps.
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

    // A declined page range ends with a usage error before any empty-list message is given.
    if (report.outcome == ListingOutcome::range_declined || host.range_declined())
        return EXIT_USAGE;
    // failure_cause is reported only when nothing was listed; when some rows came, the command
    // still succeeds.
    if (items.empty() && !report.failure_cause.empty()) {
        // The proxy kept the page from coming: a login cookie would not help.
        s.console.say(trf("no items were listed from {}: {}",
                          {s.args.address, display_text(report.failure_cause)}));
        return EXIT_SOME_FAILED;
    }
    if (items.empty()) {
        std::string note = "no items were listed from " + s.args.address;
        // The cookie hint is given in every mode except single.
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

int check_list_out(Session& s, const fs::path& list_out) {
    const fs::path folder = list_out.parent_path();
    std::error_code ec;
    // On an error such as a path that does not exist, is_directory gives false, so a new file name
    // passes this check.
    if (fs::is_directory(list_out, ec)) {
        s.console.say(trf("--out {} is a folder; name the list file", {shown(list_out)}));
        return EXIT_USAGE;
    }
    std::string reason;
    if (!check_writable_folder(folder, reason)) {
        s.console.say(
            trf("cannot write the list file to the folder {}: {}", {shown(folder), reason}));
        return EXIT_USAGE;
    }
    return 0;
}

int write_listed(Session& s, const std::vector<ItemEntry>& entries, const fs::path& list_out) {
    s.signals.set_phase(StopPhase::writing);
    std::error_code ec;
    // A failure here is ignored; it shows up in the status that write_item_list_file returns.
    fs::create_directories(list_out.parent_path(), ec);
    const ItemListFileWrite written = write_item_list_file(list_out, entries);
    if (written.status != ListFileStatus::ok) {
        s.console.say(trf("cannot write the list file {}: {}", {shown(list_out), written.detail}));
        return EXIT_USAGE;
    }
    // The counts go to standard output, apart from the console messages.
    std::cout << "listed: " << entries.size() << "\n"
              << "list file: " << shown(list_out) << std::endl;
    return EXIT_ALL_WRITTEN;
}

}  // namespace shelf::cli
