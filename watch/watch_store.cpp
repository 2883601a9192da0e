/*
 * Keeps the watch state in one SQLite file through a small prepared-statement wrapper and a
 * transaction guard that rolls back unless committed. Opening the store creates the folder and
 * runs the schema each time. A run is one `runs` row. `set_pending` replaces what each source
 * still has to write. `apply_written` moves pending rows whose item ids appear in a written
 * package into `items` and deletes them from `pending`. `finish_run` then, in one transaction,
 * marks items seen, missing or gone, notes each source's counts, sets the run's finish time and
 * drops its leftover pending rows.
 */
#include "watch/watch_store.h"

#include <sqlite3.h>

#include <set>
#include <system_error>

namespace shelf {

namespace fs = std::filesystem;

namespace {

const char* const SCHEMA = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS sources (
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL UNIQUE,
    mode TEXT NOT NULL,
    format TEXT NOT NULL,
    rules TEXT NOT NULL,
    pages TEXT NOT NULL DEFAULT '',
    added_at INTEGER NOT NULL,
    last_run_at INTEGER NOT NULL DEFAULT 0,
    last_new INTEGER NOT NULL DEFAULT 0,
    last_changed INTEGER NOT NULL DEFAULT 0,
    last_gone INTEGER NOT NULL DEFAULT 0,
    last_status TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS items (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    item_id BLOB NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    listed_name BLOB NOT NULL,
    listed_price BLOB NOT NULL,
    listed_address BLOB NOT NULL DEFAULT '',
    package TEXT NOT NULL,
    written_title BLOB NOT NULL,
    written_price BLOB NOT NULL,
    missing_runs INTEGER NOT NULL DEFAULT 0,
    gone INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source_id, item_id));
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    folder TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    finished_at INTEGER);
CREATE TABLE IF NOT EXISTS pending (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    item_id BLOB NOT NULL,
    kind INTEGER NOT NULL,
    name BLOB NOT NULL,
    price BLOB NOT NULL,
    address BLOB NOT NULL,
    PRIMARY KEY (run_id, source_id, item_id));
)sql";

