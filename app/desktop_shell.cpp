#include "app/desktop_shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace shelf {

bool SystemDesktopShell::open_address(const QString& address) {
    return QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool SystemDesktopShell::open_path(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SystemDesktopShell::set_clipboard_text(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace shelf
