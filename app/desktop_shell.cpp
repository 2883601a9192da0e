/*
 * Opens addresses and local paths through QDesktopServices, sets the application clipboard, and
 * shows a warning box when something could not be opened, without waiting for the user.
 */
#include "app/desktop_shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/qt_text.h"
#include "app/ui_texts.h"

namespace shelf {

bool SystemDesktopShell::open_address(const QString& address) {
    // fromUserInput turns input such as a bare host name into a full address before it is opened.
    return QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool SystemDesktopShell::open_path(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void tell_open_failed(QWidget* parent, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, ui(ui_texts::CAPTION_NOTICE), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("openFailedBox"));
    box->button(QMessageBox::Ok)->setText(ui(ui_texts::ANSWER_OK));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the path can be copied
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // open() shows the box without a nested event loop, so the call returns at once;
    // WA_DeleteOnClose frees the box once it is dismissed.
    box->open();
}

void SystemDesktopShell::set_clipboard_text(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace shelf
