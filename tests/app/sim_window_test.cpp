// The main window against the simulated marketplace and maker service on loopback: adding to
// the list in each mode, and collection jobs with pause, continue and each stop answer.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "app/activity_log.h"
#include "app/collect_page.h"
#include "app/item_list_model.h"
#include "app/qt_text.h"
#include "app/secondary_windows.h"
#include "config/platform_paths.h"
#include "engine/package_writer.h"
#include "engine/stages/item_source.h"
#include "net/cookie_store.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"
#include "services/market_sim/sim_harness.h"
#include "tests/app/app_test_support.h"
#include "text/gbk_text.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

using app_testing::q;
using app_testing::wait_for;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr auto JOB_LIMIT = std::chrono::seconds(180);

fs::path fs_path_of(const QString& text) { return path_from_text(gbk_from_qt(text)); }

/// One simulator per test program run; `latency_ms` slows every answer so that a job is
/// still running when the test presses its buttons.
class SimWindowBase : public ::testing::Test {
protected:
    static void start_sim(int latency_ms) {
        dir_ = new testing::TempDir();
        sim::HarnessOptions options;
        options.config.seed = 7;
        options.config.item_count = 40;
        options.config.knobs.latency_ms = latency_ms;
        options.options_dir = dir_->path() / "options";
        std::string error;
        harness_ = sim::SimHarness::start(options, error).release();
        ASSERT_NE(harness_, nullptr) << error;
        for (const auto& c : harness_->sim().config().credentials) {
            pool_.push_back({c.key, c.secret});
            if (c.key.ends_with("88")) {
                ASSERT_TRUE(write_profile_string(
                    harness_->network_ini(), NETWORK_SETTINGS_SECTION, PRIVATE_SOURCE_KEY,
                    encipher_private_prefix(harness_->sim().config().hosts.private_source_prefix,
                                            c.secret)));
            }
        }
        std::ifstream in(harness_->manifest_file());
        manifest_ = json::parse(in);
    }
    static void stop_sim() {
        delete harness_;
        harness_ = nullptr;
        delete dir_;
        dir_ = nullptr;
        pool_.clear();
    }

    void SetUp() override {
        ASSERT_NE(harness_, nullptr);
        const NetworkSettingsLoad load = load_network_settings(dir_->path() / "options");
        ASSERT_TRUE(load.warnings.empty());
        ASSERT_TRUE(install_network_settings(load.settings));
        ASSERT_TRUE(install_system_cookie_file(cookie_dir_.path() / "cookies.txt"));
        rig_ = std::make_unique<app_testing::WindowRig>(dir_->path(), load.settings, pool_);
        rig_->window->load_options();
    }
    void TearDown() override {
        rig_.reset();
        release_thread_connections();
        install_network_settings(NetworkSettings{});
        install_system_cookie_file({});
    }

    MainWindow& window() { return *rig_->window; }
    CollectPage& page() { return rig_->window->collect_page(); }
    app_testing::ScriptedPrompts& prompts() { return rig_->prompts; }

    void fill_list_from_manifest() {
        for (const auto& item : manifest_["items"]) {
            window().items().append({utf8_to_gbk(item["page_title"].get<std::string>()),
                                     item["price"].get<std::string>(),
                                     item["address"].get<std::string>(),
                                     item["item_id"].get<std::string>()});
        }
        QCoreApplication::processEvents();
    }

    bool job_idle() {
        return wait_for([this] { return !window().engine().progress().running; }, JOB_LIMIT);
    }

    QString log_text() {
        page().log->flush();
        return page().log->toPlainText();
    }

    static testing::TempDir* dir_;
    static sim::SimHarness* harness_;
    static CredentialPool pool_;
    static json manifest_;
    testing::TempDir cookie_dir_;
    std::unique_ptr<app_testing::WindowRig> rig_;
};

testing::TempDir* SimWindowBase::dir_ = nullptr;
sim::SimHarness* SimWindowBase::harness_ = nullptr;
CredentialPool SimWindowBase::pool_;
json SimWindowBase::manifest_;

class SimWindow : public SimWindowBase {
protected:
    static void SetUpTestSuite() { start_sim(0); }
    static void TearDownTestSuite() { stop_sim(); }
};

