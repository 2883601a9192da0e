#pragma once

// Replacing a package that is already there. The new package is collected beside the old one
// under a name of its own, so that a job that fails, is stopped or is killed leaves the old
// package as it was; only a new package that was written whole takes the old one's place, and
// its picture folder takes the old folder's place as a whole (never a mix of old and new
// pictures).

#include <string>

#include "engine/item_stages.h"

namespace shelf {

/// Where the package that replaces `final_target` is collected: "<base>.replacing.csv" and its
/// picture folder "<base>.replacing", in the same folder.
SaveTarget replacement_target(const SaveTarget& final_target);

/// Puts the written package `staged` in the place of `final_target`. First its CSV, with the
/// local addresses of its description pictures moved to the final picture folder, replaces the
/// old CSV in one rename; then its picture folder replaces the old one, which is removed, and
/// the staged CSV goes. When the CSV step fails nothing of the old package has changed and the
/// staged package stays whole. False with `error` set on failure.
bool replace_package(const SaveTarget& staged, const SaveTarget& final_target,
                     std::string& error);

}  // namespace shelf
