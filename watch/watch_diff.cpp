/*
 * Matches one listing against the known items by id. Each distinct listed id is recorded in order,
 * and its item is sorted into fresh or changed.
 */
#include "watch/watch_diff.h"

#include <set>

namespace shelf {

WatchDiff diff_listing(const std::vector<ItemEntry>& listed,
                       const std::map<Text, SeenItem>& known) {
    WatchDiff diff;
    std::set<Text> met;
    for (const ItemEntry& entry : listed) {
        if (entry.id.empty() || !met.insert(entry.id).second) continue;
        diff.listed_ids.push_back(entry.id);
        const auto found = known.find(entry.id);
        if (found == known.end() || found->second.gone) {
            diff.fresh.push_back(entry);
            continue;
        }
        const SeenItem& seen = found->second;
        const bool price_moved =
            !entry.price.empty() && !seen.listed_price.empty() && entry.price != seen.listed_price;
        // A name counts as changed on any difference, an empty new name included. A price needs
        // both sides shown: "" against "12" is not a move.
        if (price_moved || entry.name != seen.listed_name)
            diff.changed.push_back(
                {entry, seen.listed_name, seen.listed_price, seen.written_price});
    }
    return diff;
}

}  // namespace shelf