TEST_F(SimWindow, AddsOneItemInSingleMode) {
    const json& item = manifest_["items"][0];
    window().switch_mode(1);
    page().address_box->setText(QString::fromStdString(item["address"].get<std::string>()));
    page().add_button->click();
    ASSERT_EQ(window().items().size(), 1u);
    const ItemEntry entry = window().items().rows()[0].entry;
    EXPECT_EQ(entry.id, item["item_id"].get<std::string>());
    EXPECT_FALSE(entry.name.empty());
    ASSERT_TRUE(wait_for([&] { return page().count_label->text() == QStringLiteral("1"); }));
    EXPECT_TRUE(wait_for([&] { return page().list_view->model()->rowCount() == 1; }));
}

TEST_F(SimWindow, ListsAShopInShopMode) {
    const json* shop = nullptr;
    for (const auto& s : manifest_["shops"]) {
        if (s["pages"].get<int>() <= 35 && !s["rows"].empty() && s["label"] != "shop1008") {
            shop = &s;
            break;
        }
    }
    ASSERT_NE(shop, nullptr);
    window().switch_mode(3);
    page().address_box->setText(QString::fromStdString((*shop)["address"].get<std::string>()));
    page().add_button->click();
    EXPECT_EQ(window().items().size(), (*shop)["rows"].size());
    ASSERT_TRUE(wait_for(
        [&] { return page().count_label->text() == QString::number((*shop)["rows"].size()); }));
    EXPECT_TRUE(prompts().page_range_errors.empty());
}

TEST_F(SimWindow, ALongShopAsksForAPageRange) {
    const json* big = nullptr;
    for (const auto& s : manifest_["shops"]) {
        if (s["label"] == "shop9000") big = &s;
    }
    ASSERT_NE(big, nullptr);
    ASSERT_GT((*big)["pages"].get<int>(), 35);
    window().switch_mode(3);
    page().address_box->setText(QString::fromStdString((*big)["address"].get<std::string>()));
    prompts().page_range_entries = {{QStringLiteral("4"), QStringLiteral("40")},
                                    {QStringLiteral("38"), QStringLiteral("40")}};
    page().add_button->click();
    ASSERT_EQ(prompts().page_range_errors.size(), 1u);
    EXPECT_EQ(prompts().page_range_errors[0], q("超始页大于结束页或间隔大于35页！请修改！"));
    // Pages 38 to 40 only.
    EXPECT_GT(window().items().size(), 0u);
    EXPECT_LT(window().items().size(), (*big)["rows"].size());
}

TEST_F(SimWindow, AJobRunsToItsEndAndShowsTheSummary) {
    fill_list_from_manifest();
    const std::size_t total = window().items().size();
    page().generate_button->click();
    // While the job runs the list commands are off and the job buttons on.
    EXPECT_FALSE(page().generate_button->isEnabled());
    EXPECT_FALSE(page().add_button->isEnabled());
    EXPECT_FALSE(page().import_button->isEnabled());
    EXPECT_FALSE(page().change_button->isEnabled());
    EXPECT_FALSE(page().delete_button->isEnabled());
    EXPECT_FALSE(page().clear_button->isEnabled());
    EXPECT_TRUE(page().export_button->isEnabled());
    EXPECT_TRUE(page().pause_button->isEnabled());
    EXPECT_TRUE(page().stop_button->isEnabled());
    const QString csv = page().save_path_box->text();
    EXPECT_TRUE(csv.contains(q("青岚生成数据包")));

    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return !prompts().summaries.empty(); }));
    const CompletionSummary summary = prompts().summaries[0];
    EXPECT_EQ(summary.total_count, static_cast<int>(total));
    EXPECT_EQ(summary.success_count + summary.failure_count, summary.total_count);
    EXPECT_GT(summary.success_count, 0);
    EXPECT_TRUE(fs::exists(fs_path_of(csv)));
    // Written rows are gone; the failed ones stay and are counted.
    ASSERT_TRUE(wait_for([&] {
        return page().count_label->text() == QString::number(summary.failure_count) &&
               page().generate_button->isEnabled();
    }));
    EXPECT_EQ(window().items().size(), static_cast<std::size_t>(summary.failure_count));
    EXPECT_FALSE(page().pause_button->isEnabled());
    EXPECT_FALSE(page().stop_button->isEnabled());
    EXPECT_EQ(page().save_path_box->text(),
              q("点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！"));
    const QString log = log_text();
    EXPECT_TRUE(log.contains(q("准备开始采集宝贝……")));
    EXPECT_TRUE(log.contains(q("正在写文件...")));
    EXPECT_TRUE(log.contains(q("文件写成功！")));
}

