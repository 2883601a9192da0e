#include "engine/stages/copy_rule_stage.h"

#include <algorithm>
#include <cctype>

#include "engine/job_texts.h"
#include "engine/stages/item_basics.h"
#include "engine/stages/text_rules.h"

namespace shelf {

using namespace rule_texts;

namespace {

// "&" and the name of the longest entity a page title is seen to hold, such as "&#x1F600".
constexpr std::size_t MAX_ENTITY_LENGTH = 10;

// Floor division for a positive divisor.
__int128 floor_div(__int128 value, __int128 divisor) {
    const __int128 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

__int128 ceil_div(__int128 value, __int128 divisor) { return -floor_div(-value, divisor); }

Text price_rule(std::string_view reason, std::string_view value) {
    return Text(reason) + Text(value) + Text(RULE_CLOSE);
}

Text bound_rule(std::string_view key, std::int64_t bound, std::int64_t price) {
    return Text(key) + "=" + cents_text(bound) + Text(RULE_PRICE_SHOWN) + cents_text(price) +
           Text(RULE_CLOSE);
}

}  // namespace

std::int64_t ruled_cents(std::int64_t cents, const CopyRules& rules) {
    // In ten-thousandths of a cent: the factor's own scale, so nothing is lost before rounding.
    constexpr __int128 CENT = FACTOR_SCALE;
    std::int64_t factor = rules.factor;
    std::int64_t add_cents = rules.add_cents;
    // The band of the source price; the bands cover every price from 0 on.
    for (const PriceBand& band : rules.price_bands) {
        if (cents >= band.from_cents && (!band.to_cents || cents < *band.to_cents)) {
            factor = band.factor;
            add_cents = band.add_cents;
            break;
        }
    }
    const __int128 exact =
        static_cast<__int128>(cents) * factor + static_cast<__int128>(add_cents) * CENT;
    __int128 result = 0;
    switch (rules.rounding) {
        case PriceRounding::none:
            result = floor_div(exact + CENT / 2, CENT);
            break;
        case PriceRounding::whole_yuan:
            result = floor_div(exact + 50 * CENT, 100 * CENT) * 100;
            break;
        case PriceRounding::ends_90:
        case PriceRounding::ends_99: {
            const __int128 ending = rules.rounding == PriceRounding::ends_90 ? 90 : 99;
            const __int128 lowest = ceil_div(exact, CENT);  // not below the computed price
            result = floor_div(lowest, 100) * 100 + ending;
            if (result < lowest) result += 100;
            break;
        }
    }
    // Far beyond any price written, and far inside 64 bits.
    constexpr __int128 CLAMP = 100000000000000000;
    if (result > CLAMP) return static_cast<std::int64_t>(CLAMP);
    if (result < -CLAMP) return static_cast<std::int64_t>(-CLAMP);
    return static_cast<std::int64_t>(result);
}

RuledPrice ruled_price(std::string_view price, const CopyRules& rules) {
    RuledPrice out{Text(price), {}};
    if (trim_spaces(price).empty() || (!rules.changes_prices() && !rules.has_bounds())) return out;
    const std::optional<std::int64_t> cents = parse_decimal(price, 2);
    if (!cents) {
        out.skip_rule = price_rule(RULE_PRICE_UNREADABLE, price);
        return out;
    }
    if (!rules.changes_prices()) return out;  // bounds only: the copied text stays
    const std::int64_t changed = ruled_cents(*cents, rules);
    if (changed <= 0) {
        out.skip_rule = price_rule(RULE_PRICE_NOT_POSITIVE, cents_text(changed));
    } else if (changed > MAX_PRICE_CENTS) {
        // The limit itself is shown: "above what" is the question a seller asks first.
        out.skip_rule = Text(RULE_PRICE_TOO_LARGE) + cents_text(changed) + Text(RULE_PRICE_ABOVE) +
                        cents_text(MAX_PRICE_CENTS) + Text(RULE_CLOSE);
    } else {
        out.text = cents_text(changed);
    }
    return out;
}

RuledPrice ruled_sku_combination(std::string_view skus, const CopyRules& rules) {
    RuledPrice out{Text(skus), {}};
    if (!rules.changes_prices() || skus.empty()) return out;
    // A SKU's entry starts with the piece "price:stock::pid:vid"; the pieces after it up to
    // the next such piece are the rest of its pid:vid path.
    std::vector<Text> pieces = split_text(skus, ";");
    for (Text& piece : pieces) {
        if (find_text(piece, "::") < 0) continue;
        const std::size_t colon = piece.find(':');
        const Text price = piece.substr(0, colon);
        if (trim_spaces(price).empty()) continue;
        RuledPrice changed = ruled_price(price, rules);
        if (!changed.skip_rule.empty()) {
            out.skip_rule = find_text(changed.skip_rule, RULE_PRICE_UNREADABLE) == 1
                                ? price_rule(RULE_SKU_PRICE_UNREADABLE, price)
                                : changed.skip_rule;
            return out;
        }
        piece = changed.text + piece.substr(colon);
    }
    out.text = join_texts(pieces, ";");
    return out;
}

SkuStocks sku_stocks_set(std::string_view skus, std::int64_t stock) {
    SkuStocks out{Text(skus), 0, 0};
    if (skus.empty()) return out;
    // The same pieces as for the prices: "price:stock::pid:vid" starts a SKU.
    std::vector<Text> pieces = split_text(skus, ";");
    for (Text& piece : pieces) {
        const int found = find_text(piece, "::");
        if (found < 1) continue;
        const std::size_t path = static_cast<std::size_t>(found - 1);
        const std::size_t colon = piece.find(':');
        // Whatever stands between the price and the path's "::" is the stock, even nothing.
        piece = piece.substr(0, colon) + ":" + std::to_string(stock) + piece.substr(path);
        out.total += stock;
        ++out.count;
    }
    out.text = join_texts(pieces, ";");
    return out;
}

Text cut_title(std::string_view title, std::size_t limit) {
    if (limit == 0) return Text(title);
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < title.size()) {
        std::size_t length = 1;
        std::size_t weight = 1;
        const unsigned char c = static_cast<unsigned char>(title[end]);
        if (c >= 0x81 && end + 1 < title.size()) {
            length = weight = 2;
        } else if (c == '"' && end + 1 < title.size() && title[end + 1] == '"') {
            length = 2;  // one quote of the title, doubled for its CSV field
        }
        if (used + weight > limit) break;
        used += weight;
        end += length;
    }
    // An entity the title still holds ("&amp;") is kept whole or not at all.
    const std::size_t amp = title.substr(0, end).rfind('&');
    if (end < title.size() && amp != std::string_view::npos) {
        const std::size_t semicolon = title.find(';', amp);
        if (semicolon != std::string_view::npos && semicolon >= end &&
            semicolon - amp <= MAX_ENTITY_LENGTH &&
            std::all_of(
                title.begin() + static_cast<std::ptrdiff_t>(amp) + 1,
                title.begin() + static_cast<std::ptrdiff_t>(semicolon),
                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '#'; }) &&
            semicolon > amp + 1) {
            end = amp;
        }
    }
    return Text(title.substr(0, end));
}

