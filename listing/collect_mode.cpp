/*
 * Maps each collect mode to its fixed text and back. The reverse lookup compares exact bytes
 * against the same three constants, so every mode's text converts back to that mode.
 */
#include "listing/collect_mode.h"

#include "listing/listing_texts.h"

namespace shelf {

Text collect_mode_text(CollectMode mode) {
    switch (mode) {
        case CollectMode::single:
            return Text(listing_texts::MODE_SINGLE);
        case CollectMode::list:
            return Text(listing_texts::MODE_LIST);
        case CollectMode::shop:
            return Text(listing_texts::MODE_SHOP);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

std::optional<CollectMode> collect_mode_from_text(std::string_view text) {
    if (text == listing_texts::MODE_SINGLE) return CollectMode::single;
    if (text == listing_texts::MODE_LIST) return CollectMode::list;
    if (text == listing_texts::MODE_SHOP) return CollectMode::shop;
    return std::nullopt;
}

}  // namespace shelf
