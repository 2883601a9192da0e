/*
 * Keeps missing-category reports in one SQLite table. `open` opens or creates the database file,
 * switches it to a write-ahead log and creates the table; then `add` inserts one report and `all`
 * reads every report back in insertion order. Each call holds the store's mutex and prepares a
 * fresh statement, which `Statement` finalizes on every return path.
 */
#include "services/maker_service/report_store.h"

#include <sqlite3.h>

namespace shelf {

namespace {

// The AUTOINCREMENT id gives the order that `all` reads back; every other column is text, stored
// exactly as given.
constexpr const char* CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS missing_category_reports ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " item_id TEXT NOT NULL,"
    " category_id TEXT NOT NULL,"
    " reported_at TEXT NOT NULL,"
    " client TEXT NOT NULL)";
constexpr const char* INSERT_REPORT =
    "INSERT INTO missing_category_reports (item_id, category_id, reported_at, client)"
    " VALUES (?1, ?2, ?3, ?4)";
constexpr const char* SELECT_REPORTS =
    "SELECT item_id, category_id, reported_at, client FROM missing_category_reports ORDER BY id";
constexpr const char* JOURNAL_SETTINGS = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
constexpr int BUSY_TIMEOUT_MS = 5000;

// Finalizing runs on each early return too, such as after a failed bind; finalizing a null handle
// does nothing.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

// A NULL column reads back as an empty string.
std::string column_text(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

ReportStore::Open ReportStore::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // CREATE makes the file on first use; FULLMUTEX lets SQLite serialize use of the connection
    // itself.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        std::string error = "cannot open report database " + path.string() + ": " +
                            (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite may hand back a handle even when opening fails, so it is closed here.
        sqlite3_close(db);
        return {nullptr, error};
    }
    // A write blocked by another connection's lock is retried for up to five seconds before it
    // fails.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // A rollback journal syncs the disk several times per report (about 50 reports/s here),
    // and every waiting report holds one of the service's few serving threads. A write-ahead
    // log syncs only at checkpoints; a crash may lose the last reports, never the file.
    if (sqlite3_exec(db, JOURNAL_SETTINGS, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, CREATE_TABLE, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string error =
            "cannot prepare report database " + path.string() + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return {nullptr, error};
    }
    return {std::unique_ptr<ReportStore>(new ReportStore(db)), {}};
}

ReportStore::~ReportStore() { sqlite3_close(db_); }

bool ReportStore::add(const MissingCategoryReport& report) {
    std::lock_guard lock(mutex_);
    Statement statement;
    if (sqlite3_prepare_v2(db_, INSERT_REPORT, -1, &statement.handle, nullptr) != SQLITE_OK)
        return false;
    const std::string* values[] = {&report.item_id, &report.category_id, &report.reported_at,
                                   &report.client};
    for (int n = 0; n < 4; ++n) {
        const std::string& value = *values[n];
        // Parameters count from 1, matching ?1 to ?4; SQLITE_TRANSIENT makes SQLite copy each
        // value before the call returns.
        if (sqlite3_bind_text(statement.handle, n + 1, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
    }
    return sqlite3_step(statement.handle) == SQLITE_DONE;
}

std::vector<MissingCategoryReport> ReportStore::all() const {
    std::lock_guard lock(mutex_);
    std::vector<MissingCategoryReport> reports;
    Statement statement;
    // A failed prepare looks the same as an empty table.
    if (sqlite3_prepare_v2(db_, SELECT_REPORTS, -1, &statement.handle, nullptr) != SQLITE_OK)
        return reports;
    // The loop stops at the first step that is not a row, so a step error returns the rows read so
    // far.
    while (sqlite3_step(statement.handle) == SQLITE_ROW)
        reports.push_back({column_text(statement.handle, 0), column_text(statement.handle, 1),
                           column_text(statement.handle, 2), column_text(statement.handle, 3)});
    return reports;
}

}  // namespace shelf
