#pragma once

// The "更改" command of the save path, for a path given on the command line: the package goes
// to the chosen CSV file and its picture folder is made beside it.

#include <filesystem>
#include <string>

#include "engine/item_stages.h"
#include "text/gbk_text.h"

namespace shelf::cli {

// 请检查文件名是否正确！
inline constexpr std::string_view MESSAGE_CHECK_FILE_NAME =
    "\xC7\xEB\xBC\xEC\xB2\xE9\xCE\xC4\xBC\xFE\xC3\xFB\xCA\xC7\xB7\xF1\xD5\xFD\xC8\xB7\xA3\xA1";

struct SavePathChoice {
    bool ok = false;
    SaveTarget target;  ///< GBK texts, as the save path box would show them
    Text message;       ///< GBK; `MESSAGE_CHECK_FILE_NAME` when the name is unusable
};

/// The rules of "更改" on a chosen path text (GBK): ".csv" is added when the file name has no
/// "."; the package folder is the text up to and including its last separator; the base name
/// is the file name up to its last ".". An empty base name is refused.
SavePathChoice choose_save_path(const Text& chosen_path);

/// The same for a path from the command line: made absolute against `working_folder`, and
/// refused when it cannot be written as a GBK text (a name outside GBK would reach the
/// package under another name).
SavePathChoice choose_save_path(const std::filesystem::path& chosen,
                                const std::filesystem::path& working_folder);

/// Whether `folder` can hold new files: it, or the nearest of its parents that exists, is a
/// folder that takes a new file. Nothing is created, so a run refused later leaves nothing
/// behind. `reason` says why not.
bool check_writable_folder(const std::filesystem::path& folder, std::string& reason);

}  // namespace shelf::cli
