/*
 * Picks the name for a new package in a folder, and splits a CSV path into the folder, base name
 * and picture folder that make up a SaveTarget. reserve_package_name tests each candidate name
 * against existing CSVs and journals, claims the first free one by creating its picture folder,
 * and builds the target with save_target_of.
 */
#include "engine/package_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "config/platform_paths.h"
#include "engine/row_journal.h"
#include "text/file_io.h"

namespace shelf {

namespace fs = std::filesystem;

Text SaveTarget::picture_folder() const {
    return package_folder + base_name + Text(PATH_SEPARATOR);
}

std::optional<SaveTarget> reserve_package_name(const Text& folder, std::int64_t seconds) {
    const Text stem = "csv" + std::to_string(seconds);
    // Up to 1000 names are tried: with seconds 42 they are "csv42", then "csv42_2", "csv42_3" and
    // so on.
    for (int n = 1; n <= 1000; ++n) {
        const Text base = n == 1 ? stem : stem + "_" + std::to_string(n);
        const Text csv_path = folder + base + ".csv";
        const fs::path csv_file = path_from_text(csv_path);
        std::error_code ec;
        // symlink_status makes even a dangling link count as taken.
        if (fs::exists(fs::symlink_status(csv_file, ec))) continue;
        // Journals are "<csv>.journal" or "<csv>.N.journal".
        bool journal_there = false;
        const std::string journal_prefix = csv_file.filename().string() + ".";
        for (fs::directory_iterator it(csv_file.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with(journal_prefix) && name.ends_with(JOURNAL_SUFFIX)) {
                journal_there = true;
                break;
            }
        }
        if (journal_there) continue;
        // mkdir either makes the folder or finds it there: the one that made it owns the name.
        if (::mkdir(path_from_text(folder + base).c_str(), 0777) == 0) {
            return save_target_of(csv_path);
        }
        // Any mkdir failure other than an existing folder ends the search with nullopt.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

SaveTarget save_target_of(const Text& csv_path) {
    SaveTarget target;
    target.csv_path = csv_path;
    const std::size_t cut = csv_path.rfind(PATH_SEPARATOR);
    // With no separator the folder is empty and the whole path is the name.
    const std::size_t name_start = cut == Text::npos ? 0 : cut + PATH_SEPARATOR.size();
    target.package_folder = csv_path.substr(0, name_start);
    const Text name = csv_path.substr(name_start);
    // The base name stops at the first dot, so "a.b.csv" gives "a".
    target.base_name = name.substr(0, name.find('.'));
    return target;
}

}  // namespace shelf
