#pragma once

// What a package remembers about itself, in a small INI file beside its CSV ("<stem>.package.ini",
// GBK): the copy rules its rows were made with ([RULES], the keys of options.ini) and the items
// whose rows were written without all their pictures ([UNFINISHED]). The CSV itself keeps its
// format; a package without the file (an older one) simply remembers nothing.
//
// The file is written whole through a temporary name and a rename, so a reader sees the old
// notes or the new ones. Only the run that holds the package writes them.

#include <filesystem>
#include <optional>
#include <set>

#include "config/copy_rules.h"
#include "text/gbk_text.h"

namespace shelf {

struct PackageNotes {
    /// The rules every row was made with; nullopt when the package does not say.
    std::optional<CopyRulesText> rules;
    /// Ids of the items whose rows lack pictures: the next run that appends them fetches them
    /// again and replaces their rows.
    std::set<Text> unfinished;

    bool empty() const { return !rules && unfinished.empty(); }
    bool operator==(const PackageNotes&) const = default;
};

/// The notes file of the package `csv_file`: "P.csv" → "P.package.ini".
std::filesystem::path package_notes_file(const std::filesystem::path& csv_file);

/// The notes beside `csv_file`; empty notes when there is no file or it cannot be read.
PackageNotes read_package_notes(const std::filesystem::path& csv_file);

/// Writes `notes` beside `csv_file` (empty notes remove the file). False when the file could
/// not be written or removed; the old notes then stay as they were.
bool write_package_notes(const std::filesystem::path& csv_file, const PackageNotes& notes);

/// Moves the notes of the package `from` to the package `to` (a package taking another's
/// place): `to`'s old notes go even when `from` has none. False when that failed.
bool move_package_notes(const std::filesystem::path& from, const std::filesystem::path& to);

/// The [RULES] keys whose texts differ between `a` and `b` (spaces around them ignored),
/// in the order the options file shows them.
std::vector<std::string_view> differing_rule_keys(const CopyRulesText& a, const CopyRulesText& b);

}  // namespace shelf
