#pragma once

// The world on a later day (`--day N`): from day 2 on, each day adds three items to the first
// two shops, raises two prices (one in each), takes one item off the second shop's listing,
// and from day 3 on renames one item of the first shop. Deterministic for a seed and size:
// the manifest's "day_changes" name every item touched, so tests can check a report exactly.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/market_sim/world.h"

namespace shelf::sim {

/// Advances `world` (built for day 1) through days 2..`day`, noting each day's changes in
/// `world.day_changes`.
void advance_to_day(World& world, const SimConfig& config, int day);

/// With `config.large_shop_items` above 0: shop "shop8000", a regular shop of that many
/// generated items of its own (40 a page), for measuring runs of a large source.
void add_large_shop(World& world, const SimConfig& config);

/// The manifest's "day_changes": one object per day from 2 on.
nlohmann::json day_changes_json(const World& world);

/// A price with its cents raised by a tenth plus one yuan ("12.30" → "14.53").
std::string raised_price(const std::string& price);

}  // namespace shelf::sim