// A job whose every item fails writes no header-only package and does not say it wrote one.
TEST_F(SimWindow, AJobThatCollectsNothingWritesNoPackage) {
    for (const auto& item : manifest_["items"]) {
        if (!item["expect_failure"].get<bool>()) continue;
        window().items().append({utf8_to_gbk(item["page_title"].get<std::string>()),
                                 item["price"].get<std::string>(),
                                 item["address"].get<std::string>(),
                                 item["item_id"].get<std::string>()});
    }
    ASSERT_GT(window().items().size(), 0u);
    page().generate_button->click();
    const QString csv = page().save_path_box->text();
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return !prompts().summaries.empty(); }));
    EXPECT_EQ(prompts().summaries[0].success_count, 0);
    EXPECT_FALSE(fs::exists(fs_path_of(csv)));
    const QString log = log_text();
    EXPECT_FALSE(log.contains(q("文件写成功！")));
    EXPECT_TRUE(log.contains(q("没有采集到宝贝，没有生成数据包")));
}

TEST_F(SimWindow, PauseHoldsTheJobAndContinueLetsItFinish) {
    fill_list_from_manifest();
    page().generate_button->click();
    page().pause_button->click();
    EXPECT_EQ(page().pause_button->text(), q("继续"));
    EXPECT_TRUE(window().engine().progress().paused);
    page().pause_button->click();
    EXPECT_EQ(page().pause_button->text(), q("暂停"));
    EXPECT_FALSE(window().engine().progress().paused);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    EXPECT_EQ(prompts().summaries[0].total_count, static_cast<int>(manifest_["items"].size()));
}

/// The same with slow answers, so that the stop question meets a running job.
class SimStop : public SimWindowBase {
protected:
    static void SetUpTestSuite() { start_sim(25); }
    static void TearDownTestSuite() { stop_sim(); }

    void start_and_stop(StopAnswer answer) {
        fill_list_from_manifest();
        // A package path of this test's own ("更改"), so no other job's file can stand in.
        csv_ = QString::fromStdString((cookie_dir_.path() / "stopped.csv").string());
        prompts().save_files = {csv_};
        page().change_button->click();
        page().generate_button->click();
        ASSERT_TRUE(window().engine().progress().running);
        EXPECT_EQ(page().save_path_box->text(), csv_);
        // One item written first: a job stopped before any row writes no package at all.
        ASSERT_TRUE(
            wait_for([&] { return window().engine().progress().success_count >= 1; }, JOB_LIMIT));
        prompts().stop_answers = {answer};
        page().stop_button->click();
        ASSERT_TRUE(wait_for([&] { return prompts().stop_questions.size() == 1; }));
        EXPECT_EQ(qt_from_gbk(prompts().stop_questions[0].caption),
                  q("是否将已完成的宝贝生成数据包！"));
    }
    /// The package keeps the first job's bytes as they were and holds every collectable item
    /// of the world once.
    void expect_every_item_once_after(const std::string& first) {
        const std::string bytes = testing::read_file_bytes(fs_path_of(csv_));
        ASSERT_TRUE(bytes.starts_with(first));
        const std::vector<Text> ids = package_item_ids(bytes, PackageFormat::v5);
        std::set<Text> collectable;
        for (const auto& item : manifest_["items"])
            if (!item["expect_failure"].get<bool>())
                collectable.insert(item["item_id"].get<std::string>());
        EXPECT_EQ(std::set<Text>(ids.begin(), ids.end()), collectable);
        EXPECT_EQ(ids.size(), collectable.size());
    }

    QString csv_;
};

TEST_F(SimStop, YesWritesWhatIsFinishedAndShowsTheSummary) {
    start_and_stop(StopAnswer::yes);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    const CompletionSummary s = prompts().summaries[0];
    EXPECT_EQ(s.total_count, static_cast<int>(manifest_["items"].size()));
    EXPECT_EQ(s.failure_count, s.total_count - s.success_count);
    EXPECT_LT(s.success_count, s.total_count);
    EXPECT_TRUE(fs::exists(fs_path_of(csv_)));
    ASSERT_TRUE(wait_for([&] { return page().generate_button->isEnabled(); }));
    EXPECT_EQ(window().items().size(), static_cast<std::size_t>(s.failure_count));
    EXPECT_FALSE(page().stop_button->isEnabled());
}

