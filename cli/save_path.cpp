/*
 * Turns a chosen save path into a `SaveTarget` made of GBK texts: the CSV path, the package folder
 * and the base name. The path overload makes the path absolute and normal, then requires its GBK
 * text to convert back to the same path before the text rules are applied. `check_writable_folder`
 * tests a folder, or its nearest parent that exists, by creating and then removing a probe file.
 */
#include "cli/save_path.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "config/platform_paths.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

std::string shown_path(const fs::path& path) { return path.string(); }

}  // namespace

SavePathChoice choose_save_path(const Text& chosen_path) {
    SavePathChoice choice;
    Text csv_path = chosen_path;
    const std::size_t name_start = file_name_start(csv_path);
    // Only the file name decides: a point in a folder name does not make the file a CSV file.
    if (csv_path.find('.', name_start) == Text::npos) csv_path += ".csv";

    choice.target.csv_path = csv_path;
    // The folder text runs up to and including the last separator.
    choice.target.package_folder = csv_path.substr(0, name_start);
    const Text name = csv_path.substr(name_start);
    const std::size_t last_point = name.rfind('.');
    // Example: "out.tar.csv" gives the base name "out.tar"; a name of just ".csv" gives an empty
    // base name, which is refused.
    choice.target.base_name = last_point == Text::npos ? name : name.substr(0, last_point);
    if (choice.target.base_name.empty()) {
        choice.message = Text(MESSAGE_CHECK_FILE_NAME);
        return choice;
    }
    choice.ok = true;
    return choice;
}

SavePathChoice choose_save_path(const fs::path& chosen, const fs::path& working_folder) {
    fs::path absolute = chosen.is_absolute() ? chosen : working_folder / chosen;
    // `lexically_normal` folds "." and ".." as text, without reading the disk.
    absolute = absolute.lexically_normal();
    const Text text = text_from_path(absolute);
    // A path whose GBK text does not convert back to the same path is refused.
    if (path_from_text(text) != absolute) {
        SavePathChoice refused;
        refused.message = Text(MESSAGE_CHECK_FILE_NAME);
        return refused;
    }
    return choose_save_path(text);
}

bool check_writable_folder(const fs::path& folder, std::string& reason) {
    std::error_code ec;
    fs::path existing = folder;
    // Walks up to the nearest path that exists, and stops at the root, where no relative part is
    // left.
    while (!fs::exists(existing, ec) && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    if (!fs::is_directory(existing, ec)) {
        reason = shown_path(existing) + " is not a folder";
        return false;
    }
    // A probe file proves the folder takes new files (permissions, read-only mounts): access()
    // alone does not see all of these.
    const fs::path probe =
        existing / (".shelfmirror-probe-" + std::to_string(platform::process_id()));
    platform::OpenMode mode;
    mode.write = mode.create = mode.exclusive = mode.owner_only = true;
    platform::File file = platform::open_file(probe, mode);
    if (!file.is_open()) {
        // The reason is the system's text for the error that `open_file` left in errno.
        reason = std::strerror(errno);
        return false;
    }
    file.close();
    // An error while removing the probe is ignored through `ec`; the folder has already taken a
    // new file.
    fs::remove(probe, ec);
    return true;
}

}  // namespace shelf::cli
