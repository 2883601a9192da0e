// Start-up: the splash's steps, the fatal credential reply, the version notice, and the
// options folder; plus the small secondary windows.

#include "app/startup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/activity_log.h"
#include "app/collect_page.h"
#include "app/main_window.h"
#include "app/secondary_windows.h"
#include "engine/package_writer.h"
#include "engine/row_journal.h"
#include "tests/app/app_test_support.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using app_testing::q;

ApiCredential credential(const std::string& key) { return {key, std::string(32, 'a')}; }

class StartupTest : public ::testing::Test {
protected:
    testing::TempDir dir_;
    FixedPlatformPaths paths_{dir_.path(), dir_.path() / "desktop", dir_.path() / "config"};
    app_testing::ScriptedPrompts prompts_;
    app_testing::RecordingShell shell_;
    std::vector<std::pair<QString, int>> splash_;

    StartupResult run(CredentialPoolResult reply) {
        StartupSetup setup;
        setup.paths = &paths_;
        setup.prompts = &prompts_;
        setup.shell = &shell_;
        setup.final_pause_ms = 0;
        setup.fetch_pool = [reply] { return reply; };
        setup.on_splash_change = [this](const SplashWindow& s) {
            splash_.emplace_back(s.text(), s.progress());
        };
        return run_startup(setup);
    }
};

TEST_F(StartupTest, GoesThroughTheStepsInOrderAndShowsTheWindow) {
    CredentialPoolResult reply;
    reply.pool = {credential("12a356xy"), credential("abcdefgh")};
    StartupResult started = run(reply);
    ASSERT_NE(started.window, nullptr);
    const std::vector<std::pair<QString, int>> expected = {
        {q("正在连接服务器--"), 0},        {q("正在连接服务器--"), 25},
        {q("正在连接服务器--"), 35},       {q("正在连接服务器--"), 50},
        {q("正在加载软件功能模块--"), 50}, {q("正在加载预定信息--"), 65},
        {q("正在加载预定信息--"), 85},     {q("正在加载预定信息--"), 100},
    };
    EXPECT_EQ(splash_, expected);
    MainWindow& w = *started.window;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.height(), 700);
    EXPECT_EQ(w.credentials().size(), 2u);
    ASSERT_NE(w.tray_icon(), nullptr);
    // The options folder beside the program, with the default file, loaded into the page.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "options" / "options.ini"));
    EXPECT_EQ(w.options().saved().picture_failure_policy, PictureFailurePolicy::retry_then_delete);
    // Characters 4 to 6 of the first key are "356": no version notice.
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(StartupTest, AnotherReleaseBringsTheVersionNoticeOnce) {
    CredentialPoolResult reply;
    reply.pool = {credential("12a357xy"), credential("abcdefgh")};
    StartupResult started = run(reply);
    ASSERT_NE(started.window, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, q("版本已升级，工具开始页右侧有下载链接！"));
    EXPECT_EQ(prompts_.messages[0].caption, q("提示"));
}

TEST_F(StartupTest, TooFewCredentialsEndStartUpWithTheMessage) {
    CredentialPoolResult reply;
    reply.error = utf8_to_gbk("预定信息 加载失败，请重新启动--");
    StartupResult started = run(reply);
    EXPECT_EQ(started.window, nullptr);
    EXPECT_EQ(started.fatal_message, q("预定信息 加载失败，请重新启动--"));
    ASSERT_FALSE(splash_.empty());
    EXPECT_EQ(splash_.back().first, q("预定信息 加载失败，请重新启动--"));
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, q("预定信息 加载失败，请重新启动--"));
    EXPECT_EQ(prompts_.messages[0].caption, q("提示"));
}