TEST_F(SimStop, AStoppedJobIsFinishedByAddingToItsPackage) {
    start_and_stop(StopAnswer::yes);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    ASSERT_TRUE(wait_for([&] { return page().generate_button->isEnabled(); }));
    ASSERT_FALSE(window().items().empty());
    const std::string first = testing::read_file_bytes(fs_path_of(csv_));

    // The same package again: never replaced unasked; a cancelled question starts nothing.
    prompts().save_files = {csv_};
    page().change_button->click();
    page().generate_button->click();
    ASSERT_EQ(prompts().existing_package_questions.size(), 1u);
    EXPECT_TRUE(prompts().existing_package_questions[0].endsWith(csv_));
    EXPECT_FALSE(window().engine().progress().running);
    EXPECT_EQ(testing::read_file_bytes(fs_path_of(csv_)), first);

    prompts().existing_package_answers = {ExistingPackageAnswer::append};
    page().generate_button->click();
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 2; }));
    expect_every_item_once_after(first);
}

// The summary of a stopped job finishes its package in one click: the rest goes back in the
// list and is added to the same package, unasked, every item once.
TEST_F(SimStop, TheSummaryFinishesTheStoppedPackageInOneClick) {
    start_and_stop(StopAnswer::yes);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    ASSERT_TRUE(wait_for([&] { return page().generate_button->isEnabled(); }));
    const CompletionSummary stopped = prompts().summaries[0];
    const std::string first = testing::read_file_bytes(fs_path_of(csv_));
    window().items().clear();  // the list went elsewhere meanwhile

    CompletionSummaryDialog dialog(stopped, rig_->shell, {}, QString(), nullptr,
                                   [&] { window().finish_package(stopped); });
    ASSERT_NE(dialog.finish_button(), nullptr);
    EXPECT_TRUE(dialog.finish_button()->text().contains(
        QString::number(stopped.failure_count)));
    dialog.finish_button()->click();
    EXPECT_TRUE(window().engine().progress().running);
    EXPECT_EQ(page().save_path_box->text(), csv_);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 2; }));
    EXPECT_TRUE(prompts().existing_package_questions.empty());

    expect_every_item_once_after(first);

    // A summary with nothing left offers nothing.
    CompletionSummary whole = stopped;
    whole.failed_items.clear();
    whole.not_reached_items.clear();
    whole.unfinished_items.clear();
    CompletionSummaryDialog done(whole, rig_->shell, {}, QString(), nullptr, [] {});
    EXPECT_EQ(done.finish_button(), nullptr);
}

// The exit question while a job runs says that the job stops and its finished items stay;
// without a job it is the question alone.
TEST_F(SimStop, TheExitQuestionNamesWhatHappensToARunningJob) {
    window().request_exit();
    ASSERT_EQ(prompts().exit_notes.size(), 1u);
    EXPECT_TRUE(prompts().exit_notes[0].isEmpty());
    fill_list_from_manifest();
    prompts().save_files = {QString::fromStdString((cookie_dir_.path() / "exit.csv").string())};
    page().change_button->click();
    page().generate_button->click();
    ASSERT_TRUE(window().engine().progress().running);
    window().request_exit();
    ASSERT_EQ(prompts().exit_notes.size(), 2u);
    EXPECT_TRUE(prompts().exit_notes[1].contains(q("正在进行的采集将停止")));
    EXPECT_TRUE(prompts().exit_notes[1].contains(q("已完成的宝贝会保留")));
    EXPECT_TRUE(window().engine().progress().running);  // 取 消 changes nothing
}

TEST_F(SimStop, NoHaltsAndWritesNothing) {
    start_and_stop(StopAnswer::no);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return page().generate_button->isEnabled(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts().summaries.empty());
    EXPECT_FALSE(fs::exists(fs_path_of(csv_)));
    EXPECT_EQ(page().save_path_box->text(), csv_);  // the next job reuses the name
    EXPECT_EQ(window().items().size(), manifest_["items"].size());
    EXPECT_FALSE(page().pause_button->isEnabled());
}

TEST_F(SimStop, AQuestionLeftOpenClosesWhenTheJobEndsBeforeTheSummary) {
    prompts().hold_stop_questions = true;  // the user leaves the question standing
    start_and_stop(StopAnswer::cancel);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    EXPECT_EQ(prompts().stop_questions_closed, 1);
    EXPECT_EQ(prompts().summaries_over_open_question, 0);
    EXPECT_FALSE(prompts().held_stop);
    EXPECT_TRUE(fs::exists(fs_path_of(csv_)));
}

TEST_F(SimStop, CancelLetsTheJobGoOn) {
    start_and_stop(StopAnswer::cancel);
    ASSERT_TRUE(job_idle());
    ASSERT_TRUE(wait_for([&] { return prompts().summaries.size() == 1; }));
    EXPECT_EQ(prompts().summaries[0].total_count, static_cast<int>(manifest_["items"].size()));
    EXPECT_TRUE(fs::exists(fs_path_of(csv_)));
}

}  // namespace
}  // namespace shelf
