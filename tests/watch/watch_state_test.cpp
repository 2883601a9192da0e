// The watch state: what a listing changed, what a written package makes known, and when an
// item that the listings lack is gone.

#include <gtest/gtest.h>

#include "engine/package_writer.h"
#include "tests/support/temp_dir.h"
#include "watch/watch_diff.h"
#include "watch/watch_store.h"

namespace shelf {
namespace {

// ItemEntry takes name, price, item address and id in that order, and the address is built from
// the id.
ItemEntry entry(const std::string& id, const std::string& name, const std::string& price) {
    return ItemEntry{name, price, "https://item.shop.example/item.htm?id=" + id, id};
}

// Only the id, listed name, listed price and gone flag are set. Every other SeenItem field keeps
// its default.
SeenItem seen(const std::string& id, const std::string& name, const std::string& price,
              bool gone = false) {
    SeenItem item;
    item.item_id = id;
    item.listed_name = name;
    item.listed_price = price;
    item.gone = gone;
    return item;
}

std::vector<Text> ids_of(const std::vector<ItemEntry>& entries) {
    std::vector<Text> ids;
    for (const ItemEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// Items 1 and 4 are unchanged, the second because a listing without a price counts as no change.
// Items 2 and 3 are changed, the first by price and the second by name. Item 5 was gone, so its
// return counts as fresh, and item 7 is unknown. Item 6 is not listed and yields nothing here. The
// second listing of id 7 is ignored.
TEST(WatchDiff, NewChangedAndUnchangedItemsOfAListing) {
    const std::map<Text, SeenItem> known = {
        {"1", seen("1", "same", "10.00")},
        {"2", seen("2", "priced", "10.00")},
        {"3", seen("3", "old name", "10.00")},
        {"4", seen("4", "unpriced", "10.00")},
        {"5", seen("5", "back again", "9.00", true)},
        {"6", seen("6", "not listed", "1.00")},
    };
    struct Case {
        ItemEntry listed;
        const char* expected;  // "fresh", "changed" or "same"
    };
    const std::vector<Case> cases = {
        {entry("1", "same", "10.00"), "same"},
        {entry("2", "priced", "12.50"), "changed"},
        {entry("3", "new name", "10.00"), "changed"},
        {entry("4", "unpriced", ""), "same"},  // a listing page that shows no price
        {entry("5", "back again", "9.00"), "fresh"},
        {entry("7", "never seen", "3.00"), "fresh"},
        {entry("7", "listed twice", "4.00"), "twice"},
    };
    std::vector<ItemEntry> listing;
    for (const Case& c : cases) listing.push_back(c.listed);
    const WatchDiff diff = diff_listing(listing, known);

    EXPECT_EQ(ids_of(diff.fresh), (std::vector<Text>{"5", "7"}));
    EXPECT_EQ(diff.fresh.back().name, "never seen");  // the first listing of an id counts
    // Changed items keep listing order and carry the stored old price and name.
    ASSERT_EQ(diff.changed.size(), 2u);
    EXPECT_EQ(diff.changed[0].entry.id, "2");
    EXPECT_EQ(diff.changed[0].old_price, "10.00");
    EXPECT_EQ(diff.changed[1].old_name, "old name");
    // listed_ids keeps listing order and holds each id once, even though id 7 was listed twice.
    EXPECT_EQ(diff.listed_ids, (std::vector<Text>{"1", "2", "3", "4", "5", "7"}));
}

// Each test gets a new state file in its own temporary folder, holding one source added at time
// 100 with two rule flags. add_source returns 0 when it fails.
class WatchStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store = WatchStore::open(watch_state_file(dir.path()), error);
        ASSERT_TRUE(store) << error;
        WatchSource source;
        source.address = "https://shop1001.shop.example/";
        source.mode = "shop";
        source.rule_flags = {{"price_factor", "1.5"}, {"title_prefix", "【精选】"}};
        source_id = store->add_source(source, 100, error);
        ASSERT_NE(source_id, 0) << error;
    }

    /// One run: the listing's new and changed items are pending, `written` is the package.
    std::vector<MissingItem> run(const std::vector<ItemEntry>& listing,
                                 const std::vector<WrittenRow>& written, std::int64_t now,
                                 bool listed = true) {
        // One complete run: begin, diff the listing against what the store knows, and mark the
        // fresh and changed items pending. The same written rows are applied as both packages, and
        // each call applies only the rows pending with its own kind. finish_run reports whether
        // the listing succeeded along with its ids, and returns the items it found missing.
        const WatchRun r = store->begin_run("/runs/" + std::to_string(now), now);
        const WatchDiff diff = diff_listing(listing, store->items_of(source_id));
        std::vector<PendingItem> pending;
        for (const ItemEntry& e : diff.fresh) pending.push_back({source_id, WatchChange::fresh, e});
        for (const ListedChange& c : diff.changed)
            pending.push_back({source_id, WatchChange::changed, c.entry});
        EXPECT_TRUE(store->set_pending(r.id, source_id, pending));
        store->apply_written(r.id, WatchChange::fresh, "/runs/new.csv", written, now);
        store->apply_written(r.id, WatchChange::changed, "/runs/changed.csv", written, now);
        std::vector<MissingItem> missing;
        EXPECT_TRUE(
            store->finish_run(r.id, {{source_id, listed, diff.listed_ids, 0, 0}}, now, missing));
        return missing;
    }

    testing::TempDir dir;
    std::unique_ptr<WatchStore> store;
    std::int64_t source_id = 0;
};

// An address already watched is refused with 0 and "watched already", even with a different mode.
TEST_F(WatchStoreTest, SourcesKeepTheirRulesAndAnAddressIsWatchedOnce) {
    std::string error;
    WatchSource again;
    again.address = "https://shop1001.shop.example/";
    again.mode = "list";
    EXPECT_EQ(store->add_source(again, 200, error), 0);
    EXPECT_EQ(error, "watched already");
    // A value that looks like SQL is a value.
    WatchSource odd;
    // This address must be stored and read back byte for byte.
    odd.address = "https://x.example/'); DROP TABLE sources; --";
    odd.mode = "list";
    odd.format = "4";
    ASSERT_NE(store->add_source(odd, 200, error), 0) << error;

    const std::vector<WatchSource> sources = store->sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].rule_flags.at("title_prefix"), "【精选】");
    EXPECT_EQ(sources[0].rule_flags.at("price_factor"), "1.5");
    EXPECT_EQ(sources[1].address, odd.address);
    EXPECT_EQ(sources[1].format, "4");
    // Removing an id that was already removed returns false.
    EXPECT_TRUE(store->remove_source(sources[1].id));
    EXPECT_FALSE(store->remove_source(sources[1].id));
    EXPECT_EQ(store->sources().size(), 1u);
}

