// Journals of interrupted collections: their rows written into their package, or carried
// into the next job that writes it.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/collection_engine.h"
#include "engine/job_texts.h"
#include "engine/package_notes.h"
#include "engine/package_writer.h"

namespace shelf {

namespace fs = std::filesystem;
using namespace job_texts;

namespace {

/// The readable journals among `files`, oldest job first, when they all belong to one package.
struct GatheredJournals {
    JournalRecovery::Status status = JournalRecovery::Status::nothing;
    Text csv_path;
    std::vector<JournalRow> rows;
    std::vector<fs::path> files;
    std::vector<FileLock> locks;  ///< one per file: no other process touches them meanwhile
    PackageFormat format = PackageFormat::v5;
};

GatheredJournals gather_journals(const std::vector<fs::path>& files) {
    GatheredJournals gathered;
    std::vector<std::pair<JournalContents, fs::path>> journals;
    for (const fs::path& file : files) {
        // Locked before it is read: the rows read are then all the rows there will be.
        FileLock lock(file);
        if (lock.busy()) {
            gathered.status = JournalRecovery::Status::in_use;
            gathered.locks.clear();
            return gathered;
        }
        JournalContents contents = read_journal(file);
        if (contents.ok()) {
            journals.emplace_back(std::move(contents), file);
            gathered.locks.push_back(std::move(lock));
        }
    }
    if (journals.empty()) return gathered;
    std::stable_sort(journals.begin(), journals.end(), [](const auto& a, const auto& b) {
        return a.first.header.started < b.first.header.started;
    });
    gathered.csv_path = journals.front().first.header.csv_path;
    for (auto& [contents, file] : journals) {
        if (contents.header.csv_path != gathered.csv_path) {
            gathered.status = JournalRecovery::Status::different_packages;
            return gathered;
        }
    }
    for (auto& [contents, file] : journals) {
        gathered.format = contents.package_format();
        for (JournalRow& row : contents.rows) gathered.rows.push_back(std::move(row));
        gathered.files.push_back(file);
    }
    gathered.status = JournalRecovery::Status::written;
    return gathered;
}

/// Keeps a file that stands where a recovered package goes under "<stem>.kept[N]<ext>" (a
/// second name for the same file, so the package write can then replace the first name).
/// Nullopt when it could not be kept; an empty path when there was nothing to keep.
std::optional<fs::path> keep_file_in_the_way(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return fs::path();
    for (int n = 1; n < 1000; ++n) {
        fs::path kept =
            file.parent_path() / (file.stem().string() + ".kept" +
                                  (n > 1 ? std::to_string(n) : "") + file.extension().string());
        if (::link(file.c_str(), kept.c_str()) == 0) return kept;
        if (errno == EEXIST) continue;
        // A file system without hard links: a copy that never replaces anything.
        std::error_code copy_ec;
        if (fs::copy_file(file, kept, fs::copy_options::none, copy_ec)) return kept;
        if (fs::exists(kept, copy_ec)) continue;
        return std::nullopt;
    }
    return std::nullopt;
}

// What a recovery reports before anything is written.
JournalRecovery recovery_of(const GatheredJournals& gathered) {
    JournalRecovery result;
    result.status = gathered.status;
    result.csv_path = gathered.csv_path;
    result.rows = static_cast<int>(gathered.rows.size());
    result.format = gathered.format;
    return result;
}

}  // namespace

void CollectionEngine::remove_recovered_items(const std::vector<JournalRow>& rows) {
    std::set<Text> ids;
    for (const JournalRow& row : rows) {
        if (!row.entry.id.empty()) ids.insert(row.entry.id);
    }
    std::vector<RowId> doomed;
    for (const ItemRow& row : setup_.items.rows()) {
        if (ids.count(row.entry.id) != 0) doomed.push_back(row.row_id);
    }
    if (setup_.items.remove_rows(doomed) > 0) setup_.host.show_count(setup_.items.size());
}

JournalRecovery CollectionEngine::recover_journals(const std::vector<fs::path>& journals) {
    GatheredJournals gathered = gather_journals(journals);
    JournalRecovery result = recovery_of(gathered);
    if (gathered.status != JournalRecovery::Status::written) return result;

    const fs::path csv_file = path_from_text(gathered.csv_path);
    const PackageLock package_lock = PackageLock::take(csv_file);
    if (package_lock.busy()) {
        result.status = JournalRecovery::Status::in_use;
        return result;
    }
    // A journal of a job that was adding to this package: its rows go after the package's own
    // (those it already holds, written before a kill came, not twice).
    std::optional<std::string> appended_to;
    if (save_mode() == SaveMode::append &&
        path_from_text(save_target().csv_path).lexically_normal() == csv_file.lexically_normal()) {
        appended_to = read_whole_file(csv_file);
        if (appended_to && package_format_of(*appended_to) != gathered.format)
            appended_to.reset();
    }
    // Rows the package holds without all their pictures are replaced by the journal's whole
    // ones (journalled rows always are), and leave the notes' list once the package is written.
    PackageNotes notes;
    std::set<Text> replaced_ids;
    if (appended_to) {
        notes = read_package_notes(csv_file);
        const std::vector<Text> ids = package_item_ids(*appended_to, gathered.format);
        const std::set<Text> in_package(ids.begin(), ids.end());
        std::erase_if(gathered.rows, [&](const JournalRow& row) {
            if (in_package.count(row.entry.id) == 0) return false;
            if (notes.unfinished.count(row.entry.id) == 0) return true;
            replaced_ids.insert(row.entry.id);
            return false;
        });
        result.rows = static_cast<int>(gathered.rows.size());
    }

    Text package_text;
    for (const JournalRow& row : gathered.rows) package_text += row.row_text;
    // The passes a finished job runs; the rows were journalled before them.
    run_end_passes(package_text);
    // The rows' own dialect, whatever the setting says now: a header of the other dialect
    // would not fit them.
    const Text file_text =
        appended_to
            ? appended_package_file_text(
                  package_file_text_without(*appended_to, gathered.format, replaced_ids),
                  package_text, gathered.format)
            : package_file_text(package_text, gathered.format);

    const std::optional<fs::path> kept =
        gathered.csv_path.empty() ? std::optional<fs::path>()
        : appended_to             ? std::optional<fs::path>(fs::path())
                                  : keep_file_in_the_way(csv_file);
    if (!kept || !write_package_file(csv_file, file_text)) {
        if (kept && !kept->empty()) ::unlink(kept->c_str());
        result.status = JournalRecovery::Status::write_failed;
        log_line(time_text() + Text(LINE_FILE_FAILED) + gathered.csv_path + "\r\n");
        return result;
    }
    if (!replaced_ids.empty()) {
        // A failed write leaves them listed: they are fetched again, nothing passes for whole.
        for (const JournalRow& row : gathered.rows) notes.unfinished.erase(row.entry.id);
        write_package_notes(csv_file, notes);
    }
    delete_journal_files(gathered.files);
    {
        std::lock_guard lock(engine_mutex_);
        if (carried_ && carried_->csv_path == gathered.csv_path) carried_.reset();
    }
    log_line(time_text() + Text(LINE_JOURNAL_RECOVERED) + std::to_string(result.rows) +
             Text(LINE_JOURNAL_ITEMS) + "\r\n");
    log_line(time_text() + Text(LINE_FILE_WRITTEN));
    log_line(time_text() + Text(LINE_PACKAGE_PLACE) + gathered.csv_path + "\r\n");
    if (!kept->empty()) {
        // What the kept file's notes say is about the kept file, not about these rows.
        move_package_notes(csv_file, *kept);
        result.kept_package = text_from_path(*kept);
        log_line(time_text() + Text(LINE_JOURNAL_KEPT_PACKAGE) + result.kept_package + "\r\n");
    }
    remove_recovered_items(gathered.rows);
    return result;
}

JournalRecovery CollectionEngine::carry_journals(const std::vector<fs::path>& journals) {
    GatheredJournals gathered = gather_journals(journals);
    JournalRecovery result = recovery_of(gathered);
    if (gathered.status != JournalRecovery::Status::written) return result;
    for (const JournalRow& row : gathered.rows) {
        if (row.format != setup_.options.saved().package_format) {
            result.status = JournalRecovery::Status::other_dialect;
            result.format = row.format;
            return result;
        }
    }
    remove_recovered_items(gathered.rows);
    result.status = JournalRecovery::Status::carried;
    std::lock_guard lock(engine_mutex_);
    carried_ = Carried{gathered.csv_path, std::move(gathered.rows), std::move(gathered.files),
                       std::move(gathered.locks)};
    return result;
}

}  // namespace shelf
