#include "cli/rules_preview.h"

#include "cli/cli_arguments.h"
#include "cli/console.h"
#include "cli/messages.h"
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
        // The title as the package's field holds it, its quotes doubled: shown as typed.
        out += number + gbk_to_utf8(entry.name) + " -> " +
               gbk_to_utf8(replace_all(after.name, "\"\"", "\"")) + "\n";
        out +=
            indent + price + (entry.price.empty() ? "" : " -> " + gbk_to_utf8(after.price)) + "\n";
    }
    out += "rows shown: " + std::to_string(shown) + " of " + std::to_string(entries.size()) +
           "  would be skipped: " + std::to_string(skipped) +
           "\n(the collected item's own price and SKU prices get the same rules; the list's "
           "price is what the listing showed)\n";
    return out;
}

std::string rule_refusal(const CopyRulesParse& parse,
                         const std::map<std::string, std::string>& flags, const std::string& file) {
    const CopyRuleError& problem = parse.problem;
    const std::string key(problem.key);
    if (key.empty()) {
        return file.empty() ? trf("copy-rule flags: {}", {display_text(parse.error)})
                            : trf("copy rules ({} [RULES] and the rule flags): {}",
                                  {file, display_text(parse.error)});
    }
    const auto flag_value = flags.find(key);
    const std::string flag = rule_flag_of_key(key);
    const std::string value = display_text(problem.value);
    const std::string where = !flag.empty() && flag_value != flags.end() &&
                                      utf8_to_gbk(flag_value->second) == problem.value
                                  ? flag + " " + value
                                  : trf("{}={} in {} [RULES]", {key, value, file});
    // Whatever else is wrong, the line names the flag or the key it is about.
    if (problem.problem != RuleProblem::comma && problem.problem != RuleProblem::too_large)
        return where + ": " + display_text(parse.error);
    if (problem.problem == RuleProblem::comma) {
        return trf("{}: a comma is taken neither as a decimal point nor as a separator; write {}",
                   {where, problem.suggestion});
    }
    if (key == "price_factor") {
        return trf(
            "{}: the price factor is at most 100; write a number above 0 and up to 100, "
            "such as 1.5",
            {where});
    }
    return trf(
        "{}: the price addition lies between -100000 and 100000; write a number in that "
        "range, such as 2 or -3.5",
        {where});
}

std::string settings_utf8_notice(const std::string& file) {
    return trf(
        "the settings file {} is in UTF-8: it was read as UTF-8 (settings files are GBK; "
        "the desktop program's next save writes it in GBK)",
        {file});
}

std::string skipped_counter(const CopyRules& rules, std::size_t skipped) {
    return rules.active ? "  skipped by rules: " + std::to_string(skipped) : std::string();
}

}  // namespace shelf::cli