TEST_F(StartupTest, AProxyLineThatDoesNotParseEndsStartUpBeforeAnyRequest) {
    std::filesystem::create_directories(dir_.path() / "options");
    ASSERT_TRUE(testing::write_file_bytes(dir_.path() / "options" / "network.ini",
                                 "[NET]\r\nproxy=socks5h://shop:hunter2@127.0.0.1:notaport\r\n"));
    int requests = 0;
    StartupSetup setup;
    setup.paths = &paths_;
    setup.prompts = &prompts_;
    setup.shell = &shell_;
    setup.final_pause_ms = 0;
    setup.fetch_pool = [&requests] {
        ++requests;
        CredentialPoolResult reply;
        reply.pool = {credential("12a356xy"), credential("abcdefgh")};
        return reply;
    };
    const StartupResult started = run_startup(setup);
    EXPECT_EQ(started.window, nullptr);
    EXPECT_EQ(requests, 0);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    const QString& shown = prompts_.messages[0].text;
    EXPECT_EQ(shown, started.fatal_message);
    for (const char* part : {"network.ini", "proxy", "socks5h://shop:***@127.0.0.1:notaport",
                             "http://主机:端口", "socks5h://主机:端口", "删去这一行"})
        EXPECT_TRUE(shown.contains(q(part))) << part << " in " << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("hunter2")));
}

TEST_F(StartupTest, UnwritableProgramFolderFallsBackAndLogsTheNote) {
    // The program's folder is a file, so no "options" folder can be made inside it.
    const auto blocked = dir_.path() / "blocked";
    ASSERT_TRUE(testing::write_file_bytes(blocked, "x"));
    FixedPlatformPaths paths(blocked, dir_.path() / "desktop", dir_.path() / "config");
    StartupSetup setup;
    setup.paths = &paths;
    setup.prompts = &prompts_;
    setup.shell = &shell_;
    setup.final_pause_ms = 0;
    setup.fetch_pool = [] {
        CredentialPoolResult r;
        r.pool = {credential("12a356xy"), credential("abcdefgh")};
        return r;
    };
    StartupResult started = run_startup(setup);
    ASSERT_NE(started.window, nullptr);
    EXPECT_TRUE(started.window->options_location().fallback);
    ASSERT_TRUE(app_testing::wait_for([&] {
        return started.window->collect_page().log->toPlainText().contains(
            q("程序目录下的options文件夹不能写入"));
    }));
}

/// A journal of an interrupted job for the package `csv`, with one row per id.
/// `listed`: the ids of the job's list as it started.
std::filesystem::path interrupted_journal(const std::filesystem::path& csv,
                                          const std::vector<Text>& ids,
                                          const std::vector<Text>& listed = {}) {
    std::filesystem::create_directories(csv.parent_path());
    std::string error;
    std::vector<ItemEntry> items;
    for (const Text& id : listed) items.push_back({"item " + id, "9.90", "http://a/" + id, id});
    auto journal = RowJournal::create(csv, {PackageFormat::v5, 1, text_from_path(csv)}, {}, {},
                                      RowJournal::Durability::process, error, items);
    EXPECT_TRUE(journal) << error;
    for (const Text& id : ids) {
        ItemRecord record;
        record.title = "title " + id;
        record.item_id = id;
        journal->append({PackageFormat::v5,
                         {"n", "1", "a", id},
                         package_row(record, PackageFormat::v5, "mall.example")});
    }
    journal->close();
    return journal->file();
}

TEST_F(StartupTest, InterruptedCollectionsAreOfferedOncePerPackage) {
    const auto folder = dir_.path() / "desktop" / "青岚生成数据包";
    const auto first = interrupted_journal(folder / "csv1.csv", {"11"});
    const auto second = interrupted_journal(folder / "csv2.csv", {"21", "22"});
    const CredentialPoolResult pool{{credential("12a356xy"), credential("abcdefgh")}, {}};

    // Declined for the first package, accepted for the second.
    prompts_.journal_answers = {JournalAnswer::keep, JournalAnswer::recover};
    StartupResult started = run(pool);
    ASSERT_NE(started.window, nullptr);
    ASSERT_EQ(prompts_.journal_questions.size(), 2u);
    EXPECT_EQ(prompts_.journal_questions[0],
              q("发现上次中断的采集：") + QString::fromStdString((folder / "csv1.csv").string()) +
                  q("，已完成的宝贝：1\r\n\r\n恢复上次中断的采集结果？"));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    const std::string package = testing::read_file_bytes(folder / "csv2.csv");
    EXPECT_TRUE(package.starts_with(package_header(PackageFormat::v5)));
    EXPECT_NE(package.find("\"title 22\""), std::string::npos);
    EXPECT_TRUE(
        prompts_.message_texts().back().startsWith(q("已恢复上次中断的采集结果：2 个宝贝")));
    started.window.reset();

    // Asked again at the next start; deleting it leaves no package.
    prompts_.journal_questions.clear();
    prompts_.journal_answers = {JournalAnswer::discard};
    started = run(pool);
    ASSERT_NE(started.window, nullptr);
    EXPECT_EQ(prompts_.journal_questions.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(folder / "csv1.csv"));
}

