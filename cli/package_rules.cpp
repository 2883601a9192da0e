/*
 * Decides whether rows made with this run's copy rules may be added to an existing package, by
 * comparing them with the rules stored in the package's notes. It also stores the run's rules in
 * those notes when the package has none yet. `same_rules` first compares the two texts key by key,
 * then falls back to parsing both. `package_rules_allow` names every differing key with both of
 * its values, either as a notice when mixing is allowed or as a refusal.
 */
#include "cli/package_rules.h"

#include "cli/messages.h"
#include "engine/package_notes.h"

namespace shelf::cli {

namespace {

/// Both texts give the same rules; texts the rule model refuses compare as texts.
bool same_rules(const CopyRulesText& a, const CopyRulesText& b) {
    // No key differs as text, so the two sets of rules are equal without being parsed.
    if (differing_rule_keys(a, b).empty()) return true;
    const CopyRulesParse parsed_a = parse_copy_rules(a);
    const CopyRulesParse parsed_b = parse_copy_rules(b);
    // Texts that differ but parse to equal rules count as the same; if either text fails to parse,
    // the difference in text decides.
    return parsed_a.ok() && parsed_b.ok() && parsed_a.rules == parsed_b.rules;
}

}  // namespace

bool package_rules_allow(Console& console, const std::filesystem::path& csv_file,
                         const CopyRulesText& run, bool mixed_allowed) {
    const PackageNotes notes = read_package_notes(csv_file);
    // A package that remembers no rules takes rows made with any rules.
    if (!notes.rules || same_rules(*notes.rules, run)) return true;
    std::string differences;
    for (const std::string_view key : differing_rule_keys(*notes.rules, run)) {
        // Finds the `COPY_RULE_KEYS` entry for this key, so its field can be read through the
        // member pointer in both rule texts.
        const CopyRuleKey* rule = nullptr;
        for (const CopyRuleKey& candidate : COPY_RULE_KEYS) {
            if (candidate.key == key) rule = &candidate;
        }
        // Entries are joined as "a: ...; b: ...", with no separator before the first one.
        if (!differences.empty()) differences += "; ";
        differences += trf("{}: \"{}\" in the package, \"{}\" in this run",
                           {std::string(key), display_text(trim_spaces(*notes.rules.*rule->field)),
                            display_text(trim_spaces(run.*rule->field))});
    }
    if (mixed_allowed) {
        console.say(trf("--mixed-rules: the rows added to {} are made with other copy rules than "
                        "the package's own ({})",
                        {csv_file.string(), differences}));
        // The rows are still allowed; the notice only tells the user that the package now mixes
        // rules.
        return true;
    }
    console.say(trf("--append {}: the package was made with other copy rules ({}); nothing was "
                    "added (give the package's rules, or --mixed-rules to add rows made with "
                    "this run's rules anyway)",
                    {csv_file.string(), differences}));
    return false;
}

bool remember_package_rules(const std::filesystem::path& csv_file, const CopyRulesText& run) {
    PackageNotes notes = read_package_notes(csv_file);
    // Rules already stored are kept and nothing is written, so an append made with --mixed-rules
    // never replaces them.
    if (notes.rules) return true;
    notes.rules = run;
    return write_package_notes(csv_file, notes);
}

}  // namespace shelf::cli
