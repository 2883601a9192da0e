#pragma once

// Replacing a package that is already there. The new package is collected beside the old one
// under a name of this run's own, so that a job that fails, is stopped or is killed leaves the
// old package as it was; only a new package that was written whole takes the old one's place,
// and its picture folder takes the old folder's place as a whole (never a mix of old and new
// pictures).
//
// The swap is three renames: the old picture folder aside, the new one in its place, the new
// CSV (prepared whole beforehand as "<base>.replacing-<run>.ready") over the old CSV. A run
// killed between them leaves the ready CSV behind; `settle_replacements`, run by the next
// writer of the package before anything else, finishes such a swap, and removes what a run
// killed before its swap began left.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/item_stages.h"

namespace shelf {

/// Where the package that replaces `final_target` is collected: "<base>.replacing-<run>.csv"
/// and its picture folder "<base>.replacing-<run>", in the same folder; the run is this
/// process's id.
SaveTarget replacement_target(const SaveTarget& final_target);

/// Puts the written package `staged` in the place of `final_target`. When a step fails, the
/// steps before it are undone: the old package is as it was and the staged one stays whole
/// under its own names. False with `error` set on failure.
bool replace_package(const SaveTarget& staged, const SaveTarget& final_target,
                     std::string& error);

/// What `settle_replacements` did.
struct SettledReplacements {
    bool finished = false;  ///< a swap that was under way was finished: the new package stands
    std::vector<std::filesystem::path> removed;  ///< leftovers removed
    std::vector<std::filesystem::path> stuck;    ///< leftovers that could not be removed
};

/// Finishes or clears what replacements of `final_target` by runs that were killed left
/// beside it. Call only while holding the package's lock (no live run is replacing it then).
SettledReplacements settle_replacements(const SaveTarget& final_target);

}  // namespace shelf
