#pragma once

// The widget edge of the text model: the core speaks GBK byte strings, Qt speaks UTF-16.
// Every conversion between the two goes through these helpers so that no widget touches GBK
// bytes itself.

#include <QString>

#include "text/gbk_text.h"

namespace shelf {

/// A GBK text as a QString.
QString qt_from_gbk(std::string_view text);
/// A QString as GBK bytes (characters GBK cannot hold become "?").
Text gbk_from_qt(const QString& text);
/// A UTF-8 literal of the user interface.
inline QString ui(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace shelf
