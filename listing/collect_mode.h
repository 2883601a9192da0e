#pragma once

// What the address box holds: one item's page, a category page of a shop, or a whole shop.
// Compared by the texts "单品", "列表", "店铺" wherever a text stands for the mode.

#include <optional>

#include "text/gbk_text.h"

namespace shelf {

enum class CollectMode {
    single,  ///< "单品"
    list,    ///< "列表"
    shop,    ///< "店铺"
};

/// The mode's text (GBK).
Text collect_mode_text(CollectMode mode);
/// The mode a text names (exact bytes); nothing for any other text.
std::optional<CollectMode> collect_mode_from_text(std::string_view text);

}  // namespace shelf
