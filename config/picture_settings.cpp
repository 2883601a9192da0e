/*
 * Turns the [PICTURES] texts of the options file into the settings the picture stage applies, and
 * reads and writes those texts. PICTURE_SETTING_KEYS pairs each key name with a member pointer
 * into PictureSettingsText, and the trim, read and write loops all walk that table, so a key joins
 * all three by one table entry. parse_picture_settings first trims every text and decides whether
 * processing is active at all, then checks the keys one by one and stops at the first bad one.
 */
#include "config/picture_settings.h"

#include <fstream>

#include "config/copy_rules.h"
#include "config/platform_paths.h"
#include "config/settings_section.h"
#include "text/ini_profile.h"
#include "text/settings_encoding.h"

namespace shelf {

using T = PictureSettingsText;

// Table order is the order keys are written. The bound 11 must match the declaration in the
// header.
const PictureSettingKey PICTURE_SETTING_KEYS[11] = {
    {"square", &T::square},
    {"max_side", &T::max_side},
    {"format", &T::format},
    {"jpeg_quality", &T::jpeg_quality},
    {"watermark", &T::watermark},
    {"watermark_position", &T::watermark_position},
    {"watermark_size", &T::watermark_size},
    {"watermark_opacity", &T::watermark_opacity},
    {"watermark_description", &T::watermark_description},
    {"min_side", &T::min_side},
    {"dedupe", &T::dedupe},
};

namespace {

// Only spaces and tabs are stripped. An all-blank value becomes empty and so counts as unset.
Text trimmed(const Text& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == Text::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Parses with no decimals and checks the range on the 64-bit value before narrowing to int. Any
// text parse_decimal refuses yields nullopt too.
std::optional<int> whole_number(const Text& text, int low, int high) {
    const std::optional<std::int64_t> value = parse_decimal(text, 0);
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<int>(*value);
}

/// A share such as "0.2" (or "20%") in per mille, within (0, 1].
std::optional<int> share_permille(const Text& text) {
    std::optional<std::int64_t> value;
    if (!text.empty() && text.back() == '%') {
        value = parse_decimal(text.substr(0, text.size() - 1), 1);  // tenths of a per cent
    } else {
        value = parse_decimal(text, 3);
    }
    // Zero is refused and 1000 (the whole side) is the largest: "20%" and "0.2" both give 200,
    // "1.5" gives 1500 and is refused.
    if (!value || *value <= 0 || *value > 1000) return std::nullopt;
    return static_cast<int>(*value);
}

// Case is ignored for ASCII letters. Any other word, including an empty one, is neither yes nor
// no.
std::optional<bool> yes_no(const Text& text) {
    const Text lower = to_lower_ascii(text);
    if (lower == "yes" || lower == "1" || lower == "true") return true;
    if (lower == "no" || lower == "0" || lower == "false") return false;
    return std::nullopt;
}

// Only existence as a regular file and whether it opens are tested; the stream closes on return
// and the content is not read here.
bool readable_file(const Text& path_text) {
    const std::filesystem::path path = path_from_text(path_text);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

}  // namespace

PictureSettingsParse parse_picture_settings(const PictureSettingsText& raw) {
    PictureSettingsParse out;
    PictureSettings& s = out.settings;
    PictureSettingsText text;
    // Works on trimmed copies. If every key is blank, the default settings come back with active
    // false and no error.
    for (const PictureSettingKey& key : PICTURE_SETTING_KEYS) {
        text.*key.field = trimmed(raw.*key.field);
        if (!(text.*key.field).empty()) s.active = true;
    }
    if (!s.active) return out;

    // A failure resets the settings to defaults, so a failed parse never carries half-read values
    // and is inactive. The key names the first bad value in check order: with both square and
    // format wrong, square is reported.
    auto fail = [&](std::string_view key, const Text& value, std::string_view why) {
        out.error = Text(MESSAGE_PICTURES_START) + Text(key) + "=" + value + Text(why);
        out.key = Text(key);
        out.settings = PictureSettings();
        return out;
    };

    // 0 turns squaring off; otherwise the side must lie in MIN_SQUARE_SIDE..MAX_SQUARE_SIDE: 0 and
    // 800 pass, 300 fails.
    if (!text.square.empty()) {
        const std::optional<int> side = whole_number(text.square, 0, MAX_SQUARE_SIDE);
        if (!side || (*side != 0 && *side < MIN_SQUARE_SIDE))
            return fail("square", text.square, MESSAGE_PICTURES_SQUARE);
        s.square = *side;
    }
    const std::pair<std::string_view, const Text*> sides[] = {{"max_side", &text.max_side},
                                                               {"min_side", &text.min_side}};
    // Both bounds share one range, 0..MAX_PICTURE_SIDE, and one message; 0 means off.
    for (const auto& [key, value] : sides) {
        if (value->empty()) continue;
        const std::optional<int> side = whole_number(*value, 0, MAX_PICTURE_SIDE);
        if (!side) return fail(key, *value, MESSAGE_PICTURES_SIDE);
        (key == "max_side" ? s.max_side : s.min_side) = *side;
    }
    if (!text.format.empty()) {
        const Text lower = to_lower_ascii(text.format);
        // Matching ignores case; "keep" leaves the default encoding untouched.
        if (lower == "jpeg" || lower == "jpg") {
            s.encoding = PictureEncoding::jpeg;
        } else if (lower != "keep") {
            return fail("format", text.format, MESSAGE_PICTURES_FORMAT);
        }
    }
    if (!text.jpeg_quality.empty()) {
        const std::optional<int> quality = whole_number(text.jpeg_quality, 1, 100);
        if (!quality) return fail("jpeg_quality", text.jpeg_quality, MESSAGE_PICTURES_QUALITY);
        s.jpeg_quality = *quality;
    }
    if (!text.watermark.empty()) {
        if (!readable_file(text.watermark))
            return fail("watermark", text.watermark, MESSAGE_PICTURES_WATERMARK_FILE);
        // The trimmed text is kept as the path, not the raw one.
        s.watermark = text.watermark;
    }
    if (!text.watermark_position.empty()) {
        static constexpr std::pair<std::string_view, WatermarkPosition> POSITIONS[] = {
            {"top_left", WatermarkPosition::top_left},
            {"top_right", WatermarkPosition::top_right},
            {"bottom_left", WatermarkPosition::bottom_left},
            {"bottom_right", WatermarkPosition::bottom_right},
            {"centre", WatermarkPosition::centre},
            {"center", WatermarkPosition::centre},
        };
        const Text lower = to_lower_ascii(text.watermark_position);
        bool known = false;
        // Both spellings "centre" and "center" map to the same position.
        for (const auto& [name, position] : POSITIONS) {
            if (lower != name) continue;
            s.watermark_position = position;
            known = true;
        }
        if (!known)
            return fail("watermark_position", text.watermark_position, MESSAGE_PICTURES_POSITION);
    }
    if (!text.watermark_size.empty()) {
        const std::optional<int> share = share_permille(text.watermark_size);
        if (!share) return fail("watermark_size", text.watermark_size, MESSAGE_PICTURES_SHARE);
        s.watermark_permille = *share;
    }
    if (!text.watermark_opacity.empty()) {
        const std::optional<int> share = share_permille(text.watermark_opacity);
        if (!share)
            return fail("watermark_opacity", text.watermark_opacity, MESSAGE_PICTURES_OPACITY);
        s.opacity_permille = *share;
    }
    const std::pair<std::string_view, const Text*> flags[] = {
        {"watermark_description", &text.watermark_description}, {"dedupe", &text.dedupe}};
    // The key name decides which field receives the flag.
    for (const auto& [key, value] : flags) {
        if (value->empty()) continue;
        const std::optional<bool> flag = yes_no(*value);
        if (!flag) return fail(key, *value, MESSAGE_PICTURES_YES_NO);
        (key == "dedupe" ? s.dedupe : s.watermark_description) = *flag;
    }
    return out;
}

PictureSettingsText picture_settings_text_of(std::string_view file_text) {
    PictureSettingsText text;
    for (const PictureSettingKey& key : PICTURE_SETTING_KEYS) {
        text.*key.field =
            ini_get(file_text, SECTION_PICTURE_PROCESSING, key.key).value_or(Text());
    }
    return text;
}

PictureSettingsText read_picture_settings_text(const std::filesystem::path& file) {
    const std::optional<SettingsText> file_text = read_settings_file(file);
    // A file that cannot be read gives all-empty texts, which parse as inactive processing.
    return file_text ? picture_settings_text_of(file_text->text) : PictureSettingsText();
}

bool write_picture_settings_text(const std::filesystem::path& file,
                                 const PictureSettingsText& text) {
    std::vector<std::pair<std::string_view, Text>> values;
    // All eleven keys are passed, empty ones included, in table order.
    for (const PictureSettingKey& key : PICTURE_SETTING_KEYS)
        values.emplace_back(key.key, text.*key.field);
    return write_section_texts(file, SECTION_PICTURE_PROCESSING, values);
}

}  // namespace shelf