// apply_written counts only rows whose id is pending with the same kind. The changed pass finds
// none, and item 9 was never pending. The second fresh pass counts 0 and leaves first_seen at
// 1001, not 1002.
TEST_F(WatchStoreTest, OnlyWrittenItemsBecomeKnownAndApplyingTwiceCountsOnce) {
    const WatchRun r = store->begin_run("/runs/a", 1000);
    ASSERT_TRUE(store->set_pending(r.id, source_id,
                                   {{source_id, WatchChange::fresh, entry("1", "a", "1.00")},
                                    {source_id, WatchChange::fresh, entry("2", "b", "2.00")}}));
    // The package holds item 1 only (item 2 failed), and an item this run never asked for.
    const std::vector<WrittenRow> rows = {{"1", "【精选】a", "1.50"}, {"9", "x", "9.00"}};
    EXPECT_EQ(store->apply_written(r.id, WatchChange::changed, "/runs/a/new.csv", rows, 1001), 0);
    EXPECT_EQ(store->apply_written(r.id, WatchChange::fresh, "/runs/a/new.csv", rows, 1001), 1);
    EXPECT_EQ(store->apply_written(r.id, WatchChange::fresh, "/runs/a/new.csv", rows, 1002), 0);

    const std::map<Text, SeenItem> items = store->items_of(source_id);
    ASSERT_EQ(items.size(), 1u);
    const SeenItem& item = items.at("1");
    EXPECT_EQ(item.first_seen, 1001);
    // The written title and price come from the package row, while items_in_package returns the
    // listing entry the item was pending with.
    EXPECT_EQ(item.written_price, "1.50");
    EXPECT_EQ(item.written_title, "【精选】a");
    EXPECT_EQ(item.package, "/runs/a/new.csv");
    EXPECT_EQ(store->items_in_package("/runs/a/new.csv"),
              (std::vector<ItemEntry>{entry("1", "a", "1.00")}));
    // Item 2 was not in the package, so it stays pending.
    ASSERT_EQ(store->pending(r.id).size(), 1u);
    EXPECT_EQ(store->pending(r.id).front().entry.id, "2");
    // The run did not finish: it is the one the next run resumes.
    ASSERT_TRUE(store->unfinished_run());
    EXPECT_EQ(store->unfinished_run()->folder, "/runs/a");
}

