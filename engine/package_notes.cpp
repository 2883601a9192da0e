/*
 * Reads and writes a package's notes, an INI text beside its CSV. A missing or unreadable file
 * reads as empty notes. The rules are read only when the first rule key is present, and the
 * unfinished ids are read as keys 1 to count. Writing builds the whole text and writes it
 * atomically, while empty notes remove the file instead.
 */
#include "engine/package_notes.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "text/file_io.h"
#include "text/ini_profile.h"

namespace shelf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SECTION_UNFINISHED = "UNFINISHED";
constexpr std::string_view KEY_COUNT = "count";

}  // namespace

fs::path package_notes_file(const fs::path& csv_file) {
    fs::path notes = csv_file;
    notes.replace_extension(".package.ini");
    return notes;
}

PackageNotes read_package_notes(const fs::path& csv_file) {
    PackageNotes notes;
    const fs::path file = package_notes_file(csv_file);
    const std::optional<std::string> bytes = read_whole_file(file);
    if (!bytes) return notes;
    // Every key is written, empty or not: the first one being there says the rules are known.
    if (ini_get(*bytes, SECTION_RULES, COPY_RULE_KEYS[0].key)) notes.rules = read_copy_rules_text(file);
    // A missing or non-numeric count gives 0, so no ids are read. Keys numbered past the count are
    // ignored.
    const int count = std::atoi(ini_get(*bytes, SECTION_UNFINISHED, KEY_COUNT).value_or("0").c_str());
    for (int k = 1; k <= count; ++k) {
        const std::optional<Text> id = ini_get(*bytes, SECTION_UNFINISHED, std::to_string(k));
        // Empty ids are skipped.
        if (id && !id->empty()) notes.unfinished.insert(*id);
    }
    return notes;
}

bool write_package_notes(const fs::path& csv_file, const PackageNotes& notes) {
    const fs::path file = package_notes_file(csv_file);
    if (notes.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        return !ec;
    }
    Bytes bytes;
    if (notes.rules) {
        for (const CopyRuleKey& key : COPY_RULE_KEYS) {
            // `key.field` is a member pointer into CopyRulesText, so one loop covers every rule
            // key.
            const Text& value = *notes.rules.*key.field;
            // Reading drops the spaces around a value and one pair of quotes: such a value
            // keeps them inside quotes.
            const bool quoted = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                                   value.front() == '"' || value.back() == '"');
            bytes = ini_set(bytes, SECTION_RULES, key.key, quoted ? "\"" + value + "\"" : value);
        }
    }
    if (!notes.unfinished.empty()) {
        // The count is written first, then the ids numbered from 1 in the set's sorted order,
        // which is what the read loop expects.
        bytes = ini_set(bytes, SECTION_UNFINISHED, KEY_COUNT, std::to_string(notes.unfinished.size()));
        int k = 0;
        for (const Text& id : notes.unfinished)
            bytes = ini_set(bytes, SECTION_UNFINISHED, std::to_string(++k), id);
    }
    return write_file_atomic(file, bytes);
}

bool move_package_notes(const fs::path& from, const fs::path& to) {
    const fs::path from_file = package_notes_file(from);
    const fs::path to_file = package_notes_file(to);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from_file, ec))) {
        // When `from` has no notes, `to`'s old notes are removed so they do not describe the
        // package now at `to`.
        fs::remove(to_file, ec);
        return !ec;
    }
    return platform::replace_file(from_file, to_file);
}

std::vector<std::string_view> differing_rule_keys(const CopyRulesText& a, const CopyRulesText& b) {
    std::vector<std::string_view> keys;
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        // Spaces around a text are ignored, so " x" and "x" do not differ.
        if (trim_spaces(a.*key.field) != trim_spaces(b.*key.field)) keys.push_back(key.key);
    }
    return keys;
}

}  // namespace shelf
