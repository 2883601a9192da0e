/*
 * Tests how LiveOptions are assembled from a saved record and a page state, and that OptionsHolder
 * hands each reader a snapshot taken from a single page state while another thread keeps replacing
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "config/options.h"

namespace shelf {
namespace {

// Download, failure policy and package format come from the record; link handling, replacement
// link, the flags and selected_format come from the page, so each side here is set to disagree
// with the other.
TEST(LiveOptionsOf, TakesSavedFieldsFromTheRecordAndLiveFieldsFromThePage) {
    Options saved;
    saved.download_description_pictures = false;
    saved.picture_failure_policy = PictureFailurePolicy::keep;
    saved.package_format = PackageFormat::v4;
    saved.remove_promotion_tables = true;  // a live field: the page decides, not this

    OptionsPageState page;
    page.download_description_pictures = true;  // a saved field: the record decides
    page.link_choice = LinkHandling::keep;
    page.replacement_link = "http://r.example/";
    page.remove_promotion_tables = false;
    page.drop_long_custom_names = true;
    page.format_choice = PackageFormat::v5;

    const LiveOptions live = live_options_of(saved, page);
    EXPECT_FALSE(live.download_description_pictures);
    EXPECT_EQ(live.picture_failure_policy, PictureFailurePolicy::keep);
    EXPECT_EQ(live.package_format, PackageFormat::v4);
    EXPECT_EQ(live.selected_format, PackageFormat::v5);
    EXPECT_EQ(live.link_handling, LinkHandling::keep);
    EXPECT_EQ(live.replacement_link, "http://r.example/");
    EXPECT_FALSE(live.remove_promotion_tables);
    EXPECT_TRUE(live.drop_long_custom_names);

    // A page with no link button checked is read as replace.
    page.link_choice.reset();
    EXPECT_EQ(live_options_of(saved, page).link_handling, LinkHandling::replace);
}

// Readers on other threads always see one whole page state, never a mix of two.
TEST(OptionsHolder, SnapshotsAreConsistentWhileThePageChanges) {
    OptionsPageState a;
    a.link_choice = LinkHandling::keep;
    a.replacement_link = "aaaa";
    a.drop_long_custom_names = true;
    a.remove_sales_properties = true;
    OptionsPageState b;
    b.link_choice = LinkHandling::replace;
    // Every checked field of b differs from a, so a snapshot holding parts of both fails both
    // checks.
    b.replacement_link = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    b.drop_long_custom_names = false;
    b.remove_sales_properties = false;

    OptionsHolder holder;
    holder.set_page(a);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    // Three readers loop until done, counting each snapshot that matches neither a nor b field for
    // field.
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const LiveOptions live = holder.snapshot();
                const bool is_a = live.link_handling == LinkHandling::keep &&
                                  live.replacement_link == "aaaa" && live.drop_long_custom_names &&
                                  live.remove_sales_properties;
                const bool is_b = live.link_handling == LinkHandling::replace &&
                                  live.replacement_link == b.replacement_link &&
                                  !live.drop_long_custom_names && !live.remove_sales_properties;
                if (!is_a && !is_b) ++mixed;
            }
        });
    }
    for (int i = 0; i < 20000; ++i) holder.set_page(i % 2 == 0 ? b : a);
    // done is set only after all writes and the joins finish before mixed is read, so the count
    // covers every snapshot taken.
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace shelf
