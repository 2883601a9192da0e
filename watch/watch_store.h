#pragma once

// The state of the watched sources, kept in one SQLite file: the sources with the copy rules
// and dialect each is collected with, every item seen per source, and the runs with the items
// each still has to write. Every statement is a prepared one with bound values.
//
// A run's items are applied to the state only once a package that holds them is written, so
// a run that is stopped or killed leaves the rest to the next one, which resumes it (same run
// folder, same packages). One process at a time: callers hold `watch_lock_for` meanwhile.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/item_list.h"
#include "text/gbk_text.h"

struct sqlite3;

namespace shelf {

/// The state file inside a home (the folder that holds options/).
std::filesystem::path watch_state_file(const std::filesystem::path& home);

struct WatchSource {
    std::int64_t id = 0;
    std::string address;  ///< UTF-8, as given
    std::string mode;     ///< "shop" or "list"
    std::string format;   ///< "", "4" or "5" (empty: the options file's)
    std::string pages;    ///< "FIRST-LAST" for a listing of more than 35 pages, else empty
    /// [RULES] key → value (UTF-8), over the options file's rules.
    std::map<std::string, std::string> rule_flags;
    std::int64_t added_at = 0;
    // The last finished run that listed it.
    std::int64_t last_run_at = 0;
    int last_new = 0;
    int last_changed = 0;
    int last_gone = 0;
    std::string last_status;  ///< "", "ok" or "listing failed"
};

/// One item of a source as the state knows it.
struct SeenItem {
    Text item_id;
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    Text listed_name;
    Text listed_price;
    std::string package;  ///< the package its last row went into (UTF-8 path)
    Text written_title;   ///< title and price of that row, after the copy rules
    Text written_price;
    int missing_runs = 0;  ///< finished runs in a row whose listing lacked it
    bool gone = false;
};

enum class WatchChange { fresh, changed };

/// An item a run has to write: new, or listed with another name or price than last time.
struct PendingItem {
    std::int64_t source_id = 0;
    WatchChange kind = WatchChange::fresh;
    ItemEntry entry;
};

struct WatchRun {
    std::int64_t id = 0;
    std::string folder;  ///< UTF-8 path of the run's packages and report
    std::int64_t started_at = 0;
};

/// A row of a written package, as the state records it.
struct WrittenRow {
    Text item_id;
    Text title;
    Text price;
};

/// What a finished run says of one source it listed.
struct ListedSource {
    std::int64_t source_id = 0;
    bool listed = false;  ///< false: the listing failed and no item counts as missing
    std::vector<Text> item_ids;
    int fresh = 0;
    int changed = 0;
};

/// An item the finished run found gone (missing from two listings in a row) or missing once.
struct MissingItem {
    std::int64_t source_id = 0;
    SeenItem item;
    bool gone = false;
};

class WatchStore {
public:
    /// Opens (and makes) the state file; nullopt with `error` when it cannot be used.
    static std::unique_ptr<WatchStore> open(const std::filesystem::path& file, std::string& error);
    ~WatchStore();
    WatchStore(const WatchStore&) = delete;
    WatchStore& operator=(const WatchStore&) = delete;

    /// Adds a source; its id, or 0 with `error` (an address watched already, a write failure).
    std::int64_t add_source(const WatchSource& source, std::int64_t now, std::string& error);
    /// Removes a source with everything known of its items; false when there was none.
    bool remove_source(std::int64_t id);
    std::vector<WatchSource> sources() const;

    /// The items known of a source, by item id.
    std::map<Text, SeenItem> items_of(std::int64_t source_id) const;

    /// The items whose last row went into `package`, as list rows (listed name, price and
    /// address), for opening a run's package in an item list.
    std::vector<ItemEntry> items_in_package(const std::string& package) const;

    /// The run that was begun and never finished (stopped, killed, failed), if any.
    std::optional<WatchRun> unfinished_run() const;
    WatchRun begin_run(const std::string& folder, std::int64_t now);
    /// Replaces what the run has still to write for `source_id`.
    bool set_pending(std::int64_t run_id, std::int64_t source_id,
                     const std::vector<PendingItem>& items);
    std::vector<PendingItem> pending(std::int64_t run_id) const;
    /// The pending items of `kind` found in a written package take its values: listed name
    /// and price, the package, the written title and price; new ones become known. Applying
    /// the same package again changes nothing. Returns the items applied, -1 when the state
    /// could not be written.
    int apply_written(std::int64_t run_id, WatchChange kind, const std::string& package,
                      const std::vector<WrittenRow>& rows, std::int64_t now);
    /// Ends the run in one step: the listed items are seen now; the known items a listing
    /// lacked count one more missing run, and are gone at the second; each source notes its
    /// counts. `missing` receives the missing and gone items; false when nothing changed.
    bool finish_run(std::int64_t run_id, const std::vector<ListedSource>& listed, std::int64_t now,
                    std::vector<MissingItem>& missing);

private:
    explicit WatchStore(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace shelf