// The first absence only reports the item, with gone false. The failed listing at 25 neither adds
// to the count nor resets it. The absence at 30 is the second in a row, so the item becomes gone,
// and the source's last_gone records 1.
TEST_F(WatchStoreTest, AnItemMissingFromTwoListingsInARowIsGoneAndAFailedListingCountsNothing) {
    const std::vector<ItemEntry> day1 = {entry("1", "a", "1.00"), entry("2", "b", "2.00")};
    EXPECT_TRUE(run(day1, {{"1", "a", "1.00"}, {"2", "b", "2.00"}}, 10).empty());
    EXPECT_FALSE(store->unfinished_run());

    const std::vector<ItemEntry> without_2 = {entry("1", "a", "1.00")};
    std::vector<MissingItem> missing = run(without_2, {}, 20);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_FALSE(missing[0].gone);
    EXPECT_EQ(missing[0].item.item_id, "2");

    // A listing that failed says nothing about its items.
    EXPECT_TRUE(run({}, {}, 25, false).empty());

    missing = run(without_2, {}, 30);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].gone);
    EXPECT_TRUE(store->items_of(source_id).at("2").gone);
    EXPECT_EQ(store->sources().front().last_gone, 1);
    // Gone is said once.
    EXPECT_TRUE(run(without_2, {}, 40).empty());

    // Missing once and back: the count starts again.
    EXPECT_EQ(run({entry("2", "b", "2.00")}, {{"2", "b", "2.00"}}, 50).size(), 1u);
    // The run at 50 reported item 1, absent once, and listing item 2 again cleared its gone flag.
    // The full listing at 60 then resets item 1's missing_runs to 0.
    EXPECT_FALSE(store->items_of(source_id).at("2").gone);
    EXPECT_FALSE(run(day1, {}, 60).size());
    EXPECT_EQ(store->items_of(source_id).at("1").missing_runs, 0);
}

// The unwritten change at 20 leaves the stored listed price at 1.00, so the next run sees the same
// change again. Once written, both prices update, and first_seen keeps the time of the first
// write.
TEST_F(WatchStoreTest, AChangedItemNotWrittenStaysChangedForTheNextRun) {
    run({entry("1", "a", "1.00")}, {{"1", "a", "1.00"}}, 10);
    run({entry("1", "a", "2.00")}, {}, 20);  // its collection failed
    EXPECT_EQ(store->items_of(source_id).at("1").listed_price, "1.00");
    run({entry("1", "a", "2.00")}, {{"1", "a", "3.00"}}, 30);
    const SeenItem item = store->items_of(source_id).at("1");
    EXPECT_EQ(item.listed_price, "2.00");
    EXPECT_EQ(item.written_price, "3.00");
    EXPECT_EQ(item.first_seen, 10);
}

// open must fail with a reason and must leave the file's bytes as they were rather than replacing
// the file.
TEST(WatchStore, AFileThatIsNoDatabaseIsRefusedWithAReason) {
    testing::TempDir dir;
    const auto file = watch_state_file(dir.path());
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(testing::write_file_bytes(file, std::string(4096, 'x')));
    std::string error;
    EXPECT_FALSE(WatchStore::open(file, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testing::read_file_bytes(file), std::string(4096, 'x'));
}

// Two rows are written and read back in each format. The title's comma does not split its row, and
// its doubled quotes come back single.
TEST(PackageRowTexts, TitleAndPriceOfEveryRowInBothDialects) {
    for (const PackageFormat format : {PackageFormat::v4, PackageFormat::v5}) {
        ItemRecord a;
        a.item_id = "101";
        a.title = "\xD0\xC2\xBF\xEE, \"\"quoted\"\"";  // 新款, with a comma and quotes
        a.price = "12.90";
        ItemRecord b;
        b.item_id = "102";
        b.title = "plain";
        b.price = "3.00";
        const Text text = package_file_text(package_row(a, format, "detail.shop.example") +
                                                package_row(b, format, "detail.shop.example"),
                                            format);
        const std::vector<PackageRowText> rows = package_row_texts(text, format);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].item_id, "101");
        EXPECT_EQ(rows[0].title, "\xD0\xC2\xBF\xEE, \"quoted\"");
        EXPECT_EQ(rows[0].price, "12.90");
        EXPECT_EQ(rows[1].title, "plain");
        EXPECT_EQ(rows[1].price, "3.00");
    }
}

}  // namespace
}  // namespace shelf
