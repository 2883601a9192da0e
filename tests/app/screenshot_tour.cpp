// A guided tour of the real windows for screenshots: starts the simulated marketplace and the
// maker service, runs the real start-up against them, fills the list, runs a job, and saves a
// picture of every tab and secondary window into the folder given on the command line.
// Run under a display (scripts/screenshots uses xvfb-run).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/collect_page.h"
#include "app/configuration_tab.h"
#include "app/desktop_shell.h"
#include "app/item_list_model.h"
#include "app/picture_settings_group.h"
#include "app/main_window.h"
#include "app/secondary_windows.h"
#include "app/startup.h"
#include "app/user_prompts.h"
#include "app/watch_tab.h"
#include "app/qt_text.h"
#include "engine/row_journal.h"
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

/// The whole virtual screen: a window and the dialog it opened, as the user sees them.
bool save_screen(const QString& folder, const char* name) {
    const QString file =
        folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toUtf8().constData());
    return ok;
}

/// A journal as a job killed after two of its five items leaves it.
void leave_killed_job(const std::filesystem::path& desktop) {
    const std::filesystem::path folder = desktop / "青岚生成数据包";
    std::filesystem::create_directories(folder);
    const std::filesystem::path csv = folder / "csv1765700000.csv";
    std::vector<ItemEntry> items;
    const char* names[] = {"纯棉短袖T恤 男款", "夏季新款连衣裙", "儿童书包 双肩", "不锈钢保温杯 500ml",
                           "北欧风台灯"};
    for (int k = 0; k < 5; ++k) {
        items.push_back({gbk_from_qt(QString::fromUtf8(names[k])), "59.00",
                         "https://item.shop.example/item.htm?id=" + std::to_string(500 + k),
                         std::to_string(500 + k)});
    }
    std::string error;
    auto journal = RowJournal::create(csv, {PackageFormat::v5, 1765700000, text_from_path(csv)},
                                      {}, {}, RowJournal::Durability::process, error, items);
    if (!journal) return;
    for (int k = 0; k < 2; ++k) {
        journal->append({PackageFormat::v5, items[static_cast<std::size_t>(k)],
                         "|*|" + items[static_cast<std::size_t>(k)].name + "|*|\r\n"});
    }
    journal->close();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    install_chinese_translations();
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
    // A job killed last time: start-up offers it, and 恢复 puts the items it never wrote back
    // in the list.
    leave_killed_job(work / "desktop");
    QTimer recover_clicker;
    recover_clicker.setInterval(100);
    QObject::connect(&recover_clicker, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box == nullptr || !box->isVisible()) continue;
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() != QString::fromUtf8("恢复")) continue;
                save(*box, out, "recover-question");
                recover_clicker.stop();
                b->click();
                return;
            }
        }
    });
    recover_clicker.start();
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
    save_screen(out, "main-recovered");
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) box->accept();
    }
    w.clear_item_list();
    w.collect_page().save_path_box->setText(
        QString::fromUtf8("点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！"));
    w.engine().set_save_target({});
    pump(200);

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
    const char* const sections[] = {nullptr, "main-settings-rules", "main-settings-network"};
    for (int k = 1; k < 3; ++k) {
        w.configuration_tab().sections()->setCurrentIndex(k);
        save(w, out, sections[k]);
    }
    w.configuration_tab().sections()->setCurrentIndex(0);
    // The 图片处理 sub-page with its preview: a square on white with a watermark.
    {
        ConfigurationTab& config = w.configuration_tab();
        PictureSettingsGroup& pictures = *config.picture_group();
        const QString mark = QDir(QString::fromStdString(work.string())).filePath("mark.png");
        QImage stamp(120, 48, QImage::Format_ARGB32);
        stamp.fill(QColor(200, 20, 20, 200));
        stamp.save(mark);
        pictures.show_state({.square = "800", .max_side = "750", .format = "jpeg",
                             .watermark = gbk_from_qt(mark), .watermark_position = "bottom_right",
                             .watermark_size = "0.25", .watermark_opacity = "0.8",
                             .min_side = "30"});
        config.sections()->setCurrentIndex(config.sections()->count() - 1);
        pump(200);
        save(w, out, "main-settings-pictures");
        save(pictures, out, "settings-pictures-group");
        pictures.show_state({});
        config.sections()->setCurrentIndex(0);
    }
    w.switch_mode(5);
    save(w, out, "main-help");

    // 监控: two shops of the address box watched, one run from the page (the real program,
    // beside the app as an installed one is).
