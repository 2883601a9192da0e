#pragma once

// Where a job's package goes: the names a package takes in its folder.

#include <cstdint>
#include <optional>

#include "engine/item_stages.h"
#include "text/gbk_text.h"

namespace shelf {

/// The save target that a path in the save path box gives when a job generates it: folder up
/// to the last separator, base name up to the first "." after it.
SaveTarget save_target_of(const Text& csv_path);

/// The package a job names itself when the save path box shows its hint: "csv<seconds>.csv" in
/// `folder` (GBK, ending with a separator), or "csv<seconds>_2.csv", "_3", ... when that
/// file, its picture folder or one of its journals is already there. The picture folder is made
/// here: only one process can make it, so two jobs started in the same second, in one process
/// or in two, never share a package. Nullopt when no folder could be made.
std::optional<SaveTarget> reserve_package_name(const Text& folder, std::int64_t seconds);

}  // namespace shelf