Text ruled_title(std::string_view title, const CopyRules& rules) {
    Text t(title);
    for (const TitleReplacement& pair : rules.title_replace) t = replace_all(t, pair.from, pair.to);
    for (const Text& word : rules.title_remove) t = replace_all(t, word, "");
    if (!rules.title_remove.empty()) t = trim_spaces(t);
    return cut_title(rules.title_prefix + t + rules.title_suffix, rules.title_limit);
}

Text skip_rule_of(std::string_view title, std::string_view price, const CopyRules& rules) {
    if (!rules.active) return {};
    for (const Text& word : rules.skip_words) {
        if (contains_text(title, word, true)) return "skip_words=" + word;
    }
    if (Text skip = word_skip_rule(title, FIELD_TITLE, rules); !skip.empty()) return skip;
    const RuledPrice changed = ruled_price(price, rules);
    if (!changed.skip_rule.empty()) return changed.skip_rule;
    if (!rules.has_bounds() || trim_spaces(price).empty()) return {};
    const std::int64_t cents = parse_decimal(changed.text, 2).value_or(0);
    if (rules.min_cents && cents < *rules.min_cents)
        return bound_rule("price_min", *rules.min_cents, cents);
    if (rules.max_cents && cents > *rules.max_cents)
        return bound_rule("price_max", *rules.max_cents, cents);
    return {};
}

