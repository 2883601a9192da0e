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
//
// Only what a replacing run really staged is ever settled: a run marks its replacement
// ("<base>.replacing-<run>.staging") before it stages anything and takes the mark away when it
// ends (the swap done, or its package kept under its own name and named to the user), so only
// a run that was killed leaves one. Names that merely look like a run's are a user's packages,
// and a run that still holds its staged package's lock is alive: neither is touched.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/item_stages.h"

namespace shelf {

/// Where the package that replaces `final_target` is collected: "<base>.replacing-<run>.csv"
/// and its picture folder "<base>.replacing-<run>", in the same folder; the run is this
/// process's own (digits: its id and a random part, so a process that is given a dead one's id
/// is still another run).
SaveTarget replacement_target(const SaveTarget& final_target);

/// Marks the replacement `staged` (from `replacement_target`) as begun by this run, before
/// anything of it is written. False with `error` set when the mark cannot be written.
bool mark_replacement(const SaveTarget& staged, std::string& error);

/// Takes the mark away: the run ends and what it staged is gone, or kept as a package the user
/// was told about. `replace_package` does it as its last step.
void unmark_replacement(const SaveTarget& staged);

/// Puts the written package `staged` in the place of `final_target`. When a step fails, the
/// steps before it are undone: the old package is as it was and the staged one stays whole
/// under its own names (and marked, until the run ends). False with `error` set on failure.
bool replace_package(const SaveTarget& staged, const SaveTarget& final_target,
                     std::string& error);

/// What `settle_replacements` did.
struct SettledReplacements {
    bool finished = false;  ///< a swap that was under way was finished: the new package stands
    std::vector<std::filesystem::path> removed;  ///< leftovers removed
    std::vector<std::filesystem::path> stuck;    ///< leftovers that could not be removed
};

/// Finishes or clears what replacements of `final_target` by runs that were killed left
/// beside it: runs with a mark whose staged package no live process holds. Call only while
/// holding the package's lock (no live run is replacing it then).
SettledReplacements settle_replacements(const SaveTarget& final_target);

}  // namespace shelf
