#pragma once

// What a listing says against what the state knows of its source: pure, so every rule can be
// checked with a table of cases.

#include <map>
#include <vector>

#include "engine/item_list.h"
#include "watch/watch_store.h"

namespace shelf {

struct ListedChange {
    ItemEntry entry;  ///< as listed now
    Text old_name;
    Text old_price;
    Text old_written_price;  ///< the price the last package carried
};

struct WatchDiff {
    std::vector<ItemEntry> fresh;  ///< not known, or known as gone and listed again
    std::vector<ListedChange> changed;
    std::vector<Text> listed_ids;  ///< every item id of the listing, once each
};

/// New items, and known ones listed with another name or price. A price the listing does not
/// show (empty) is no change; an item listed twice counts once, as first listed.
WatchDiff diff_listing(const std::vector<ItemEntry>& listed, const std::map<Text, SeenItem>& known);

}  // namespace shelf
