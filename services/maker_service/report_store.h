#pragma once

// Missing-category reports, kept in an SQLite file. Safe to use from several threads.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace shelf {

struct MissingCategoryReport {
    std::string item_id;
    std::string category_id;
    std::string reported_at;  ///< local time "YYYY-MM-DD HH:MM:SS"
    std::string client;       ///< the reporting peer's address
    bool operator==(const MissingCategoryReport&) const = default;
};

class ReportStore {
public:
    struct Open {
        std::unique_ptr<ReportStore> store;
        std::string error;
    };
    /// Opens (creating when missing) the database and its table.
    static Open open(const std::filesystem::path& path);

    ~ReportStore();
    ReportStore(const ReportStore&) = delete;
    ReportStore& operator=(const ReportStore&) = delete;

    /// Stores one report; false when the database refuses it.
    bool add(const MissingCategoryReport& report);
    /// Every stored report, oldest first (for tests and inspection).
    std::vector<MissingCategoryReport> all() const;

private:
    explicit ReportStore(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    mutable std::mutex mutex_;
};

}  // namespace shelf