Text apply_copy_rules(ItemRecord& record, const CopyRules& rules) {
    int hits = 0;
    return apply_copy_rules(record, rules, hits);
}

Text apply_copy_rules(ItemRecord& record, const CopyRules& rules, int& word_hits) {
    if (!rules.active) return {};
    if (Text skip = skip_rule_of(record.title, record.price, rules); !skip.empty()) return skip;
    const RuledPrice skus = ruled_sku_combination(record.sku_combination, rules);
    if (!skus.skip_rule.empty()) return skus.skip_rule;
    // The aliases are changed with the last stage, once their entities are decoded; whether
    // they leave the item out is known now, before any picture is fetched.
    TextRuleOutcome aliases;
    apply_word_rules_to_aliases(record.property_aliases, rules, aliases);
    if (!aliases.skip_rule.empty()) return aliases.skip_rule;
    TextRuleOutcome words;
    if (Text skip = word_skip_rule(record.input_values, FIELD_PROPERTY_ALIAS, rules); !skip.empty())
        return skip;
    Text copied = apply_word_rules(record.title, FIELD_TITLE, rules, words);
    if (words.total_hits() > 0) copied = trim_spaces(copied);
    Text title = ruled_title(copied, rules);
    // A title the rules emptied would leave an item without a name: it is left out instead.
    if (title.empty()) return "title_remove";
    record.title = std::move(title);
    record.price = ruled_price(record.price, rules).text;
    record.sku_combination = skus.text;
    if (rules.quantity_set) {
        const SkuStocks stocks = sku_stocks_set(record.sku_combination, *rules.quantity_set);
        record.sku_combination = stocks.text;
        record.quantity = std::to_string(stocks.count > 0 ? stocks.total : *rules.quantity_set);
    }
    word_hits += words.total_hits();
    return {};
}

RuledListRow ruled_list_row(const ItemEntry& entry, const CopyRules& rules) {
    if (!rules.active) return {entry.name, entry.price, {}};
    // The list keeps the page's entities; the job reads the title with them decoded. The row
    // goes through the job's own steps, so the two can never disagree.
    ItemRecord record;
    record.title = decode_title_entities(entry.name);
    record.price = entry.price;
    Text skip = apply_copy_rules(record, rules);
    return {std::move(record.title), std::move(record.price), std::move(skip)};
}

namespace {
void log_skipped(StageContext& context, const ItemWork& work) {
    context.log_line(stage_report_start(context) + Text(LINE_SKIPPED_BY_RULES) + work.skipped_rule +
                     Text(LINE_SKIPPED_RULE_END) + work.listed_name +
                     Text(job_texts::ITEM_ID_OPEN) + work.record.item_id +
                     Text(job_texts::ITEM_ID_CLOSE) + "\r\n");
}
}  // namespace

void apply_text_rule_stage(StageContext& context, ItemWork& work,
                           const std::vector<Text>& item_hosts) {
    const CopyRules& rules = context.options().copy_rules;
    if (!rules.active || work.record.title.empty()) return;
    const TextRuleOutcome outcome =
        apply_description_rules(work.record, rules, item_hosts,
                                rules.remove_shop_name ? shop_name_of(work.item_source) : Text());
    if (!outcome.skip_rule.empty()) {
        work.skipped_rule = outcome.skip_rule;
        log_skipped(context, work);
        return;
    }
    work.rule_hits += outcome.total_hits();
}

void apply_alias_rules(const CopyRules& rules, ItemWork& work) {
    if (!rules.active || !rules.word_index.matcher || work.record.title.empty()) return;
    TextRuleOutcome outcome;
    ItemRecord& record = work.record;
    record.property_aliases = apply_word_rules_to_aliases(record.property_aliases, rules, outcome);
    record.input_values =
        apply_word_rules(record.input_values, FIELD_PROPERTY_ALIAS, rules, outcome);
    // Whether a skip word is there was asked before the pictures; nothing is left out now.
    work.rule_hits += outcome.total_hits();
}

void apply_copy_rule_stage(StageContext& context, ItemWork& work) {
    const CopyRules& rules = context.options().copy_rules;
    if (!rules.active || work.record.title.empty()) return;
    work.skipped_rule = apply_copy_rules(work.record, rules, work.rule_hits);
    if (work.skipped_rule.empty()) return;
    log_skipped(context, work);
}

}  // namespace shelf
