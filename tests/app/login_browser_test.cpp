// The login browser on Qt WebEngine against the simulator's login page: every cookie the
// page sets reaches the application's cookie store, from which listing requests take theirs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include "app/login_browser_window.h"
#include "net/cookie_store.h"
#include "services/market_sim/sim_harness.h"
#include "tests/app/app_test_support.h"

namespace shelf {
namespace {

TEST(LoginBrowser, CookiesOfTheLoginPageReachTheCookieStore) {
    testing::TempDir dir;
    sim::HarnessOptions options;
    options.options_dir = dir.path() / "options";
    options.with_maker = false;
    std::string error;
    auto harness = sim::SimHarness::start(options, error);
    ASSERT_NE(harness, nullptr) << error;
    ASSERT_TRUE(install_system_cookie_file(dir.path() / "cookies.txt"));

    // The made-up host name reaches the loopback simulator through the resolver rule the
    // test main gives the browser engine.
    const QString address =
        QStringLiteral("http://login.shop.example:%1/member/login.htm").arg(harness->http_port());
    LoginBrowserWindow window(nullptr, address);
    EXPECT_EQ(window.windowTitle(),
              app_testing::q("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下淘宝即可列出）"));
    EXPECT_EQ(window.size(), QSize(596, 471));
    window.show();
    const auto has_login_cookie = [] {
        for (const Cookie& c : system_cookie_store().all_cookies()) {
            if (c.name == "sim_login") return true;
        }
        return false;
    };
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
    install_system_cookie_file({});
}

}  // namespace
}  // namespace shelf

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = "--host-resolver-rules=\"MAP * 127.0.0.1\"";
    // The browser engine refuses to run its sandbox as root; tests on CI run as root.
    if (::geteuid() == 0) flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
