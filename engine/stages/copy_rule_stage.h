#pragma once

// The copy-rule stage: once per item, after the basics and before the description and the
// pictures, the item's price, every SKU price, its title and its quantity are changed by the
// job's `CopyRules` (config/copy_rules.h), or the item is left out ("skipped by rules": neither
// written nor failed). Pictures are then named from the changed title, and a skipped item's
// pictures are never downloaded. Without active rules nothing is touched.
//
// The same rules give the list rows' names and prices as the job will write them, for the
// list column of the desktop application and the CLI's preview.

#include <optional>
#include <vector>

#include "config/copy_rules.h"
#include "engine/item_list.h"
#include "engine/item_record.h"
#include "engine/item_stages.h"
#include "text/gbk_text.h"

namespace shelf {

namespace rule_texts {
//  个宝贝 按复制规则跳过，不写入数据包（
inline constexpr std::string_view LINE_SKIPPED_BY_RULES =
    " \xB8\xF6\xB1\xA6\xB1\xB4 "
    "\xB0\xB4\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xCC\xF8\xB9\xFD\xA3\xAC\xB2\xBB\xD0\xB4\xC8\xEB\xCA"
    "\xFD\xBE\xDD\xB0\xFC\xA3\xA8";
// ）：
inline constexpr std::string_view LINE_SKIPPED_RULE_END = "\xA3\xA9\xA3\xBA";
// price（价格无法换算：
inline constexpr std::string_view RULE_PRICE_UNREADABLE =
    "price\xA3\xA8\xBC\xDB\xB8\xF1\xCE\xDE\xB7\xA8\xBB\xBB\xCB\xE3\xA3\xBA";
// price（SKU价格无法换算：
inline constexpr std::string_view RULE_SKU_PRICE_UNREADABLE =
    "price\xA3\xA8SKU\xBC\xDB\xB8\xF1\xCE\xDE\xB7\xA8\xBB\xBB\xCB\xE3\xA3\xBA";
// price（换算后不是正数：
inline constexpr std::string_view RULE_PRICE_NOT_POSITIVE =
    "price\xA3\xA8\xBB\xBB\xCB\xE3\xBA\xF3\xB2\xBB\xCA\xC7\xD5\xFD\xCA\xFD\xA3\xBA";
// price（换算后为
inline constexpr std::string_view RULE_PRICE_TOO_LARGE =
    "price\xA3\xA8\xBB\xBB\xCB\xE3\xBA\xF3\xCE\xAA ";
// ，超过
inline constexpr std::string_view RULE_PRICE_ABOVE = "\xA3\xAC\xB3\xAC\xB9\xFD ";
// （价格
inline constexpr std::string_view RULE_PRICE_SHOWN = "\xA3\xA8\xBC\xDB\xB8\xF1 ";
// ）
inline constexpr std::string_view RULE_CLOSE = "\xA3\xA9";
}  // namespace rule_texts

/// The largest price the rules write, 1,000,000.00: above it the item is skipped, since such a
/// price is a mistyped rule's and never meant to go live.
inline constexpr std::int64_t MAX_PRICE_CENTS = 100000000;

/// `cents` × factor + addition (those of the band `cents` falls in, when there are bands),
/// rounded as the rules say. Exact: integers only.
std::int64_t ruled_cents(std::int64_t cents, const CopyRules& rules);

/// A price text after the rules. `skip_rule` (GBK) is set when the item must be left out
/// because of it (unreadable, not positive after the change, above `MAX_PRICE_CENTS`); `text`
/// is then the text given. An empty text stays empty: there is nothing to change.
struct RuledPrice {
    Text text;
    Text skip_rule;
};
RuledPrice ruled_price(std::string_view price, const CopyRules& rules);

/// The SKU list (price:stock::path; per SKU, see `ItemRecord::sku_combination`) with every
/// SKU's price through `ruled_price`; `skip_rule` as there.
RuledPrice ruled_sku_combination(std::string_view skus, const CopyRules& rules);

/// The SKU list with every SKU's stock set to `stock`, how many SKUs it holds and the sum
/// of their stocks.
struct SkuStocks {
    Text text;
    std::size_t count = 0;
    std::int64_t total = 0;
};
SkuStocks sku_stocks_set(std::string_view skus, std::int64_t stock);

/// At most `limit` GBK bytes of `title`, cut before a character that would not fit whole: a
/// double-byte character is never split, and a doubled quote (one quote of the title) counts
/// as one byte and is never split either, nor is an entity the title still holds ("&amp;").
/// 0: no limit.
Text cut_title(std::string_view title, std::size_t limit);

/// The title after replace, remove, prefix, suffix and the byte limit (record form).
Text ruled_title(std::string_view title, const CopyRules& rules);

/// The rule that leaves out an item of this title and price, or empty. Skip words first,
/// then the price (unreadable, not positive, outside the bounds).
Text skip_rule_of(std::string_view title, std::string_view price, const CopyRules& rules);

/// Applies the rules to `record`: the skip rule when the item is left out (the record is then
/// unchanged), else empty with price, SKU prices, title and quantity changed. `quantity_set`
/// sets every SKU's stock, and the item's number to their sum when it has SKUs (the seller
/// tool refuses an item whose number is not its SKUs' sum).
Text apply_copy_rules(ItemRecord& record, const CopyRules& rules);
/// The same, and the title's word rules (skip words on the title, the aliases and the
/// property values leave the item out here too); `word_hits` counts the title's changed words.
Text apply_copy_rules(ItemRecord& record, const CopyRules& rules, int& word_hits);

/// A list row as the job would write it: the list's name with its entities decoded as the
/// job decodes the page's title, then `apply_copy_rules`.
struct RuledListRow {
    Text name;
    Text price;      ///< empty when the row shows no price
    Text skip_rule;  ///< not empty: the job leaves this item out
};
RuledListRow ruled_list_row(const ItemEntry& entry, const CopyRules& rules);

/// The description stage's rules (`apply_description_rules`): run after the description is
/// fetched and before its pictures are. A skip word leaves the item out, logged as the copy
/// rules' skips are. `item_hosts`: the marketplace's item-page hosts, which links may keep.
void apply_text_rule_stage(StageContext& context, ItemWork& work,
                           const std::vector<Text>& item_hosts);

/// The word rules on the sales-value aliases and property values, once the last stage has
/// decoded their entities.
void apply_alias_rules(const CopyRules& rules, ItemWork& work);

/// The stage: applies the snapshot's rules to the item in hand and logs a skipped item with
/// the rule that skipped it (`ItemWork::skipped_rule`). An item without a title is left alone.
void apply_copy_rule_stage(StageContext& context, ItemWork& work);

}  // namespace shelf
