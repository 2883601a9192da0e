/*
 * Decides whether a settings file's bytes are UTF-8 or GBK and returns GBK text either way.
 * settings_bytes_are_utf8 makes every such decision. settings_text converts only when it says
 * UTF-8, and read_settings_file passes it a whole file. settings_file_is_utf8 answers through that
 * same read, so the check and a later load agree.
 */
#include "text/settings_encoding.h"

#include "text/file_io.h"
#include "text/gbk_codec.h"

namespace shelf {

namespace {

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

// The code point of the well-formed sequence at `i` (the caller has checked the whole text).
char32_t code_point_at(std::string_view bytes, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The length comes from the lead byte alone: 0xE4, say, gives 3 and keeps its low four bits.
    // Nothing is checked, so the text must already be known to be well-formed.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    i += length;
    return code;
}

bool gbk_has(char32_t code) { return code <= 0xFFFF && gbk_codec::unicode_to_gbk(code) != 0; }

// Every byte >= 0x80 starts a pair that code page 936 defines.
bool is_whole_gbk(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // A lead byte that is the text's last byte has no trail, and the whole text fails.
        if (i + 1 >= bytes.size() ||
            !gbk_codec::is_unicode_unit(
                gbk_codec::pair_to_unit(lead, static_cast<unsigned char>(bytes[i + 1]))))
            return false;
        i += 2;
    }
    return true;
}

}  // namespace

bool settings_bytes_are_utf8(std::string_view bytes) {
    if (bytes.starts_with(UTF8_MARK)) return true;
    if (!is_non_ascii_utf8(bytes)) return false;
    // Well-formed UTF-8 that is no GBK at all (a pasted no-break space beside Chinese, say)
    // can only be UTF-8.
    if (!is_whole_gbk(bytes)) return true;
    bool wide_in_gbk = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        // Only reached once the text is known to be well-formed UTF-8, so every byte here is a
        // lead. A text whose only non-ASCII character is "×" ends as GBK. If GBK lacks it, the
        // next test returns false; if GBK has it, no wide character sets the flag.
        const char32_t code = code_point_at(bytes, i);
        if (code < 0x800) {
            if (!gbk_has(code)) return false;
        } else if (gbk_has(code)) {
            wide_in_gbk = true;
        }
    }
    return wide_in_gbk;
}

SettingsText settings_text(std::string_view bytes) {
    if (!settings_bytes_are_utf8(bytes)) return {Text(bytes), false};
    if (bytes.starts_with(UTF8_MARK)) bytes.remove_prefix(UTF8_MARK.size());
    return {utf8_to_gbk(bytes), true};
}

std::optional<SettingsText> read_settings_file(const std::filesystem::path& file) {
    const std::optional<std::string> bytes = read_whole_file(file);
    if (!bytes) return std::nullopt;
    return settings_text(*bytes);
}

bool settings_file_is_utf8(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form keeps a missing or unreadable path from throwing; such a path simply
    // reads as not UTF-8.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const std::optional<SettingsText> text = read_settings_file(file);
    return text && text->from_utf8;
}

}  // namespace shelf
