#pragma once

// The encoding of a settings file (options.ini, network.ini). They are GBK, as the desktop
// program writes them; one pasted into an editor that saves UTF-8 is read as UTF-8 instead
// when its bytes say so, and written back in GBK by the next save.
//
// The rule: UTF-8 when the bytes begin with the UTF-8 byte-order mark, or when they are
// well-formed UTF-8 that holds at least one character of U+0800 and up that GBK has (every
// Chinese character and full-width sign is one) and no character below U+0800 that GBK lacks.
// Else GBK. GBK text is often well-formed UTF-8 by chance ("谢谢" spells two Cyrillic letters,
// "隆隆" two inverted exclamation marks), but then almost always of two-byte forms only, or
// of characters GBK lacks; texts of common Chinese characters that pass the rule are about
// one in a million. A UTF-8 file whose only non-ASCII characters are such signs as "×" or
// "é" is read as GBK: those are the texts the two encodings cannot tell apart.

#include <filesystem>
#include <optional>

#include "text/gbk_text.h"

namespace shelf {

/// Whether settings bytes are UTF-8 rather than GBK, by the rule above.
bool settings_bytes_are_utf8(std::string_view bytes);

/// A settings file's text in GBK.
struct SettingsText {
    Text text;               ///< GBK
    bool from_utf8 = false;  ///< the bytes were UTF-8 and were converted
};
/// `bytes` as they are, or converted from UTF-8 (without its mark) when they are UTF-8;
/// characters GBK lacks become "?".
SettingsText settings_text(std::string_view bytes);
/// The file's text through `settings_text`; nullopt when it cannot be read.
std::optional<SettingsText> read_settings_file(const std::filesystem::path& file);
/// Whether the file exists and reads as UTF-8.
bool settings_file_is_utf8(const std::filesystem::path& file);

//   设置文件是 UTF-8 编码，已按 UTF-8 读取（设置文件应为 GBK 编码，保存设置时改写为 GBK）：
/// A log note, followed by the file's path.
inline constexpr std::string_view NOTE_SETTINGS_UTF8 =
    "  \xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE\xCA\xC7 UTF-8 \xB1\xE0\xC2\xEB\xA3\xAC\xD2\xD1\xB0\xB4 "
    "UTF-8 \xB6\xC1\xC8\xA1\xA3\xA8\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE\xD3\xA6\xCE\xAA GBK "
    "\xB1\xE0\xC2\xEB\xA3\xAC\xB1\xA3\xB4\xE6\xC9\xE8\xD6\xC3\xCA\xB1\xB8\xC4\xD0\xB4\xCE\xAA "
    "GBK\xA3\xA9\xA3\xBA";

}  // namespace shelf
