// A job of 1000 items with stand-in stages that log like the real ones: every line reaches
// the activity log, batched, while the workers never wait for the window.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <atomic>

#include "app/activity_log.h"
#include "app/collect_page.h"
#include "engine/item_stages.h"
#include "tests/app/app_test_support.h"

namespace shelf {
namespace {

using app_testing::q;

constexpr int LINES_PER_STAGE = 2;

class ChattyStages : public ItemStages {
public:
    void acquire_basics(StageContext& c, ItemWork& w) override {
        say(c);
        w.record.title = "t" + w.record.item_id;
    }
    void acquire_description(StageContext& c, ItemWork&) override { say(c); }
    void localize_description_pictures(StageContext& c, ItemWork&) override { say(c); }
    void download_main_pictures(StageContext& c, ItemWork&) override { say(c); }
    void download_sales_value_pictures(StageContext& c, ItemWork&) override { say(c); }
    void map_sales_properties(StageContext& c, ItemWork&) override { say(c); }

private:
    // Writes LINES_PER_STAGE lines tagged with the item number, each ending in "\r\n". The plain
    // text of the log shows them as "stage N" lines, which the test counts.
    static void say(StageContext& c) {
        for (int k = 0; k < LINES_PER_STAGE; ++k) {
            c.log_line("stage " + std::to_string(c.item_number()) + "\r\n");
        }
    }
};

// Gives every item a fresh ChattyStages and turns both text passes into no-ops, so the stages'
// logging is the only work each item does.
class ChattyJob : public JobStages {
public:
    std::unique_ptr<ItemStages> make_item_stages(int) override {
        return std::make_unique<ChattyStages>();
    }
    void strip_promotion_tables(Text&, const PassContext&) override {}
    void apply_link_handling(Text&, LinkHandling, const Text&, const PassContext&) override {}
};

TEST(LargeJob, AThousandItemsReachTheLogInBatches) {
    testing::TempDir dir;
    ChattyJob stages;
    // The job's stages come from the ChattyJob above instead of the real ones.
    app_testing::WindowRig rig(dir.path(), {}, {{"12a356xy", std::string(32, 'a')}}, &stages);
    MainWindow& w = *rig.window;
    for (int k = 1; k <= 1000; ++k) {
        w.items().append(
            {"item" + std::to_string(k), "1.00", "u" + std::to_string(k), std::to_string(k)});
    }
    CollectPage& page = w.collect_page();
    // Later counts subtract this, so lines the window logged before the job are left out.
    const std::size_t before = page.log->lines_received();
    page.generate_button->click();
    // Both conditions are needed: the engine has stopped, and exactly one summary prompt was
    // shown. The wait allows up to 120 seconds for the 1000 items.
    ASSERT_TRUE(app_testing::wait_for(
        [&] { return !w.engine().progress().running && rig.prompts.summaries.size() == 1; },
        std::chrono::seconds(120)));
    EXPECT_EQ(rig.prompts.summaries[0].total_count, 1000);
    EXPECT_EQ(rig.prompts.summaries[0].success_count, 1000);
    // Wait for the count label to read "0" again. The flush then pushes out any batch still
    // queued, so the text below holds every line.
    ASSERT_TRUE(app_testing::wait_for([&] { return page.count_label->text() == q("0"); }));
    page.log->flush();

    // Six stages of two lines, and the job's own two lines, for every item.
    const std::size_t lines = page.log->lines_received() - before;
    // At least, not exactly: 1000 × (6 × 2 + 2) = 14000 lines is the floor, and the job may log
    // more.
    EXPECT_GE(lines, 1000u * (6 * LINES_PER_STAGE + 2));
    const QString text = page.log->toPlainText();
    // Exact, because only the stage lines contain "stage ": 1000 × 6 × 2 = 12000.
    EXPECT_EQ(text.count(QStringLiteral("stage ")), 1000 * 6 * LINES_PER_STAGE);
    // The "\r\n" ending reads as "\n" in the plain text, and this line shows the item numbers
    // reached 1000.
    EXPECT_TRUE(text.contains(QStringLiteral("stage 1000\n")));
    // Batched: far fewer appends to the box than lines.
    EXPECT_LT(page.log->flushes(), lines / 4) << page.log->flushes() << " appends for " << lines;
}

}  // namespace
}  // namespace shelf
