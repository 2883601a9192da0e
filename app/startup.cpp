#include "app/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QtConcurrent/QtConcurrentRun>

#include "app/app_icon.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/secondary_windows.h"
#include "app/skin.h"
#include "app/ui_texts.h"
#include "app/user_prompts.h"
#include "config/options_file.h"
#include "maker/version_notice.h"
#include "net/network_settings.h"
#include "text/settings_encoding.h"
#include "text/time_text.h"

namespace shelf {

namespace {

/// Waits for `fn` on a pool thread while the event loop keeps the splash painted.
CredentialPoolResult fetch_off_ui_thread(const std::function<CredentialPoolResult()>& fn) {
    QFutureWatcher<CredentialPoolResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<CredentialPoolResult>::finished, &loop,
                     &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(fn));
    if (!watcher.isFinished()) loop.exec();
    return watcher.result();
}

void pause_with_events(int ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

bool install_chinese_translations() {
    static bool installed = false;
    if (installed) return true;
    // Dates and names in Qt's dialogs (the file dialog's columns) follow the default locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" names the catalogues of the modules (qtbase and the rest); the browser has its own.
    bool any = false;
    for (const char* catalogue : {"qt_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QLatin1String(catalogue), folder) &&
            QCoreApplication::installTranslator(translator)) {
            any = true;
        } else {
            delete translator;
        }
    }
    installed = any;
    return any;
}

SystemPlatformPaths app_platform_paths(SystemPlatformPaths::Overrides overrides) {
    overrides.executable_folder = program_home(SystemPlatformPaths(overrides));
    return SystemPlatformPaths(std::move(overrides));
}

StartupResult run_startup(const StartupSetup& setup) {
    StartupResult result;
    const PlatformPaths& paths = *setup.paths;

    // 1-2: the skin, then the splash.
    apply_skin(load_saved_tint(app_settings_file(paths)).value_or(STARTUP_TINT));
    QApplication::setWindowIcon(application_icon());
    SplashWindow splash;
    const auto step = [&](const char* text, int progress) {
        if (text != nullptr) splash.set_text(ui(text));
        if (progress >= 0) splash.set_progress(progress);
        if (setup.on_splash_change) setup.on_splash_change(splash);
        QCoreApplication::processEvents();
    };
    splash.show();

    // 5-6: the options file, and the network settings that live beside it.
    step(ui_texts::SPLASH_CONNECTING, -1);
    OptionsLocation location = ensure_options_file(paths);
    std::vector<Text> notes;
    if (!location.log_note.empty()) notes.push_back(location.log_note);
    if (settings_file_is_utf8(location.file))
        notes.push_back(Text(NOTE_SETTINGS_UTF8) + text_from_path(location.file) + "\r\n");
    // Ends start-up with `message` on the splash and in a message box.
    const auto fail = [&](QString message) {
        result.fatal_message = std::move(message);
        splash.set_text(result.fatal_message);
        if (setup.on_splash_change) setup.on_splash_change(splash);
        if (setup.prompts != nullptr) {
            setup.prompts->show_message(result.fatal_message, ui(ui_texts::CAPTION_NOTICE),
                                        MessageIcon::warning);
        } else {
            QMessageBox::warning(&splash, ui(ui_texts::CAPTION_NOTICE), result.fatal_message);
        }
        return std::move(result);
    };
    const NetworkSettingsLoad network = load_network_settings(location.folder);
    if (network.from_utf8) {
        notes.push_back(Text(NOTE_SETTINGS_UTF8) +
                        text_from_path(location.folder / NETWORK_SETTINGS_FILE) + "\r\n");
    }
    for (const Text& warning : network.warnings) notes.push_back("  " + warning + "\r\n");
    // A proxy line that does not parse: going direct would bypass the proxy the user set, so
    // nothing is sent (not even the credential request) until the line is fixed or removed.
    if (!network.usable())
        return fail(qt_from_gbk(proxy_refusal(network, location.folder / NETWORK_SETTINGS_FILE)));
    install_network_settings(network.settings);

    // 7-8.
    step(nullptr, 25);
    step(nullptr, 35);
    step(nullptr, 50);
    step(ui_texts::SPLASH_LOADING_MODULES, -1);
    step(ui_texts::SPLASH_LOADING_POOL, 65);

    // 9-10: the credential pool; fewer than two entries end the program.
    const CredentialPoolResult pool = fetch_off_ui_thread(
        setup.fetch_pool ? setup.fetch_pool : [] { return fetch_credential_pool(); });
    if (!pool.ok()) return fail(qt_from_gbk(pool.error));

    // 11-16: the window (mode single, navigation bar), its size, and the options.
    MainWindowSetup window_setup;
    window_setup.paths = &paths;
    window_setup.options = location;
    window_setup.credentials = pool.pool;
    window_setup.network = network.settings;
    window_setup.prompts = setup.prompts;
    window_setup.shell = setup.shell;
    window_setup.stages = setup.stages;
    auto window = std::make_unique<MainWindow>(std::move(window_setup));
    window->setWindowIcon(application_icon());
    window->setFixedSize(900, 700);
    step(nullptr, 85);
    window->load_options();
    for (const Text& note : notes) window->append_log(log_time_text() + note);

    // 17-19: tray icon, the full bar for a moment, then the window.
    window->install_tray_icon();
    step(nullptr, 100);
    pause_with_events(setup.final_pause_ms);
    splash.close();
    window->show();

    // 21: the version notice, once the window is up.
    if (check_version_notice(gbk_from_qt(window->status_version().text()), window->credentials())) {
        window->show_message(Text(VERSION_NOTICE), Text(NOTICE_CAPTION));
    }
    // 22: rows of a collection that never wrote its package (crash, kill, power cut).
    window->offer_interrupted_jobs();
    result.window = std::move(window);
    return result;
}

}  // namespace shelf
