#include "app/save_path_rule.h"

#include <algorithm>

namespace shelf {

namespace {

/// Position (from 1) of the last folder separator, -1 when there is none.
int last_separator(std::string_view text) {
    return std::max(find_last_text(text, "\\"), find_last_text(text, "/"));
}

}  // namespace

SavePathChoice apply_save_path_choice(std::string_view chosen) {
    SavePathChoice choice;
    Text box(chosen);
    // Only a point in the file name counts: a folder such as "/home/u/.local" must not stop
    // the extension from being added.
    const int separator = last_separator(box);
    const std::string_view name =
        separator > 0 ? std::string_view(box).substr(static_cast<std::size_t>(separator)) : box;
    if (find_text(name, ".") < 0) box += ".csv";

    const int cut = last_separator(box);
    const std::size_t folder_end = cut > 0 ? static_cast<std::size_t>(cut) : 0;
    choice.target.package_folder = box.substr(0, folder_end);
    const Text file_name = box.substr(folder_end);
    const int point = find_last_text(file_name, ".");
    choice.target.base_name =
        point > 0 ? file_name.substr(0, static_cast<std::size_t>(point - 1)) : file_name;

    if (choice.target.base_name.empty()) {
        choice.name_ok = false;
        choice.box_text.clear();
        choice.target.csv_path.clear();
        return choice;
    }
    choice.box_text = box;
    choice.target.csv_path = box;
    return choice;
}

}  // namespace shelf
