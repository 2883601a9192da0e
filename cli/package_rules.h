#pragma once

// The copy rules a package was made with, as the command line keeps them: an --append run
// whose rules differ from the package's is refused unless --mixed-rules says to go on, so one
// package never holds rows priced or titled two ways by accident.

#include <filesystem>
#include <string>

#include "cli/console.h"
#include "config/copy_rules.h"

namespace shelf::cli {

/// Whether rows made with `run` may be added to the package `csv_file`: yes when the package
/// remembers no rules or the same ones (as the rule stage reads them), or when `mixed_allowed`.
/// Otherwise the refusal, naming each differing key with both values, is said on `console`.
bool package_rules_allow(Console& console, const std::filesystem::path& csv_file,
                         const CopyRulesText& run, bool mixed_allowed);

/// Makes the package `csv_file` remember `run` as its rules, unless it remembers some already
/// (rows added with --mixed-rules do not change what the package was made with). False when
/// the notes could not be written.
bool remember_package_rules(const std::filesystem::path& csv_file, const CopyRulesText& run);

}  // namespace shelf::cli