// A kill during a job: recovery writes the finished rows and puts the items not collected
// back in the list, bound for the recovered package; a journal of no rows is not offered.
TEST_F(StartupTest, RecoveryListsTheItemsNotCollectedAndEmptyJournalsGo) {
    const auto folder = dir_.path() / "desktop" / "青岚生成数据包";
    const auto empty = interrupted_journal(folder / "csv1.csv", {}, {"1", "2"});
    const auto killed =
        interrupted_journal(folder / "csv2.csv", {"12", "14"}, {"11", "12", "13", "14", "15"});
    const CredentialPoolResult pool{{credential("12a356xy"), credential("abcdefgh")}, {}};
    prompts_.journal_answers = {JournalAnswer::recover};
    StartupResult started = run(pool);
    ASSERT_NE(started.window, nullptr);
    MainWindow& w = *started.window;
    ASSERT_EQ(prompts_.journal_questions.size(), 1u);
    EXPECT_TRUE(prompts_.journal_questions[0].contains(q("csv2.csv")));
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(std::filesystem::exists(folder / "csv1.csv"));
    EXPECT_FALSE(std::filesystem::exists(killed));

    std::vector<Text> listed;
    for (const ItemRow& row : w.items().rows()) listed.push_back(row.entry.id);
    EXPECT_EQ(listed, (std::vector<Text>{"11", "13", "15"}));
    EXPECT_EQ(w.collect_page().count_label->text(), q("3"));
    EXPECT_EQ(w.collect_page().save_path_box->text(),
              QString::fromStdString((folder / "csv2.csv").string()));
    EXPECT_EQ(w.engine().save_mode(), CollectionEngine::SaveMode::append);
    EXPECT_TRUE(prompts_.message_texts().back().contains(q("还有 3 个宝贝没有采集")))
        << prompts_.message_texts().back().toStdString();
}

TEST(AppPlatformPaths, AnInstalledProgramKeepsItsFilesInTheUsersConfigurationFolder) {
    testing::TempDir dir;
    SystemPlatformPaths::Overrides overrides;
    overrides.executable_folder = dir / "prefix/bin";
    overrides.user_config_folder = dir / "config";
    std::filesystem::create_directories(*overrides.executable_folder);
    EXPECT_EQ(app_platform_paths(overrides).executable_folder(), dir / "prefix/bin");
    std::filesystem::create_directories(dir / "prefix/share/shelfmirror");
    ASSERT_TRUE(testing::write_file_bytes(dir / "prefix/share/shelfmirror/installed-layout", "x"));
    const SystemPlatformPaths paths = app_platform_paths(overrides);
    EXPECT_EQ(paths.executable_folder(), dir / "config");
    EXPECT_EQ(paths.user_config_folder(), dir / "config");
    // The options follow it.
    EXPECT_EQ(ensure_options_file(paths).folder, dir / "config" / "options");
}

