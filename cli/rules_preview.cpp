/*
 * Builds the copy-rule texts for a run from the options file and the rule flags, and produces the
 * UTF-8 previews and messages about those rules. `rules_with_flags` lays the flag values over the
 * [RULES] texts (GBK). When word_rules came from a flag, it also makes relative "@file" entries
 * absolute against the current folder. `rules_preview` runs `ruled_list_row` on the first rows of
 * a list. `collected_rules_preview` reports what `preview_text_rules` found for each field of
 * collected items. The remaining functions word refusals, a notice and the summary counters.
 */
#include "cli/rules_preview.h"

#include "cli/cli_arguments.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "config/platform_paths.h"
#include "engine/stages/copy_rule_stage.h"
#include "engine/stages/text_rules.h"

namespace shelf::cli {

CopyRulesText rules_with_flags(CopyRulesText file_text,
                               const std::map<std::string, std::string>& flags) {
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        const auto flag = flags.find(std::string(key.key));
        // The flag's value replaces the file's text through the key's member pointer; keys without
        // a flag keep the options file's value.
        if (flag != flags.end()) file_text.*key.field = utf8_to_gbk(flag->second);
    }
    // A word file named on the command line is where the shell is, as every other path
    // typed there.
    if (const auto flag = flags.find("word_rules"); flag != flags.end()) {
        // The entries are separated by ";" and each one is trimmed; only entries that start with
        // '@' name a word file.
        std::vector<Text> rules = split_text(file_text.word_rules, ";");
        for (Text& rule : rules) {
            const Text trimmed = trim_spaces(rule);
            if (trimmed.empty() || trimmed.front() != '@') continue;
            const int colon = find_text(trimmed, ":");
            // In this code `colon - 1` is the colon's index and 0 means there is no colon.
            // Example: for "@words.txt:x" a result of 11 gives the name substr(1, 9) =
            // "words.txt", and the part from index 10 on is ":x".
            const Text name = trim_spaces(trimmed.substr(1, colon > 0 ? colon - 2 : Text::npos));
            std::error_code error;
            const std::filesystem::path path = path_from_text(name);
            // Empty names and absolute paths are left exactly as written.
            if (name.empty() || path.is_absolute()) continue;
            const std::filesystem::path here = std::filesystem::current_path(error);
            // If the current folder cannot be read, the entry keeps its relative path.
            if (error) continue;
            // Rebuilds the entry from the absolute path plus everything from the colon on, so
            // whatever follows the colon is kept unchanged.
            rule = "@" + text_from_path(here / path) +
                   (colon > 0 ? trimmed.substr(static_cast<std::size_t>(colon - 1)) : Text());
        }
        // Rewritten entries lose their surrounding spaces; all other entries are rejoined with ";"
        // as they were.
        file_text.word_rules = join_texts(rules, ";");
    }
    return file_text;
}

