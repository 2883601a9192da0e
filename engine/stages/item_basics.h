#pragma once

// The basic fields of an item: title, category, mall flag, location, price, quantity, the SKU
// list, the property pairs of the mobile detail interface and the food-safety text.
//
// The extraction is split in pure functions over the texts the requests return (item source,
// SKU-information reply, detail reply), so that it can be checked without a network, and one
// function that makes the requests and applies them.
//
// Markers are searched with `text_between` (case-insensitive); patterns run through the
// `RegexFacade` at its defaults. A missing marker or a pattern that matches nothing leaves
// only its own field empty.

#include <optional>
#include <vector>

#include "engine/item_stages.h"
#include "engine/stages/item_source.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// The fetched bytes as text: every NUL byte becomes a space.
Text item_source_text(std::string_view bytes);

/// True when the source carries the mall marker "天猫Tmall" (exact case).
bool is_mall_source(std::string_view source);

/// The title: between "<title>" and "-淘宝网</title>", else the JSON "title":"..." found from
/// byte 5000 on; entities decoded by `decode_title_entities`.
Text extract_title(std::string_view source);
/// Decodes, in order, &apos; &lt; &gt; &middot; &rsquo; &mdash; &lsquo; and &quot; (as two
/// double quotes, the CSV escape inside the quoted title field). Nothing else.
Text decode_title_entities(std::string_view title);

/// Between "item%5f" and "&", else the data-catid attribute.
Text extract_category_id(std::string_view source);

/// Mall SKUs: one entry price ":" stock "::" path ";" per SKU in front of the previous ones
/// (so in reverse page order), then every pair of two negative numbers removed.
Text mall_sku_combination(std::string_view source);

/// One marketplace SKU of the page: its pid:vid path and its price.
struct MarketSku {
    Text path;
    Text price;
    bool operator==(const MarketSku&) const = default;
};
/// Marketplace SKUs in page order (the full skuMap form, else the compact one).
std::vector<MarketSku> market_skus(std::string_view source);
/// The SKU-information address ("https:" + the page's wholeSibUrl, or the
/// "//" SKU_INFO_HOST "/json/sib.htm..." address up to the next apostrophe).
Text sku_info_address(std::string_view source, std::string_view sku_info_host);
/// The extra header lines of the SKU-information request, CR LF separated.
Text sku_info_headers(std::string_view sku_info_host, std::string_view item_host,
                      std::string_view item_id);
/// Marketplace SKU list: each SKU's stock read from the SKU-information reply, entries in
/// reverse page order, negative pairs kept.
Text market_sku_combination(const std::vector<MarketSku>& skus, std::string_view sku_info_reply);

/// Splits a location into province and city: 3 characters of province for 黑龙江 and 内蒙古,
/// 2 otherwise; the city is the rest (at most 100 bytes), or the province when it is empty.
void split_location(std::string_view location, Text& state, Text& city);

/// The detail interface's properties as name:value; pairs: ";" inside the reply becomes "//",
/// values split at commas (",," stays as one comma ending the piece before it), backslash
/// quotes become plain quotes. `detail_reply` is the GBK text of the reply.
Text detail_property_pairs(std::string_view detail_reply);

/// The production dates of a food item, read from the item source by the branch's markers.
struct ProductionDates {
    Text start;  ///< as found
    Text end;    ///< as found; the date block is written only when this is not empty
};
ProductionDates production_dates(std::string_view source, bool is_mall);

/// A date text such as "2015-03-07" (any separators), moved by `days` and written
/// year "-" MM "-" dd; empty when the text holds no valid date.
Text shifted_date_text(std::string_view date, int days);

/// The food-safety text for `pairs` (empty when no food marker is present) and the pairs with
/// the food pairs removed.
struct FoodFields {
    Text food_params;
    Text remaining_pairs;
};
FoodFields food_fields(std::string_view pairs, const ProductionDates& dates);

/// The replies one item's basics are taken from.
struct BasicsReplies {
    Text item_source;     ///< as from `item_source_text`
    Text sku_info_reply;  ///< marketplace items only
    Text detail_reply;    ///< GBK text of the detail interface's reply
};
/// Applies every extraction to `work` (fields set, property pairs and food text filled).
/// `input_pids`, `input_values` and `property_aliases` are emptied.
void apply_item_basics(ItemWork& work, const BasicsReplies& replies);

/// The whole stage for one item: its progress line, the three requests (each after a
/// checkpoint, each with the job's cancel token) and `apply_item_basics`. A halted job
/// leaves the item where it stands. `request_timeout_seconds` is the deadline of each
/// request (0: the runners' defaults). Returns how the item-source request ended.
HttpOutcome acquire_item_basics(StageContext& context, ItemWork& work, const ItemApiClient& client,
                                const NetworkSettings& hosts, int request_timeout_seconds = 0);

/// Time text + " 线程：" n + " 第：" k "/" N: the start of the report lines of the basics and
/// category stages (what failed and why).
Text stage_report_start(const StageContext& context);

/// The "线程：n  开始获取 第：k/N 个宝贝   基本信息！" line (`done` for "  获取成功 第："), time
/// text included.
Text basics_line(const StageContext& context, bool done);

}  // namespace shelf