/// One prepared statement; values are bound, never spliced into the text.
class Statement {
public:
    // When prepare fails, `stmt_` stays null and `step` returns SQLITE_ERROR, so every caller's
    // failure path is taken.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    // sqlite3_finalize on a null handle is a no-op. Copies are deleted because two owners would
    // finalize one handle twice.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int k, std::int64_t v) {
        sqlite3_bind_int64(stmt_, k, v);
        return *this;
    }
    Statement& bind_text(int k, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the `rules_text`
        // result may be bound. The explicit size keeps embedded zero bytes.
        sqlite3_bind_text(stmt_, k, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // GBK texts are kept as the bytes they are.
    Statement& bind_blob(int k, const std::string& v) {
        // Bound as BLOB so SQLite stores and compares the raw bytes, with no text encoding
        // applied.
        sqlite3_bind_blob(stmt_, k, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Resets after one step so the statement can run again; the bindings stay until `reset()`. A
    // returned row also counts as success.
    bool run() {
        const int rc = step();
        sqlite3_reset(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // Clears the previous bindings before each rebinding in the loops below.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int k) const { return sqlite3_column_int64(stmt_, k); }
    // Reads any column, text or blob, as raw bytes. A NULL or empty value gives a null pointer and
    // so an empty string. The blob is fetched before its size, as SQLite requires.
    std::string bytes(int k) const {
        const void* data = sqlite3_column_blob(stmt_, k);
        const int size = sqlite3_column_bytes(stmt_, k);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

/// A transaction that rolls back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at once, so a competing writer waits out the busy timeout and
    // then fails here, not partway through. If BEGIN fails, `ok_` stays false and the destructor
    // issues no ROLLBACK.
    explicit Transaction(sqlite3* db) : db_(db) {
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The early `return false` and `return -1` paths in the methods below rely on this rollback to
    // undo their partial writes.
    ~Transaction() {
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    // `done_` is set before COMMIT so the destructor never sends ROLLBACK after a commit attempt.
    bool commit() {
        done_ = true;
        return ok_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

// The rule flags as "key=value" lines; values never hold a line end (the flags refuse it
// no further: a line end in a value is dropped with the rest of its line).
std::string rules_text(const std::map<std::string, std::string>& rules) {
    // The map is ordered, so keys come out sorted. Example: {b:"x", a:"1"} gives "a=1\nb=x\n".
    std::string text;
    for (const auto& [key, value] : rules) text += key + "=" + value + "\n";
    return text;
}

// Splits on line ends. The key is the text before the first '=' and the value is the rest, which
// may hold more '=' signs. Lines without '=' are skipped, and a repeated key keeps the last value.
// Example: "a=1=2\nb\n" gives {a:"1=2"}.
std::map<std::string, std::string> rules_of(const std::string& text) {
    std::map<std::string, std::string> rules;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            rules[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return rules;
}

// Reads ten columns starting at `first`, in exactly the order of ITEM_COLUMNS.
SeenItem seen_item_of(const Statement& q, int first) {
    SeenItem item;
    item.item_id = q.bytes(first);
    item.first_seen = q.integer(first + 1);
    item.last_seen = q.integer(first + 2);
    item.listed_name = q.bytes(first + 3);
    item.listed_price = q.bytes(first + 4);
    item.package = q.bytes(first + 5);
    item.written_title = q.bytes(first + 6);
    item.written_price = q.bytes(first + 7);
    item.missing_runs = static_cast<int>(q.integer(first + 8));
    item.gone = q.integer(first + 9) != 0;
    return item;
}

// Changing this order breaks `seen_item_of`, which reads the columns by position.
constexpr const char* ITEM_COLUMNS =
    "item_id, first_seen, last_seen, listed_name, listed_price, package, written_title, "
    "written_price, missing_runs, gone";

}  // namespace

// Example: home "/h" gives "/h/state/watch.sqlite".
fs::path watch_state_file(const fs::path& home) { return home / "state" / "watch.sqlite"; }

std::unique_ptr<WatchStore> WatchStore::open(const fs::path& file, std::string& error) {
    std::error_code ec;
    // A failure here is ignored; opening the file then fails and reports the error.
    fs::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open can still return a handle, which carries the message and must be closed. A
        // null handle means SQLite could not allocate one.
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    // One exec call runs every statement of the schema. The message is allocated by SQLite and
    // freed with sqlite3_free.
    if (sqlite3_exec(db, SCHEMA, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    // The constructor is private, so `make_unique` cannot reach it.
    return std::unique_ptr<WatchStore>(new WatchStore(db));
}

WatchStore::~WatchStore() { sqlite3_close(db_); }

std::int64_t WatchStore::add_source(const WatchSource& source, std::int64_t now,
                                    std::string& error) {
    // Columns not named here (last_run_at, last_new and the rest) take their schema defaults.
    Statement q(db_,
                "INSERT INTO sources (address, mode, format, rules, added_at, pages) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q.bind_text(1, source.address)
        .bind_text(2, source.mode)
        .bind_text(3, source.format)
        .bind_text(4, rules_text(source.rule_flags))
        .bind(5, now)
        .bind_text(6, source.pages);
    const int rc = q.step();
    if (rc != SQLITE_DONE) {
        // A UNIQUE clash on `address` makes step return SQLITE_CONSTRAINT. In every failure case,
        // 0 is the failure value.
        error = rc == SQLITE_CONSTRAINT ? "watched already" : sqlite3_errmsg(db_);
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

bool WatchStore::remove_source(std::int64_t id) {
    Statement q(db_, "DELETE FROM sources WHERE id = ?1");
    q.bind(1, id);
    // sqlite3_changes counts only rows this DELETE removed, not the cascaded items, so 0 means no
    // source had that id.
    return q.step() == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

// Returned in ascending id order.
std::vector<WatchSource> WatchStore::sources() const {
    std::vector<WatchSource> list;
    Statement q(db_,
                "SELECT id, address, mode, format, rules, added_at, last_run_at, last_new, "
                "last_changed, last_gone, last_status, pages FROM sources ORDER BY id");
    while (q.step() == SQLITE_ROW) {
        WatchSource s;
        s.id = q.integer(0);
        s.address = q.bytes(1);
        s.mode = q.bytes(2);
        s.format = q.bytes(3);
        s.rule_flags = rules_of(q.bytes(4));
        s.added_at = q.integer(5);
        s.last_run_at = q.integer(6);
        s.last_new = static_cast<int>(q.integer(7));
        s.last_changed = static_cast<int>(q.integer(8));
        s.last_gone = static_cast<int>(q.integer(9));
        s.last_status = q.bytes(10);
        s.pages = q.bytes(11);
        list.push_back(std::move(s));
    }
    return list;
}

// Includes items already gone. The map is keyed by the item id bytes.
std::map<Text, SeenItem> WatchStore::items_of(std::int64_t source_id) const {
    std::map<Text, SeenItem> items;
    const std::string sql =
        std::string("SELECT ") + ITEM_COLUMNS + " FROM items WHERE source_id = ?1";
    Statement q(db_, sql.c_str());
    q.bind(1, source_id);
    while (q.step() == SQLITE_ROW) {
        SeenItem item = seen_item_of(q, 0);
        items.emplace(item.item_id, std::move(item));
    }
    return items;
}

// ORDER BY rowid keeps first-insert order. An upsert keeps an existing row's rowid, so an item
// known from an earlier package keeps its old position.
std::vector<ItemEntry> WatchStore::items_in_package(const std::string& package) const {
    std::vector<ItemEntry> entries;
    Statement q(db_,
                "SELECT listed_name, listed_price, listed_address, item_id FROM items "
                "WHERE package = ?1 ORDER BY rowid");
    q.bind_text(1, package);
    // The same item id under two sources is listed once, from the first row met.
    std::set<Text> met;
    while (q.step() == SQLITE_ROW) {
        ItemEntry entry{q.bytes(0), q.bytes(1), q.bytes(2), q.bytes(3)};
        if (met.insert(entry.id).second) entries.push_back(std::move(entry));
    }
    return entries;
}

// Only the newest unfinished run is returned; older unfinished ones are not.
std::optional<WatchRun> WatchStore::unfinished_run() const {
    Statement q(db_,
                "SELECT id, folder, started_at FROM runs WHERE finished_at IS NULL "
                "ORDER BY id DESC LIMIT 1");
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return WatchRun{q.integer(0), q.bytes(1), q.integer(2)};
}

// On failure it returns a default WatchRun with id 0. `finished_at` stays NULL until `finish_run`,
// which is how a stopped run is found again.
WatchRun WatchStore::begin_run(const std::string& folder, std::int64_t now) {
    Statement q(db_, "INSERT INTO runs (folder, started_at) VALUES (?1, ?2)");
    q.bind_text(1, folder).bind(2, now);
    if (q.step() != SQLITE_DONE) return {};
    return WatchRun{sqlite3_last_insert_rowid(db_), folder, now};
}

bool WatchStore::set_pending(std::int64_t run_id, std::int64_t source_id,
                             const std::vector<PendingItem>& items) {
    // The delete and the inserts share one transaction, so the source's pending set is replaced
    // whole or not at all.
    Transaction t(db_);
    if (!t.ok()) return false;
    Statement clear(db_, "DELETE FROM pending WHERE run_id = ?1 AND source_id = ?2");
    clear.bind(1, run_id).bind(2, source_id);
    if (!clear.run()) return false;
    // OR REPLACE means a repeated item id in `items` keeps its last entry, because of the (run,
    // source, item) key.
    Statement add(db_,
                  "INSERT OR REPLACE INTO pending (run_id, source_id, item_id, kind, name, price, "
                  "address) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const PendingItem& item : items) {
        add.reset();
        add.bind(1, run_id)
            .bind(2, source_id)
            .bind_blob(3, item.entry.id)
            .bind(4, item.kind == WatchChange::fresh ? 0 : 1)
            .bind_blob(5, item.entry.name)
            .bind_blob(6, item.entry.price)
            .bind_blob(7, item.entry.address);
        if (!add.run()) return false;
    }
    return t.commit();
}

std::vector<PendingItem> WatchStore::pending(std::int64_t run_id) const {
    std::vector<PendingItem> items;
    Statement q(db_,
                "SELECT source_id, kind, name, price, address, item_id FROM pending "
                "WHERE run_id = ?1 ORDER BY source_id, rowid");
    q.bind(1, run_id);
    while (q.step() == SQLITE_ROW) {
        PendingItem item;
        item.source_id = q.integer(0);
        // Any stored kind other than 0 reads back as changed.
        item.kind = q.integer(1) == 0 ? WatchChange::fresh : WatchChange::changed;
        item.entry = ItemEntry{q.bytes(2), q.bytes(3), q.bytes(4), q.bytes(5)};
        items.push_back(std::move(item));
    }
    return items;
}

// Matching is by item id only, so one written row serves the pending rows of every source that
// shares the id. Rows absent from `pending` are ignored, and a repeated id in `rows` keeps its
// first row. Applied rows are deleted from `pending`, so applying the same package again finds
// none and returns 0.
int WatchStore::apply_written(std::int64_t run_id, WatchChange kind, const std::string& package,
                              const std::vector<WrittenRow>& rows, std::int64_t now) {
    std::map<Text, const WrittenRow*> by_id;
    for (const WrittenRow& row : rows) by_id.emplace(row.item_id, &row);
    Transaction t(db_);
    if (!t.ok()) return -1;
    Statement q(db_,
                "SELECT source_id, item_id, name, price, address FROM pending "
                "WHERE run_id = ?1 AND kind = ?2");
    q.bind(1, run_id).bind(2, kind == WatchChange::fresh ? 0 : 1);
    // A new item gets first_seen = last_seen = now. A known item keeps first_seen, has its missing
    // count and gone flag cleared, and takes the new listed and written values.
    Statement upsert(db_,
                     "INSERT INTO items (source_id, item_id, first_seen, last_seen, listed_name, "
                     "listed_price, package, written_title, written_price, listed_address) "
                     "VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                     "ON CONFLICT (source_id, item_id) DO UPDATE SET last_seen = ?3, "
                     "listed_name = ?4, listed_price = ?5, package = ?6, written_title = ?7, "
                     "written_price = ?8, listed_address = ?9, missing_runs = 0, gone = 0");
    Statement done(db_,
                   "DELETE FROM pending WHERE run_id = ?1 AND source_id = ?2 AND item_id = ?3");
    // Read first, then write: the pending rows are not changed under a running query.
    struct Found {
        std::int64_t source_id;
        Text id, name, price, address;
        const WrittenRow* row;
    };
    // The values are copied out because the column bytes are valid only while the current row is.
    std::vector<Found> found;
    while (q.step() == SQLITE_ROW) {
        const auto row = by_id.find(q.bytes(1));
        if (row != by_id.end())
            found.push_back(
                {q.integer(0), q.bytes(1), q.bytes(2), q.bytes(3), q.bytes(4), row->second});
    }
    int applied = 0;
    for (const Found& f : found) {
        upsert.reset();
        upsert.bind(1, f.source_id)
            .bind_blob(2, f.id)
            .bind(3, now)
            .bind_blob(4, f.name)
            .bind_blob(5, f.price)
            .bind_text(6, package)
            .bind_blob(7, f.row->title)
            .bind_blob(8, f.row->price)
            .bind_blob(9, f.address);
        done.reset();
        done.bind(1, run_id).bind(2, f.source_id).bind_blob(3, f.id);
        // Returning here rolls back every upsert and delete done so far in this call.
        if (!upsert.run() || !done.run()) return -1;
        ++applied;
    }
    return t.commit() ? applied : -1;
}

bool WatchStore::finish_run(std::int64_t run_id, const std::vector<ListedSource>& listed,
                            std::int64_t now, std::vector<MissingItem>& missing) {
    // If this returns false, `missing` may already hold items although the state was rolled back.
    missing.clear();
    Transaction t(db_);
    if (!t.ok()) return false;
    Statement seen(db_,
                   "UPDATE items SET last_seen = ?3, missing_runs = 0, gone = 0 "
                   "WHERE source_id = ?1 AND item_id = ?2");
    Statement lacked(db_,
                     "UPDATE items SET missing_runs = missing_runs + 1, gone = (missing_runs >= 1) "
                     "WHERE source_id = ?1 AND item_id = ?2");
    Statement note(db_,
                   "UPDATE sources SET last_run_at = ?2, last_new = ?3, last_changed = ?4, "
                   "last_gone = ?5, last_status = ?6 WHERE id = ?1");
    for (const ListedSource& source : listed) {
        int gone_count = 0;
        // A failed listing leaves the source's items untouched and records gone 0 and "listing
        // failed".
        if (source.listed) {
            const std::set<Text> present(source.item_ids.begin(), source.item_ids.end());
            for (const auto& [id, item] : items_of(source.source_id)) {
                if (present.count(id) != 0) {
                    seen.reset();
                    seen.bind(1, source.source_id).bind_blob(2, id).bind(3, now);
                    if (!seen.run()) return false;
                } else if (!item.gone) {
                    lacked.reset();
                    lacked.bind(1, source.source_id).bind_blob(2, id);
                    if (!lacked.run()) return false;
                    // Mirrors the SQL above: gone when the new count reaches 2.
                    MissingItem m{source.source_id, item, item.missing_runs + 1 >= 2};
                    m.item.missing_runs += 1;
                    m.item.gone = m.gone;
                    gone_count += m.gone ? 1 : 0;
                    missing.push_back(std::move(m));
                }
            }
        }
        note.reset();
        // New and changed counts come from the caller; the gone count covers only items that
        // became gone in this run.
        note.bind(1, source.source_id)
            .bind(2, now)
            .bind(3, source.fresh)
            .bind(4, source.changed)
            .bind(5, gone_count)
            .bind_text(6, source.listed ? "ok" : "listing failed");
        if (!note.run()) return false;
    }
    // Setting finished_at stops `unfinished_run` from returning this run. The run's remaining
    // pending rows are deleted with it, in the same commit.
    Statement end(db_, "UPDATE runs SET finished_at = ?2 WHERE id = ?1");
    end.bind(1, run_id).bind(2, now);
    Statement forget(db_, "DELETE FROM pending WHERE run_id = ?1");
    forget.bind(1, run_id);
    if (!end.run() || !forget.run()) return false;
    return t.commit();
}

}  // namespace shelf
