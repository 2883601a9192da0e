#pragma once

// Shared pieces of the description and picture stage tests: a stage context for one item
// outside a job, one running simulator (with the hand-written items of data/pictures) whose
// network settings are installed, and the simulator's items as stage input.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/item_stages.h"
#include "tests/engine_stages/item_stage_support.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"
#include "services/market_sim/manifest.h"
#include "services/market_sim/pages.h"
#include "services/market_sim/sim_harness.h"
#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf::testing {

inline Text gbk_of(const std::string& utf8) { return gbk(utf8); }

/// Worker 1, item 1 of 1, at a fixed time (so that every picture name of an item is made in
/// the same millisecond). Records the log; `halt()` fails every later checkpoint and cancels
/// the token.
class PictureStageContext : public FakeStageContext {
public:
    PictureStageContext() { clock_.set(LocalTime{2015, 11, 18, 17, 0, 0, 250}); }

    /// Points the save target at `folder`/csv1447837200.csv and creates the picture folder
    /// `folder`/csv1447837200/, as the job does when it starts.
    void save_into(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder / "csv1447837200", ignored);
        target_.package_folder = utf8_to_gbk(folder.string()) + "/";
        target_.base_name = "csv1447837200";
        target_.csv_path = target_.package_folder + target_.base_name + ".csv";
    }
};

/// The folder of the hand-written items of these tests.
inline std::filesystem::path picture_fixtures_dir() {
    return std::filesystem::path(SHELF_STAGE_TEST_DATA) / "pictures";
}

/// One simulator (seed 11, 40 generated items and the hand-written ones) for a whole suite,
/// with its network settings installed for the process.
class SimStageSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        sim::HarnessOptions options;
        options.config.seed = 11;
        options.config.item_count = 40;
        options.config.fixtures_dir = picture_fixtures_dir();
        options.config.https_port = -1;
        options.options_dir = dir_->path() / "options";
        options.with_maker = false;
        std::string error;
        harness_ = sim::SimHarness::start(options, error).release();
        ASSERT_NE(harness_, nullptr) << error;
        ASSERT_EQ(harness_->sim().world_error(), "");
        const NetworkSettingsLoad load = load_network_settings(options.options_dir);
        ASSERT_TRUE(load.warnings.empty());
        ASSERT_TRUE(install_network_settings(load.settings));
        manifest_ = new nlohmann::json(
            sim::build_manifest(harness_->sim().world(), harness_->sim().config()));
    }
    static void TearDownTestSuite() {
        // The requests kept their connections for reuse; the simulator would wait for them.
        release_thread_connections();
        delete harness_;
        delete manifest_;
        delete dir_;
        harness_ = nullptr;
        manifest_ = nullptr;
        dir_ = nullptr;
    }

    static sim::MarketSim& sim() { return harness_->sim(); }
    static const sim::World& world() { return harness_->sim().world(); }
    static const sim::SimConfig& config() { return harness_->sim().config(); }
    static const nlohmann::json& expected(std::int64_t id) {
        for (const auto& item : (*manifest_)["items"])
            if (item["item_id"] == std::to_string(id)) return item;
        static const nlohmann::json none;
        return none;
    }
    static const sim::Item& item(std::int64_t id) { return *world().find_item(id); }
    /// The item source of `item` as every provider returns it (GBK).
    static Text item_source(const sim::Item& item) {
        const sim::PageWriter writer(world(), config());
        return gbk_of(writer.item_page(item));
    }
    /// The stage input for `item`: id, mall flag and item source.
    static ItemWork work_of(const sim::Item& item) {
        ItemWork work;
        work.record.item_id = std::to_string(item.id);
        work.record.is_mall = item.mall;
        work.item_source = item_source(item);
        return work;
    }

    static inline sim::SimHarness* harness_ = nullptr;
    static inline nlohmann::json* manifest_ = nullptr;
    static inline TempDir* dir_ = nullptr;
};

}  // namespace shelf::testing
