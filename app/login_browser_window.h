#pragma once

// The login browser ("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下淘宝即可列出）"): an
// embedded browser on the marketplace's login page. Every cookie the browser receives is
// copied into the process-wide `CookieStore`, from which the listing requests take theirs.
// Built on Qt WebEngine when available; a build without it shows a message instead.

#include <QDialog>
#include <QString>

class QWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace shelf {

#ifdef SHELF_HAS_WEBENGINE
/// `LoginBrowserWindow` (596 × 471): the browser on the login page and the three-line note
/// below it. It navigates on creation; the user closes it when logged in.
class LoginBrowserWindow : public QDialog {
public:
    LoginBrowserWindow(QWidget* parent, const QString& login_address);
    ~LoginBrowserWindow() override;
    QWebEngineView* view() const { return view_; }

private:
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
};
#endif

/// Whether this build carries the embedded browser.
bool login_browser_available();

#ifdef SHELF_HAS_WEBENGINE
/// Why the browser cannot start here (its helper program is missing), naming what to install;
/// empty when nothing is known to stop it.
QString login_browser_problem();
/// Lets the browser engine start for root (its sandbox refuses root and ends the process):
/// as root only, the sandbox is switched off. Call before the first browser window.
void allow_browser_as_root();
#endif

/// Opens the login browser on `login_address`, modal to `parent`; returns when it is closed.
void run_login_browser(QWidget* parent, const QString& login_address);

}  // namespace shelf