std::string rules_preview(const std::vector<ItemEntry>& entries, const CopyRules& rules,
                          std::size_t rows) {
    // With no active rules, only this notice is returned and no rows are shown.
    if (!rules.active) {
        return "no copy rules are set (options.ini [RULES], or --price-factor, --price-add,\n"
               "--price-round, --title-prefix, --title-suffix, --skip-words): the items are\n"
               "written as they are copied\n";
    }
    std::string out;
    std::size_t shown = 0;
    std::size_t skipped = 0;
    for (const ItemEntry& entry : entries) {
        // `shown` counts the rows handled, skipped ones included, so at most `rows` entries
        // appear.
        if (shown == rows) break;
        ++shown;
        const RuledListRow after = ruled_list_row(entry, rules);
        const std::string number = std::to_string(shown) + ". ";
        const std::string indent(number.size(), ' ');
        const std::string price =
            entry.price.empty() ? "(no price in the list)" : gbk_to_utf8(entry.price);
        // A non-empty skip rule means the row would be left out: it is listed with the rule that
        // skips it and with no after-values.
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
    // Rules that change descriptions, selling points or aliases cannot be shown from a list, so a
    // hint on previewing a package follows.
    if (rules.changes_texts()) {
        out +=
            "(descriptions, selling points and aliases are known once items are collected:\n"
            "collect a few items without these rules, then preview them on that package with\n"
            "shelfmirror-cli rules PACKAGE.csv)\n";
    }
    return out;
}

std::string collected_rules_preview(const std::vector<ItemRecord>& records, const CopyRules& rules,
                                    const std::vector<Text>& item_hosts) {
    // With inactive rules, this reuses the list preview on no entries, which returns only the
    // notice.
    if (!rules.active) return rules_preview({}, rules);
    const TextRulesPreview preview = preview_text_rules(records, rules, item_hosts);
    std::string out = "the rules on " + std::to_string(preview.items) +
                      " collected item(s), field by field (before -> after):\n";
    for (int f = 0; f < RULE_FIELD_COUNT; ++f) {
        const FieldPreview& field = preview.fields[static_cast<std::size_t>(f)];
        // Field index f matches the bit 1 << f that names it; for example f = 2 gives bit 4.
        const std::uint32_t bit = 1u << f;
        out += std::string(rule_field_name(bit)) + ": " + std::to_string(field.items_touched) +
               " item(s) changed\n";
        std::size_t k = 0;
        for (const auto& [before, after] : field.changes) {
            // One line each: the excerpts may hold line breaks of the description.
            auto line = [](const Text& t) {
                // Carriage returns and line feeds become spaces, and doubled quotes become single
                // ones.
                return gbk_to_utf8(
                    replace_all(replace_all(replace_all(t, "\r", " "), "\n", " "), "\"\"", "\""));
            };
            // The numbering restarts at 1 for each field.
            out += "  " + std::to_string(++k) + ". " + line(before) + "\n     -> " + line(after) +
                   "\n";
        }
    }
    for (const auto& [id, rule] : preview.skipped) {
        out += "skipped by rules: ID " + gbk_to_utf8(id) + ": " + gbk_to_utf8(rule) + "\n";
    }
    out += "items: " + std::to_string(preview.items) +
           "  would be skipped: " + std::to_string(preview.skipped.size()) +
           "\n(the shop's name is known only while an item is collected: desc_shop_name is not "
           "previewed here)\n";
    return out;
}

std::string rule_refusal(const CopyRulesParse& parse,
                         const std::map<std::string, std::string>& flags, const std::string& file) {
    const CopyRuleError& problem = parse.problem;
    const std::string key(problem.key);
    // With no key, the error is not about any one key, and the wording depends on whether a file
    // was checked as well as the flags.
    if (key.empty()) {
        return file.empty() ? trf("copy-rule flags: {}", {display_text(parse.error)})
                            : trf("copy rules ({} [RULES] and the rule flags): {}",
                                  {file, display_text(parse.error)});
    }
    const auto flag_value = flags.find(key);
    const std::string flag = rule_flag_of_key(key);
    const std::string value = display_text(problem.value);
    // The flag is named only if one exists for the key, it was given, and its value (converted to
    // GBK) equals the refused value, e.g. "--price-factor 1,5". Otherwise the value came from the
    // file, e.g. "price_factor=1,5 in FILE [RULES]".
    const std::string where = !flag.empty() && flag_value != flags.end() &&
                                      utf8_to_gbk(flag_value->second) == problem.value
                                  ? flag + " " + value
                                  : trf("{}={} in {} [RULES]", {key, value, file});
    // Whatever else is wrong, the line names the flag or the key it is about.
    if (problem.problem != RuleProblem::comma && problem.problem != RuleProblem::too_large)
        return where + ": " + display_text(parse.error);
    // The suggested spelling comes from the parser in the refusal's `suggestion`.
    if (problem.problem == RuleProblem::comma) {
        return trf("{}: a comma is taken neither as a decimal point nor as a separator; write {}",
                   {where, problem.suggestion});
    }
    // A too_large refusal gets this wording only for price_factor; a too_large refusal for any
    // other key gets the price-addition wording below.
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

std::string skipped_counter(const CopyRules& rules, std::size_t skipped, int rule_hits) {
    // Returns nothing when no rules are active; the rule-changes count is added only when the
    // rules change texts.
    if (!rules.active) return {};
    return "  skipped by rules: " + std::to_string(skipped) +
           (rules.changes_texts() ? "  rule changes: " + std::to_string(rule_hits) : "");
}

}  // namespace shelf::cli
