#include "app/login_browser_window.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/login_browser_network.h"
#include "app/qt_text.h"
#include "app/ui_texts.h"
#include "net/cookie_store.h"
#include "net/network_settings.h"

#include <unistd.h>

namespace shelf {

namespace {

Text bytes_of(const QByteArray& bytes) {
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

/// The browser's cookie as our store keeps it.
Cookie store_cookie(const QNetworkCookie& c, const QUrl& origin) {
    Cookie cookie;
    cookie.name = bytes_of(c.name());
    cookie.value = bytes_of(c.value());
    QString domain = c.domain().isEmpty() ? origin.host() : c.domain();
    cookie.domain = bytes_of(domain.toLower().toUtf8());  // a leading dot covers sub-hosts
    cookie.path = c.path().isEmpty() ? Text("/") : bytes_of(c.path().toUtf8());
    cookie.secure = c.isSecure();
    cookie.http_only = c.isHttpOnly();
    if (!c.isSessionCookie()) cookie.expires = c.expirationDate().toSecsSinceEpoch();
    return cookie;
}

/// Accepts the one error the extra CA answers: an authority the engine does not know, on a
/// chain that verifies against network.ini's `ca_file`. Every other error is refused.
void decide_certificate_error(QWebEngineCertificateError error) {
    const NetworkSettings& settings = *network_settings();
    std::vector<QByteArray> chain;
    for (const QSslCertificate& c : error.certificateChain()) chain.push_back(c.toDer());
    if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
        error.isOverridable() &&
        chain_verifies_against_ca_file(chain, error.url().host(), settings.ca_file)) {
        error.acceptCertificate();
    } else {
        error.rejectCertificate();
    }
}

/// network.ini's proxy as a URL (no scheme means http), or an empty URL without one.
QUrl network_proxy() {
    QString proxy = QString::fromUtf8(gbk_to_utf8(network_settings()->proxy));
    if (proxy.isEmpty()) return {};
    if (!proxy.contains(QStringLiteral("://"))) proxy.prepend(QStringLiteral("http://"));
    return QUrl(proxy);
}

// Chromium takes its proxy from switches read when its first page starts, so the login page
// goes through the same proxy as every other exchange. Chromium resolves names through a
// SOCKS proxy anyway and knows no "h"/"a" variants; credentials come when the proxy asks.
void use_network_proxy() {
    const QUrl proxy = network_proxy();
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!proxy.isValid() || proxy.isEmpty() || flags.contains("--proxy-server")) return;
    QString scheme = proxy.scheme().toLower();
    if (scheme == QStringLiteral("socks5h")) scheme = QStringLiteral("socks5");
    if (scheme == QStringLiteral("socks4a")) scheme = QStringLiteral("socks4");
    QString server = scheme + QStringLiteral("://") + proxy.host(QUrl::FullyEncoded);
    if (proxy.port() > 0) server += QLatin1Char(':') + QString::number(proxy.port());
    flags += " --proxy-server=" + server.toUtf8();
    const Text bypass = network_settings()->no_proxy;
    if (!bypass.empty()) {
        flags += " --proxy-bypass-list=" +
                 QByteArray::fromStdString(bypass).replace(',', ';').replace(' ', "");
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

}  // namespace

void allow_browser_as_root() {
    // The engine's sandbox refuses to run for root and then ends the whole process; as root,
    // and only then, the engine runs without it.
    if (::geteuid() != 0 || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString login_browser_problem() {
    // The engine ends the process when its helper program is missing: look for it first.
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty()) {
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                 QStringLiteral("/QtWebEngineProcess");
    }
    const QFileInfo info(helper);
    if (!info.isFile() || !info.isExecutable()) return ui(ui_texts::LOGIN_HELPER_MISSING) + helper;
    return {};
}

LoginBrowserWindow::LoginBrowserWindow(QWidget* parent, const QString& address) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginBrowserWindow"));
    setWindowTitle(ui(ui_texts::LOGIN_CAPTION));
    setFixedSize(596, 471);
    // The engine starts with the first profile: the routes must be in its flags by then.
    allow_browser_as_root();
    route_login_browser(*network_settings());
    use_network_proxy();
    // A profile of its own, kept in memory: the cookies it receives are handed to the
    // application's store, which keeps the persistent ones.
    profile_ = new QWebEngineProfile(this);
    view_ = new QWebEngineView(this);
    auto* page = new QWebEnginePage(profile_, view_);
    connect(page, &QWebEnginePage::certificateError, page, &decide_certificate_error);
    view_->setPage(page);
    connect(view_->page(), &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* credentials, const QString&) {
                const QUrl proxy = network_proxy();
                credentials->setUser(proxy.userName());
                credentials->setPassword(proxy.password());
            });
    view_->setGeometry(0, 0, 596, 384);
    auto* note = new QLabel(this);
    QString text = ui(ui_texts::LOGIN_NOTE);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    note->setText(text);
    note->setGeometry(8, 390, 576, 60);
    const QUrl origin = QUrl(address);
    connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [origin](const QNetworkCookie& c) {
                system_cookie_store().add_cookie(store_cookie(c, origin));
            });
    connect(profile_->cookieStore(), &QWebEngineCookieStore::cookieRemoved, this,
            [origin](const QNetworkCookie& c) {
                const Cookie cookie = store_cookie(c, origin);
                std::string_view domain = cookie.domain;
                if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
                system_cookie_store().remove_cookie(cookie.name, domain, cookie.path);
            });
    // A page process that dies takes only the page: the note says so, the window stays.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [note](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                note->setText(ui(ui_texts::LOGIN_PAGE_DIED) + QString::number(code));
            });
    view_->load(origin);
    QCoreApplication::processEvents();
}

LoginBrowserWindow::~LoginBrowserWindow() {
    // The page must go before its profile.
    delete view_;
    view_ = nullptr;
}

bool login_browser_available() { return true; }

void run_login_browser(QWidget* parent, const QString& login_address) {
    if (const QString problem = login_browser_problem(); !problem.isEmpty()) {
        QMessageBox::warning(parent, ui(ui_texts::CAPTION_NOTICE), problem);
        return;
    }
    LoginBrowserWindow window(parent, login_address);
    window.exec();
}

}  // namespace shelf
