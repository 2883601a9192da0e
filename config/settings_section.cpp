/*
 * Writes one section's keys one at a time through write_profile_string, quoting values whose edges
 * a reader would trim and leaving absent keys absent when empty.
 */
#include "config/settings_section.h"

#include "text/ini_profile.h"
#include "text/settings_encoding.h"

namespace shelf {

bool write_section_texts(const std::filesystem::path& file, std::string_view section,
                         const std::vector<std::pair<std::string_view, Text>>& values) {
    const std::string bytes = read_settings_file(file).value_or(SettingsText()).text;
    for (const auto& [key, value] : values) {
        // Empty values only clear keys already present, so an absent key stays absent.
        if (value.empty() && !ini_get(bytes, section, key)) continue;
        // Reading drops edge spaces and one pair of quotes, so wrapping keeps them, e.g. ` a` is
        // written as `" a"`.
        const bool quoted = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                               value.front() == '"' || value.back() == '"');
        if (!write_profile_string(file, section, key, quoted ? "\"" + value + "\"" : value))
            return false;
    }
    return true;
}

}  // namespace shelf
