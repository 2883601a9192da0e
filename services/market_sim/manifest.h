#pragma once

// The manifest: for every item of the world, the field values that a correct data-package
// row carries (with the default options), and for every shop the rows a correct listing adds.
// JSON, texts in UTF-8, so that tests of any layer can read it.
//
// Conventions inside the expected texts:
// - "{random}" stands for a property id drawn from 99900000 to 99999999;
// - texts are those of the record fields, so a title holds "" where the page had &quot;.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "services/market_sim/world.h"

namespace shelf::sim {

/// Expected record fields of one item (UTF-8).
nlohmann::json expected_item(const World& world, const SimConfig& config, const Item& item);

/// The whole manifest: settings, credentials, categories, shops with their listing rows,
/// items with their expected fields.
nlohmann::json build_manifest(const World& world, const SimConfig& config);

/// The world's addresses for a person choosing what to collect (UTF-8): per shop its label,
/// shop address, item and page counts, its category addresses, then its items' addresses
/// with their listed names. Taken from `manifest`, so it names exactly what the manifest holds.
std::string shop_list_text(const nlohmann::json& manifest);

/// Writes the manifest (pretty-printed); false when the file cannot be written.
bool write_manifest(const World& world, const SimConfig& config, const std::filesystem::path& file);

/// The catalogue file bytes the maker's data folder holds for `category` (UTF-8, as the
/// property tool would have answered): the catalogue for "archive" categories, empty for
/// "category_service" ones.
std::string maker_data_file(const World& world, const SimConfig& config, const Category& category);

}  // namespace shelf::sim
