/*
 * Maps picture flags to [PICTURES] keys and back, lays flag values over the options file's
 * settings text, and words the refusal of a bad value. `flag_of` is the single naming rule. Both
 * lookups walk `PICTURE_SETTING_KEYS` through it, so a flag exists only for a key listed there.
 */
#include "cli/picture_flags.h"

#include "cli/console.h"
#include "cli/messages.h"

namespace shelf::cli {

namespace {

/// Every flag is its key with "--" before it and "-" for "_", except the format's, which
/// would read as the package's --format.
std::string flag_of(std::string_view key) {
    if (key == "format") return "--picture-format";
    // For example, "max_side" becomes "--max-side".
    std::string flag = "--" + std::string(key);
    for (char& c : flag)
        if (c == '_') c = '-';
    return flag;
}

}  // namespace

// Derives the flag of each listed key and compares it with the given one; an unknown flag gives an
// empty key.
std::string picture_flag_key(const std::string& flag) {
    for (const PictureSettingKey& key : PICTURE_SETTING_KEYS)
        if (flag_of(key.key) == flag) return std::string(key.key);
    return {};
}

std::string picture_flag_of_key(const std::string& key) {
    for (const PictureSettingKey& k : PICTURE_SETTING_KEYS)
        if (k.key == key) return flag_of(k.key);
    return {};
}

PictureSettingsText pictures_with_flags(PictureSettingsText file_text,
                                        const std::map<std::string, std::string>& flags) {
    for (const PictureSettingKey& key : PICTURE_SETTING_KEYS) {
        // The flags map is keyed by the setting's key, not by the flag text.
        const auto flag = flags.find(std::string(key.key));
        // The value replaces the file's text through the key's member pointer; keys with no flag
        // keep the file's value.
        if (flag != flags.end()) file_text.*key.field = utf8_to_gbk(flag->second);
    }
    return file_text;
}

std::string picture_refusal(const PictureSettingsParse& parse,
                            const std::map<std::string, std::string>& flags,
                            const std::string& file) {
    const auto flag = flags.find(parse.key);
    // A value that came from a flag is named by flag and value, as in "--square 100"; any other
    // value is named by its key and file.
    const std::string where =
        flag != flags.end() ? picture_flag_of_key(parse.key) + " " + flag->second
                            : trf("{} in {} [PICTURES]", {parse.key, file});
    return where + ": " + display_text(parse.error);
}

std::string left_out_counter(int left_out) {
    // Zero or a negative count gives an empty string, so the summary line gains nothing.
    return left_out > 0 ? "  pictures left out: " + std::to_string(left_out) : std::string();
}

}  // namespace shelf::cli