#ifdef SHELF_CLI_PROGRAM
    {
        std::error_code ec;
        std::filesystem::create_symlink(SHELF_CLI_PROGRAM, work / "shelfmirror-cli", ec);
        int added = 0;
        w.switch_mode(3);
        for (const auto& s : manifest["shops"]) {
            if (added == 2) break;
            if (s["login_required"].get<bool>() || s["label"] == "shop9000" ||
                s["label"] == "shop9036")
                continue;
            w.collect_page().address_box->setText(
                QString::fromStdString(s["address"].get<std::string>()));
            w.watch_current_address();
            ++added;
        }
        w.tabs().setCurrentWidget(w.watch_tab());
        bool finished = false;
        QObject::connect(w.watch_tab(), &WatchTab::runFinished, [&](int) { finished = true; });
        if (w.watch_tab()->start_run()) {
            QElapsedTimer waited;
            waited.start();
            while (!finished && waited.elapsed() < 180000) pump(100);
        }
        pump(200);
        save(w, out, "main-watch");
    }
#endif
    // Names as the marketplace sends them, entities and all: the list shows them decoded.
    w.switch_mode(1);
    for (const char* name : {"&lt;特价&gt;女装连衣裙 &quot;夏季新款&quot;", "T&#39;恤 纯棉 &amp; 透气",
                             "儿童书包 &lt;包邮&gt;"}) {
        w.items().append({gbk_from_qt(QString::fromUtf8(name)), "59.00",
                          "https://item.shop.example/item.htm?id=1", "1"});
    }
    pump(200);
    save(w, out, "main-decoded-names");
    // Copy rules in force: the price after them leads the list.
    CopyRulesText rules;
    rules.price_factor = "1.5";
    rules.price_add = "2";
    rules.price_round = "x.90";
    w.item_list_model().set_copy_rules(parse_copy_rules(rules).rules);
    pump(200);
    save(w, out, "main-rules-column");
    w.item_list_model().set_copy_rules({});

    w.release_tint_slider(0, 181 + 120);
    save(w, out, "main-tinted");
    // A dark tint: the text turns light instead of sinking into the background.
    w.release_tint_slider(2, 101 - 75);
    save(w, out, "main-tinted-dark");
    // A bright one: the navigation captions turn dark.
    w.release_tint_slider(0, 181 + 60);
    w.release_tint_slider(2, 101 + 90);
    save(w, out, "main-tinted-bright");
    // The darkest the slider goes: outlines, edit boxes, tabs and sliders still show.
    w.release_tint_slider(2, 0);
    w.tint_slider(2)->setValue(0);
    save(w, out, "main-tinted-darkest");
    w.switch_mode(4);
    save(w, out, "main-settings-darkest");
    w.switch_mode(1);
    w.tint_slider(2)->setValue(101);
    w.release_tint_slider(0, 181 + 120);
    w.release_tint_slider(2, 101);

    // A file dialog as "更改" opens it: Qt's texts in Chinese, on the desktop.
    {
        QFileDialog dialog(&w);
        prepare_file_dialog(dialog,
                            {QString::fromUtf8("逗号分隔符文件(*.csv)"), QStringLiteral("csv"), false,
                             QString::fromStdString(paths.desktop_folder().string())},
                            true);
        dialog.show();
        save(dialog, out, "file-dialog");
    }

    // The close box on this display, which has no notification area: the exit question,
    // never a window hidden for good. Answered 取 消 once the picture is taken.
    w.show();
    pump(200);
    QTimer::singleShot(800, [&out] {
        save_screen(out, "close-box-no-tray");
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<ExitConfirmDialog*>(top); dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    w.close();
    std::printf("after the close box the main window is %s\n",
                w.isVisible() ? "still shown" : "HIDDEN");

    ExitConfirmDialog exit_dialog;
    exit_dialog.show();
    save(exit_dialog, out, "exit-confirm");
    ExitConfirmDialog exit_with_job(nullptr, QString::fromUtf8(
        "正在进行的采集将停止；已完成的宝贝会保留，下次启动时可以恢复到数据包中。"));
    exit_with_job.show();
    save(exit_with_job, out, "exit-confirm-job-running");
    exit_with_job.hide();
    // Every extra line of the summary at once, and the offer to finish the package.
    {
        CompletionSummary every{40, 30, 8, "/tmp/", 3};
        every.csv_path = "/tmp/csv1765700000.csv";
        every.failed_items = {{{"a", "1", "b", "1"}, "x"}};
        for (int k = 0; k < 6; ++k) every.not_reached_items.push_back({"n", "1", "a", std::to_string(k + 10)});
        every.skipped_items = {{{"s", "1", "c", "99"}, "skip_words=s"}, {{"t", "1", "d", "98"}, "skip_words=t"}};
        SystemDesktopShell shell;
        CompletionSummaryDialog summary(every, shell, {}, {}, nullptr, [] {});
        summary.show();
        save(summary, out, "summary-all-lines");
    }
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
