// The login browser on Qt WebEngine against the simulator's HTTPS login page, routed and
// trusted by network.ini alone (as the application installs it at start-up): every cookie the
// page sets reaches the application's cookie store, from which listing requests take theirs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/login_browser_window.h"
#include "app/qt_text.h"
#include "net/cookie_store.h"
#include "net/network_settings.h"
#include "services/market_sim/sim_harness.h"
#include "services/market_sim/test_ca.h"
#include "tests/app/app_test_support.h"

namespace shelf {
namespace {

bool has_login_cookie() {
    for (const Cookie& c : system_cookie_store().all_cookies()) {
        if (c.name == "sim_login") return true;
    }
    return false;
}

/// One simulator for the program: the browser engine takes its routes once, when it starts.
class LoginBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        sim::HarnessOptions options;
        options.options_dir = dir_->path() / "options";
        options.with_maker = false;
        std::string error;
        harness_ = sim::SimHarness::start(options, error).release();
        ASSERT_NE(harness_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(harness_, nullptr);
        ASSERT_GT(harness_->https_port(), 0);
        load_ = load_network_settings(dir_->path() / "options");
        ASSERT_TRUE(load_.warnings.empty());
        ASSERT_TRUE(install_system_cookie_file(cookies_.path() / "cookies.txt"));
    }
    void TearDown() override {
        install_network_settings(NetworkSettings{});
        install_system_cookie_file({});
    }

    static testing::TempDir* dir_;
    static sim::SimHarness* harness_;
    NetworkSettingsLoad load_;
    testing::TempDir cookies_;
};

testing::TempDir* LoginBrowser::dir_ = nullptr;
sim::SimHarness* LoginBrowser::harness_ = nullptr;

TEST_F(LoginBrowser, CookiesOfTheLoginPageReachTheCookieStore) {
    ASSERT_TRUE(install_network_settings(load_.settings));
    // The made-up host name of network.ini's login page, over HTTPS with the simulator's CA.
    const QString address = qt_from_gbk(load_.settings.login_page_url);
    ASSERT_TRUE(address.startsWith(QStringLiteral("https://login.shop.example/")));
    LoginBrowserWindow window(nullptr, address);
    EXPECT_EQ(window.windowTitle(),
              app_testing::q("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下淘宝即可列出）"));
    EXPECT_EQ(window.size(), QSize(596, 471));
    window.show();
    ASSERT_TRUE(app_testing::wait_for(has_login_cookie, std::chrono::seconds(90)));
    const std::string header =
        system_cookie_store().cookie_header("http://shop1001.shop.example/search.htm");
    EXPECT_NE(header.find("sim_login="), std::string::npos) << header;
    // The screenshot script asks for a picture of the window as the user sees it.
    const QString shots = qEnvironmentVariable("SHELF_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QEventLoop settle;  // let the page paint; the picture decides nothing
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
        window.grab().save(shots + QStringLiteral("/login-browser.png"));
    }
    window.close();
}

TEST_F(LoginBrowser, ACertificateOfAnotherAuthorityIsRefused) {
    // Same routes, but network.ini trusts a CA that did not sign the simulator's certificate.
    std::string error;
    auto other = sim::TestCa::create({"login.shop.example"}, error);
    ASSERT_NE(other, nullptr) << error;
    testing::write_file_bytes(cookies_.path() / "other-ca.pem", other->ca_pem());
    NetworkSettings settings = load_.settings;
    settings.ca_file = cookies_.path() / "other-ca.pem";
    ASSERT_TRUE(install_network_settings(settings));
    LoginBrowserWindow window(nullptr, qt_from_gbk(settings.login_page_url));
    QSignalSpy finished(window.view()->page(), &QWebEnginePage::loadFinished);
    window.show();
    ASSERT_TRUE(app_testing::wait_for([&] { return !finished.isEmpty(); }, std::chrono::seconds(90)));
    EXPECT_FALSE(finished.front().front().toBool());
    EXPECT_FALSE(has_login_cookie());
    window.close();
}

// A missing helper program is named before the engine could end the process over it.
TEST(LoginBrowserProblem, AMissingHelperIsNamedInsteadOfEndingTheProgram) {
    EXPECT_EQ(login_browser_problem(), QString());
    const QByteArray before = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
    const QString problem = login_browser_problem();
    if (before.isEmpty()) {
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    } else {
        qputenv("QTWEBENGINEPROCESS_PATH", before);
    }
    EXPECT_TRUE(problem.startsWith(app_testing::q("登录浏览器无法启动"))) << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral("/nonexistent/QtWebEngineProcess")));
}

}  // namespace
}  // namespace shelf

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No sandbox switch here: the window starts the engine as the program does, which must
    // work for root as well (CI runs as root).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
