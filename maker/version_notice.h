#pragma once

// The last start-up step: tell the user when the service announces another release.

#include <string_view>

#include "maker/credential.h"
#include "text/gbk_text.h"

namespace shelf {

/// The status bar's first part.
inline constexpr std::string_view STATUS_VERSION_TEXT =
    "\xB0\xE6\xB1\xBE\xBA\xC5\xA3\xBA"
    "V3.56";  // "版本号：V3.56"
/// Shown (caption `NOTICE_CAPTION`) when `check_version_notice` says so.
inline constexpr std::string_view VERSION_NOTICE =
    "\xB0\xE6\xB1\xBE\xD2\xD1\xC9\xFD\xBC\xB6\xA3\xAC\xB9\xA4\xBE\xDF\xBF\xAA\xCA\xBC"
    "\xD2\xB3\xD3\xD2\xB2\xE0\xD3\xD0\xCF\xC2\xD4\xD8\xC1\xB4\xBD\xD3\xA3\xA1";  // "版本已升级，工具开始页右侧有下载链接！"
inline constexpr std::string_view NOTICE_CAPTION = "\xCC\xE1\xCA\xBE";  // "提示"

/// The release in `version_text` (what follows its last "V", without the points: "3.56"
/// gives "356") against characters 4 to 6 of the first pool entry's key. True when they
/// differ, that is when `VERSION_NOTICE` must be shown; an empty pool also differs.
bool check_version_notice(std::string_view version_text, const CredentialPool& pool);

}  // namespace shelf
