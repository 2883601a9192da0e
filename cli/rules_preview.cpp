#include "cli/rules_preview.h"

#include "engine/stages/copy_rule_stage.h"

namespace shelf::cli {

CopyRulesText rules_with_flags(CopyRulesText file_text,
                               const std::map<std::string, std::string>& flags) {
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        const auto flag = flags.find(std::string(key.key));
        if (flag != flags.end()) file_text.*key.field = utf8_to_gbk(flag->second);
    }
    return file_text;
}

std::string rules_preview(const std::vector<ItemEntry>& entries, const CopyRules& rules,
                          std::size_t rows) {
    if (!rules.active) {
        return "no copy rules are set (options.ini [RULES], or --price-factor, --price-add,\n"
               "--price-round, --title-prefix, --title-suffix, --skip-words): the items are\n"
               "written as they are copied\n";
    }
    std::string out;
    std::size_t shown = 0;
    std::size_t skipped = 0;
    for (const ItemEntry& entry : entries) {
        if (shown == rows) break;
        ++shown;
        const RuledListRow after = ruled_list_row(entry, rules);
        const std::string number = std::to_string(shown) + ". ";
        const std::string indent(number.size(), ' ');
        const std::string price =
            entry.price.empty() ? "(no price in the list)" : gbk_to_utf8(entry.price);
        if (!after.skip_rule.empty()) {
            ++skipped;
            out += number + gbk_to_utf8(entry.name) + "\n" + indent + price +
                   "  skipped by rules: " + gbk_to_utf8(after.skip_rule) + "\n";
            continue;
        }
        out += number + gbk_to_utf8(entry.name) + " -> " + gbk_to_utf8(after.name) + "\n";
        out +=
            indent + price + (entry.price.empty() ? "" : " -> " + gbk_to_utf8(after.price)) + "\n";
    }
    out += "rows shown: " + std::to_string(shown) + " of " + std::to_string(entries.size()) +
           "  would be skipped: " + std::to_string(skipped) +
           "\n(the collected item's own price and SKU prices get the same rules; the list's "
           "price is what the listing showed)\n";
    return out;
}

std::string skipped_counter(const CopyRules& rules, std::size_t skipped) {
    return rules.active ? "  skipped by rules: " + std::to_string(skipped) : std::string();
}

}  // namespace shelf::cli
