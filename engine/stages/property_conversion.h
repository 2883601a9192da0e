#pragma once

// Sales properties and property conversion: turns the sales values shown on the item page and
// the name:value property pairs into the catalogue's numeric ids, records the aliases of
// custom value names, and applies the sales-property options.
//
// Phase 1 (after the basics): `collect_sales_values`, `convert_properties`,
// `apply_phase_one_options`. Phase 2 (after the pictures): `map_custom_sales_values` and
// `clean_up_aliases`.
//
// Names and values go into the patterns as the conversion's rules say: pair texts escaped by
// the escape table, page names unescaped. A pattern that is invalid or whose matching runs
// away counts as not found.

#include <cstdint>
#include <functional>

#include "config/options.h"
#include "engine/item_record.h"
#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view BRAND_PID = "20000";
inline constexpr std::string_view COLOUR_PID = "1627207";
inline constexpr std::string_view SIZE_PID = "20509";
/// The value id written for every user-input value.
inline constexpr std::string_view INPUT_VID = "573570674";
inline constexpr std::int64_t RANDOM_PROPERTY_ID_LOW = 99900000;
inline constexpr std::int64_t RANDOM_PROPERTY_ID_HIGH = 99999999;
/// Aliases longer than this many bytes are shortened when `drop_long_custom_names` is on.
inline constexpr std::size_t ALIAS_LIMIT_BYTES = 16;

/// Draws a whole number uniformly from `low` to `high` inclusive.
using RandomDraw = std::function<std::int64_t(std::int64_t low, std::int64_t high)>;

/// Every half-width character (printable ASCII and the space) as its two-byte GBK full-width
/// form; other characters unchanged.
Text to_full_width(std::string_view text);
/// Every GBK full-width form of a printable ASCII character (and the full-width space) as
/// that character; other characters unchanged.
Text to_half_width(std::string_view text);
/// The alias rule: with `drop_long` on, an alias longer than 16 bytes becomes its first 8
/// characters, full-width forms among them turned half-width; otherwise it stays whole.
Text shorten_alias(std::string_view alias, bool drop_long);

/// The pattern escape table, in order: ( ) / + * . [ ] (the slash as three backslashes and
/// the slash, which matches the catalogue's backslash-slash).
Text escape_for_pattern(std::string_view text);
/// Reverses the table ("\\\/" to "/"); with `single_slash` also "\/" to "/".
Text undo_pattern_escapes(std::string_view text, bool single_slash = false);

/// Records every sales value of the page in `sales_value_ids`, and the values whose page name
/// is not the catalogue's standard name in `property_aliases`.
void collect_sales_values(ItemRecord& record, std::string_view item_source,
                          std::string_view catalogue, const Options& options);

/// Rewrites `property_pairs` into pid:vid; entries and fills `input_pids`, `input_values`
/// and `property_aliases`; then `properties` = `sales_value_ids` + the converted pairs.
/// `random` gives the ids of user-input values whose property the catalogue lacks.
void convert_properties(ItemRecord& record, Text& property_pairs, std::string_view item_source,
                        std::string_view catalogue, const Options& options,
                        const RandomDraw& random);

/// `remove_sales_properties` empties the SKU list, `remove_property_aliases` the aliases.
void apply_phase_one_options(ItemRecord& record, const Options& options);

/// With `mall_custom_to_standard` on: custom colour values (when the category takes only
/// standard colours) and custom size values become the category's standard values, in
/// `property_aliases`, `properties`, `sku_combination` and `picture_entries`.
void map_custom_sales_values(ItemRecord& record, std::string_view catalogue,
                             const Options& options);

/// Decodes &quot; (as two apostrophes), &lt; and &gt; in `property_aliases` and
/// `input_values`.
void clean_up_aliases(ItemRecord& record);

}  // namespace shelf
