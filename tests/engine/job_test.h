#pragma once

// The fixture of the job tests: an engine over a recording host, stand-in stages, a fixed
// clock (2015-11-18 17:00:00, so packages are named csv1447837200) and a temporary desktop.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/collection_engine.h"
#include "engine/job_texts.h"
#include "tests/engine/job_fixtures.h"
#include "tests/support/temp_dir.h"

namespace shelf::testing {

namespace fs = std::filesystem;

inline Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// 2015-11-18 17:00:00 on a clock set to UTC+8: Unix time 1447837200.
inline constexpr LocalTime START_TIME{2015, 11, 18, 17, 0, 0, 0};
inline constexpr std::string_view MALL_HOST = "detail.mall.example";

class JobTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingHost host;
    ItemList items;
    CredentialPool pool{{"key00001", "secret1"}, {"key00002", "secret2"}, {"key00003", "secret3"}};
    OptionsHolder options;
    ScriptedStages stages;
    FixedPlatformPaths paths{dir / "exe", dir / "desktop", dir / "config"};
    FixedClock clock{START_TIME};
    std::unique_ptr<CollectionEngine> engine;

    void SetUp() override {
        OptionsPageState page;
        page.link_choice = LinkHandling::keep;
        options.set_page(page);
        engine = std::make_unique<CollectionEngine>(EngineSetup{
            host, items, pool, options, stages, paths, clock, [] { return Text(MALL_HOST); }});
    }

    void TearDown() override { engine.reset(); }

    fs::path package_folder() const {
        return dir / "desktop" / platform::path_from_utf8("青岚生成数据包");
    }
    fs::path csv_file() const { return package_folder() / "csv1447837200.csv"; }
    Text csv_text() const { return text_from_path(csv_file()); }

    void add_rows(int count) {
        for (const ItemEntry& entry : numbered_entries(count)) items.append(entry);
    }
    // Every numbered item gets a titled record.
    void give_records(int count) {
        for (const ItemEntry& entry : numbered_entries(count)) {
            ItemRecord record;
            record.title = "title " + entry.id;
            record.item_id = entry.id;
            stages.records[entry.id] = record;
        }
    }
    // Items append in list order: each waits for the previous one's last line.
    void run_in_list_order() {
        stages.before_item = [this](StageContext& context) {
            if (context.item_number() > 1) {
                host.wait_for_item_done(context.item_number() - 1, context.total_count());
            }
        };
    }
    // Aims the job at a package path that a folder of the same name blocks; returns it.
    std::filesystem::path aim_at_blocked_package() {
        const std::filesystem::path blocked = dir / "out" / "pkg.csv";
        std::filesystem::create_directories(blocked / "inside");
        const Text blocked_text = text_from_path(blocked);
        host.set_box(blocked_text);
        engine->set_save_target(save_target_of(blocked_text));
        return blocked;
    }
    void run_to_end() {
        ASSERT_EQ(engine->start_job(), StartOutcome::started);
        ASSERT_TRUE(engine->wait_until_idle(WAIT_LIMIT));
    }
    std::vector<std::vector<std::string>> package_rows() const {
        const auto rows = read_csv(read_file_bytes(csv_file()));
        EXPECT_TRUE(rows);
        return rows.value_or(std::vector<std::vector<std::string>>{});
    }
    std::vector<Text> list_ids() const {
        std::vector<Text> ids;
        for (const ItemRow& row : items.rows()) ids.push_back(row.entry.id);
        return ids;
    }
    bool wait_progress(const std::function<bool(const JobProgress&)>& condition) {
        return engine->wait_until(condition, WAIT_LIMIT);
    }
    StopQuestion open_stop_question() {
        engine->stop_job();
        const auto questions = host.questions();
        EXPECT_FALSE(questions.empty());
        return questions.empty() ? StopQuestion{} : questions.back();
    }
};

}  // namespace shelf::testing