TEST(SecondaryWindows, SummaryShowsCountsAndFailureButtonOnlyWithFailures) {
    app_testing::RecordingShell shell;
    int help_opened = 0;
    CompletionSummary summary{5, 5, 0, "/tmp/pkg/"};
    CompletionSummaryDialog clean(
        summary, shell, [&help_opened] { ++help_opened; }, QStringLiteral("http://maker/why"));
    EXPECT_EQ(clean.windowTitle(), q("复制完成！"));
    EXPECT_EQ(clean.size(), QSize(390, 182));
    EXPECT_EQ(clean.total_label()->text(), q("下载总数： 5"));
    EXPECT_EQ(clean.success_label()->text(), q("成功下载： 5"));
    EXPECT_EQ(clean.failure_label()->text(), q("下载失败： 0"));
    EXPECT_TRUE(clean.why_button()->isHidden());
    clean.folder_button()->click();
    ASSERT_EQ(shell.paths.size(), 1u);
    EXPECT_EQ(shell.paths[0], QStringLiteral("/tmp/pkg/"));
    clean.upload_help_button()->click();
    EXPECT_EQ(help_opened, 1);
    EXPECT_EQ(clean.failed_pictures_label(), nullptr);

    CompletionSummaryDialog failed({7, 4, 3, "/tmp/pkg/"}, shell, {},
                                   QStringLiteral("http://maker/why"));
    EXPECT_FALSE(failed.why_button()->isHidden());
    EXPECT_EQ(failed.why_button()->text(), q("点击查看为什么会失败！"));
    failed.why_button()->click();
    ASSERT_EQ(shell.addresses.size(), 1u);
    EXPECT_EQ(shell.addresses[0], QStringLiteral("http://maker/why"));

    // With the job's own failures the button lists them, each with its reason; the page is
    // one click further. Unreached items add a line of their own.
    CompletionSummary detailed{7, 4, 3, "/tmp/pkg/"};
    detailed.failed_items = {{{"\xB0\xA1", "9", "a", "1002"}, "\xC7\xEB\xC7\xF3\xB3\xAC\xCA\xB1"}};
    detailed.not_reached_items = {{"x", "1", "b", "1006"}, {"y", "1", "c", "1007"}};
    CompletionSummaryDialog listed(detailed, shell, {}, QStringLiteral("http://maker/why"));
    ASSERT_NE(listed.not_reached_label(), nullptr);
    EXPECT_EQ(listed.not_reached_label()->text(), q("没有轮到： 2"));
    EXPECT_EQ(listed.failure_label()->text(), q("下载失败： 3"));
    listed.why_button()->click();
    EXPECT_EQ(shell.addresses.size(), 1u);
    auto* reasons = listed.findChild<FailedItemsDialog*>();
    ASSERT_NE(reasons, nullptr);
    EXPECT_EQ(reasons->listed_text(), q("啊（ID：1002）：请求超时\n停止前没有轮到的宝贝： 2"));
    reasons->more_help_button()->click();
    ASSERT_EQ(shell.addresses.size(), 2u);
    EXPECT_EQ(shell.addresses[1], QStringLiteral("http://maker/why"));
    EXPECT_EQ(clean.not_reached_label(), nullptr);
    EXPECT_EQ(clean.skipped_label(), nullptr);

    // Items the copy rules left out get a line of their own, only when there are some.
    CompletionSummary skipped{6, 4, 0, "/tmp/pkg/"};
    skipped.skipped_items = {{{"x", "1", "b", "1006"}, "skip_words=x"},
                             {{"y", "1", "c", "1007"}, "skip_words=y"}};
    CompletionSummaryDialog with_skips(skipped, shell, {}, {});
    ASSERT_NE(with_skips.skipped_label(), nullptr);
    EXPECT_EQ(with_skips.skipped_label()->text(), q("规则跳过： 2"));
    EXPECT_TRUE(with_skips.why_button()->isHidden());

    // Failed pictures add a line of their own; the other texts stay as they were.
    CompletionSummaryDialog pictures({5, 5, 0, "/tmp/pkg/", 3}, shell, {}, {});
    ASSERT_NE(pictures.failed_pictures_label(), nullptr);
    EXPECT_EQ(pictures.failed_pictures_label()->text(), q("图片下载失败： 3"));
    EXPECT_EQ(pictures.failure_label()->text(), q("下载失败： 0"));
    EXPECT_TRUE(pictures.why_button()->isHidden());
    // Inside the dialog with the other counts, never below its buttons.
    EXPECT_EQ(pictures.size(), QSize(390, 182));
    const QRect line = pictures.failed_pictures_label()->geometry();
    EXPECT_LE(line.bottom(), pictures.folder_button()->geometry().top());
    EXPECT_GE(line.width(), pictures.failed_pictures_label()->sizeHint().width());
    // All the extra lines at once stay apart.
    CompletionSummary every{9, 4, 3, "/tmp/pkg/", 2};
    every.not_reached_items = {{"x", "1", "b", "1006"}};
    every.skipped_items = {{{"y", "1", "c", "1007"}, "skip_words=y"}};
    CompletionSummaryDialog crowded(every, shell, {}, {});
    const QRect lines[] = {crowded.failed_pictures_label()->geometry(),
                           crowded.not_reached_label()->geometry(),
                           crowded.skipped_label()->geometry(), crowded.why_button()->geometry()};
    for (std::size_t a = 0; a < std::size(lines); ++a)
        for (std::size_t b = a + 1; b < std::size(lines); ++b)
            EXPECT_FALSE(lines[a].intersects(lines[b])) << a << " " << b;
}

