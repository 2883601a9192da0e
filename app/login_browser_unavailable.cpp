/*
 * For builds without the embedded browser: it reports the browser as unavailable and answers any
 * request to open it with a notice.
 */
#include <QMessageBox>

#include "app/login_browser_window.h"
#include "app/qt_text.h"
#include "app/ui_texts.h"

namespace shelf {

bool login_browser_available() { return false; }

void run_login_browser(QWidget* parent, const QString&) {
    QMessageBox::information(parent, ui(ui_texts::CAPTION_NOTICE), ui(ui_texts::LOGIN_UNAVAILABLE));
}

}  // namespace shelf
