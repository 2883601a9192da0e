/*
 * Converts between the core's GBK byte strings and QString, passing through UTF-8 in both
 * directions with the text helpers.
 */
#include "app/qt_text.h"

#include <QByteArray>

namespace shelf {

QString qt_from_gbk(std::string_view text) {
    const std::string utf8 = gbk_to_utf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text gbk_from_qt(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return utf8_to_gbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace shelf
