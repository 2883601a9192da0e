// The [RULES] section and its values on arbitrary options-file bytes, then the rules on an
// arbitrary item. Fields: options file, title, price, SKU list. Accepted rules stay within
// their bounds, a refused comma comes with a fix that is no comma, a written price never
// exceeds the limit, and a list row always agrees with the job on the same title.

#include "config/copy_rules.h"
#include "engine/stages/copy_rule_stage.h"
#include "engine/stages/item_basics.h"
#include "fuzz/fuzz_support.h"
#include "text/settings_encoding.h"

namespace {

using namespace shelf;

Text CopyRulesText::*field_of(std::string_view key) {
    for (const CopyRuleKey& k : COPY_RULE_KEYS) {
        if (k.key == key) return k.field;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 4);
    const CopyRulesText text = copy_rules_text_of(settings_text(f[0]).text);
    const CopyRulesParse parsed = parse_copy_rules(text);

    if (!parsed.ok()) {
        const CopyRuleError& problem = parsed.problem;
        FUZZ_CHECK(problem.problem != RuleProblem::none);
        if (problem.problem == RuleProblem::comma) {
            FUZZ_CHECK(problem.value.find(',') != Text::npos);
            FUZZ_CHECK(!problem.suggestion.empty() && problem.suggestion.find(',') == Text::npos);
            // The fix is taken for that key (another key may still be wrong).
            CopyRulesText fixed = text;
            fixed.*field_of(problem.key) = problem.suggestion;
            const CopyRulesParse again = parse_copy_rules(fixed);
            FUZZ_CHECK(again.ok() || again.problem.key != problem.key);
        }
        return 0;
    }
    const CopyRules& rules = parsed.rules;
    FUZZ_CHECK(rules.factor > 0 && rules.factor <= MAX_FACTOR);
    FUZZ_CHECK(rules.add_cents >= -MAX_ADD_CENTS && rules.add_cents <= MAX_ADD_CENTS);

    // The list row and the job on the same title and price (a list row has no SKUs).
    ItemRecord plain;
    plain.title = decode_title_entities(f[1]);
    plain.price = Text(f[2]);
    const Text plain_skip = apply_copy_rules(plain, rules);
    const RuledListRow row = ruled_list_row({Text(f[1]), Text(f[2]), "addr", "1"}, rules);
    if (!rules.active) return 0;
    FUZZ_CHECK(row.skip_rule == plain_skip);
    if (plain_skip.empty()) FUZZ_CHECK(row.name == plain.title && row.price == plain.price);

    ItemRecord record;
    record.title = decode_title_entities(f[1]);
    record.price = Text(f[2]);
    record.sku_combination = Text(f[3]);
    if (!apply_copy_rules(record, rules).empty()) return 0;
    if (rules.title_limit > 0) FUZZ_CHECK(record.title.size() <= 2 * rules.title_limit);
    if (rules.changes_prices() && !record.price.empty()) {
        const auto cents = parse_decimal(record.price, 2);
        FUZZ_CHECK(cents && *cents > 0 && *cents <= MAX_PRICE_CENTS);
    }
    return 0;
}
