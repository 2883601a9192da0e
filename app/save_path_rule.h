#pragma once

// The "更改" command's rule: what a path chosen in the save dialog makes of the save path box
// and the save target. Pure; the window applies the result.

#include "engine/item_stages.h"
#include "text/gbk_text.h"

namespace shelf {

struct SavePathChoice {
    Text box_text;        ///< what the save path box shows afterwards
    SaveTarget target;    ///< the save target for the next job
    bool name_ok = true;  ///< false: "请检查文件名是否正确！" and the box is emptied
};

/// `chosen` is the dialog's path as GBK text. Either separator ("\" or "/") ends a folder.
/// A file name without "." gets ".csv"; the base name is the file name up to its last ".".
SavePathChoice apply_save_path_choice(std::string_view chosen);

}  // namespace shelf