TEST(SecondaryWindows, PageRangeDialogKeepsTheUserUntilTheRangeIsValid) {
    struct Case {
        const char* first;
        const char* last;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {"4", "40", "超始页大于结束页或间隔大于35页！请修改！"},
        {"40", "40", "起始页或结束页输入有误！请修改！"},
        {"1", "41", "起始页或结束页输入有误！请修改！"},
        {"0", "10", "起始页或结束页输入有误！请修改！"},
        {"x", "10", "起始页或结束页输入有误！请修改！"},
        {"5", "40", nullptr},
    };
    PageRangeDialog dialog(PageRange{40, 0});
    EXPECT_EQ(dialog.windowTitle(), q("待列出宝贝数量太多！"));
    EXPECT_TRUE(dialog.error_label()->isHidden());
    dialog.show();
    // The close box and Escape do nothing.
    EXPECT_FALSE(dialog.close());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    for (const Case& c : cases) {
        dialog.first_box()->setText(q(c.first));
        dialog.last_box()->setText(q(c.last));
        dialog.ok_button()->click();
        if (c.error != nullptr) {
            EXPECT_TRUE(dialog.isVisible()) << c.first << "-" << c.last;
            EXPECT_FALSE(dialog.error_label()->isHidden());
            EXPECT_EQ(dialog.error_label()->text(), q(c.error)) << c.first << "-" << c.last;
        } else {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.range().last_page, 40);
            EXPECT_EQ(dialog.range().page_cursor, 4);
        }
    }
}

TEST(SecondaryWindows, ExitConfirmAndSplashLayout) {
    ExitConfirmDialog exit_dialog;
    EXPECT_EQ(exit_dialog.windowTitle(), q("退出程序？"));
    EXPECT_EQ(exit_dialog.size(), QSize(273, 163));
    EXPECT_EQ(exit_dialog.ok_button()->text(), q("确 定"));
    EXPECT_EQ(exit_dialog.cancel_button()->text(), q("取 消"));
    exit_dialog.show();
    exit_dialog.cancel_button()->click();
    EXPECT_EQ(exit_dialog.result(), QDialog::Rejected);
    exit_dialog.show();
    exit_dialog.ok_button()->click();
    EXPECT_EQ(exit_dialog.result(), QDialog::Accepted);

    EXPECT_EQ(exit_dialog.note_label(), nullptr);

    // With a job running, a further line says what ending does to it, whole, above the
    // buttons; the question keeps its text.
    const QString note = q("正在进行的采集将停止；已完成的宝贝会保留，下次启动时可以恢复到数据包中。");
    ExitConfirmDialog with_job(nullptr, note);
    ASSERT_NE(with_job.note_label(), nullptr);
    EXPECT_EQ(with_job.note_label()->text(), note);
    const QRect line = with_job.note_label()->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), with_job.size()).contains(line));
    EXPECT_GE(line.height(), with_job.note_label()->heightForWidth(line.width()));
    EXPECT_LT(line.bottom(), with_job.ok_button()->geometry().top());
    EXPECT_LE(with_job.cancel_button()->geometry().bottom(), with_job.height());
    bool question_kept = false;
    for (QLabel* l : with_job.findChildren<QLabel*>()) question_kept |= l->text() == q("你是否确定退出程序！");
    EXPECT_TRUE(question_kept);

    SplashWindow splash;
    EXPECT_EQ(splash.size(), QSize(460, 334));
    splash.set_progress(65);
    EXPECT_EQ(splash.progress(), 65);
}

}  // namespace
}  // namespace shelf
