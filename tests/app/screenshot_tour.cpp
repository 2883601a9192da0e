// A guided tour of the real windows for screenshots: starts the simulated marketplace and the
// maker service, runs the real start-up against them, fills the list, runs a job, and saves a
// picture of every tab and secondary window into the folder given on the command line.
// Run under a display (scripts/screenshots uses xvfb-run).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/collect_page.h"
#include "app/main_window.h"
#include "app/secondary_windows.h"
#include "app/startup.h"
#include "engine/stages/item_source.h"
#include "net/network_settings.h"
#include "services/market_sim/sim_harness.h"
#include "text/ini_profile.h"

namespace {

using namespace shelf;

void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool save(QWidget& widget, const QString& folder, const char* name) {
    widget.repaint();
    pump(150);
    const QString file =
        folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    const bool ok = widget.grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toUtf8().constData());
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_screenshot_tour WORK_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path work = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);

    sim::HarnessOptions options;
    options.config.seed = 7;
    options.config.item_count = 40;
    options.config.knobs.latency_ms = 5;
    options.options_dir = work / "options";
    std::string error;
    auto harness = sim::SimHarness::start(options, error);
    if (!harness) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    for (const auto& c : harness->sim().config().credentials) {
        if (c.key.ends_with("88")) {
            write_profile_string(
                harness->network_ini(), NETWORK_SETTINGS_SECTION, PRIVATE_SOURCE_KEY,
                encipher_private_prefix(harness->sim().config().hosts.private_source_prefix,
                                        c.secret));
        }
    }
    std::ifstream manifest_in(harness->manifest_file());
    const nlohmann::json manifest = nlohmann::json::parse(manifest_in);

    SystemPlatformPaths paths(
        SystemPlatformPaths::Overrides{work, work / "desktop", work / "config"});
    StartupSetup setup;
    setup.paths = &paths;
    bool splash_saved = false;
    setup.on_splash_change = [&](const SplashWindow& splash) {
        if (!splash_saved && splash.progress() == 65) {
            splash_saved = true;
            save(const_cast<SplashWindow&>(splash), out, "splash");
        }
    };
    StartupResult started = run_startup(setup);
    if (!started.window) {
        std::fprintf(stderr, "start-up ended: %s\n", started.fatal_message.toUtf8().constData());
        return 1;
    }
    MainWindow& w = *started.window;
    w.move(0, 0);
    pump(300);

    // 采集: one shop listed, a few log lines.
    w.switch_mode(3);
    for (const auto& s : manifest["shops"]) {
        if (s["pages"].get<int>() <= 3 && s["label"] != "shop1008") {
            w.collect_page().address_box->setText(
                QString::fromStdString(s["address"].get<std::string>()));
            break;
        }
    }
    w.add_to_list();
    pump(300);
    save(w, out, "main-collect");

    // A job, caught while it runs, then its summary.
    w.start_job();
    pump(120);
    save(w, out, "main-job-running");
    QElapsedTimer timer;
    timer.start();
    while (w.engine().progress().running && timer.elapsed() < 120000) pump(100);
    pump(500);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* summary = qobject_cast<CompletionSummaryDialog*>(top))
            save(*summary, out, "summary");
    }
    save(w, out, "main-job-done");

    w.switch_mode(4);
    save(w, out, "main-settings");
    w.switch_mode(5);
    save(w, out, "main-help");
    w.release_tint_slider(0, 181 + 120);
    w.switch_mode(1);
    save(w, out, "main-tinted");

    ExitConfirmDialog exit_dialog;
    exit_dialog.show();
    save(exit_dialog, out, "exit-confirm");
    PageRangeDialog range(PageRange{40, 0});
    range.show();
    range.first_box()->setText(QStringLiteral("4"));
    range.last_box()->setText(QStringLiteral("40"));
    range.confirm();
    save(range, out, "page-range");
    range.hide();
    exit_dialog.hide();

    started.window.reset();
    return 0;
}
