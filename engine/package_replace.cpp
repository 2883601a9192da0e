#include "engine/package_replace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/platform_paths.h"
#include "engine/package_notes.h"
#include "engine/package_writer.h"
#include "text/file_io.h"
#include "text/gbk_text.h"

namespace shelf {

namespace fs = std::filesystem;

SaveTarget replacement_target(const SaveTarget& final_target) {
    SaveTarget staged;
    staged.package_folder = final_target.package_folder;
    staged.base_name = final_target.base_name + ".replacing";
    staged.csv_path = staged.package_folder + staged.base_name + ".csv";
    return staged;
}

bool replace_package(const SaveTarget& staged, const SaveTarget& final_target,
                     std::string& error) {
    const fs::path staged_csv = path_from_text(staged.csv_path);
    const std::optional<std::string> text = read_whole_file(staged_csv);
    if (!text) {
        error = "cannot read " + staged_csv.string() + ": " + std::strerror(errno);
        return false;
    }
    // Description pictures are addressed by their full path, inside the picture folder.
    const Text moved =
        replace_all(*text, staged.picture_folder(), final_target.picture_folder());
    const fs::path final_csv = path_from_text(final_target.csv_path);
    if (!write_package_file(final_csv, moved)) {
        error = "cannot write " + final_csv.string() + ": " + std::strerror(errno);
        return false;
    }
    // What the new package remembers (its rules, its unfinished rows) goes with it.
    move_package_notes(staged_csv, final_csv);

    // The new CSV is in place: its pictures follow at once. The old folder is moved aside
    // first so that the new one arrives whole under the name.
    const fs::path staged_folder = path_from_text(staged.package_folder + staged.base_name);
    const fs::path final_folder =
        path_from_text(final_target.package_folder + final_target.base_name);
    std::error_code ec;
    fs::path old_aside;
    if (fs::exists(fs::symlink_status(final_folder, ec))) {
        old_aside = final_folder;
        old_aside += ".replaced-" + std::to_string(::getpid());
        fs::remove_all(old_aside, ec);
        if (::rename(final_folder.c_str(), old_aside.c_str()) != 0) {
            error = "cannot move the old picture folder " + final_folder.string() + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    if (fs::exists(fs::symlink_status(staged_folder, ec)) &&
        ::rename(staged_folder.c_str(), final_folder.c_str()) != 0) {
        error = "cannot move the new picture folder " + staged_folder.string() + " to " +
                final_folder.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!old_aside.empty()) fs::remove_all(old_aside, ec);
    ::unlink(staged_csv.c_str());
    return true;
}

}  // namespace shelf
