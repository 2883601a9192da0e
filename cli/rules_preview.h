#pragma once

// The copy rules on the command line: the rule flags over the options file's [RULES] keys,
// and the preview of `shelfmirror-cli rules LISTFILE` (or PACKAGE.csv). Pure: nothing here reads a
// file or fetches anything.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/copy_rules.h"
#include "engine/item_list.h"
#include "engine/item_record.h"

namespace shelf::cli {

/// How many rows of a list the preview shows.
inline constexpr std::size_t PREVIEW_ROWS = 20;

/// `file_text` with the keys the flags name replaced by their values (UTF-8, made GBK).
CopyRulesText rules_with_flags(CopyRulesText file_text,
                               const std::map<std::string, std::string>& flags);

/// The preview (UTF-8 lines): what the rules are, then for the first `rows` rows each name
/// and price before -> after, or the rule that leaves the row out; then the counts.
std::string rules_preview(const std::vector<ItemEntry>& entries, const CopyRules& rules,
                          std::size_t rows = PREVIEW_ROWS);

/// The preview (UTF-8 lines) of the rules on items collected into a package: per field how
/// many items the rules change and the first changes (before -> after), and the items they
/// would leave out.
std::string collected_rules_preview(const std::vector<ItemRecord>& records, const CopyRules& rules,
                                    const std::vector<Text>& item_hosts);

/// The refusal (UTF-8, in the user's language) of rules that `parse_copy_rules` refused. A
/// value that came from a rule flag is named by the flag ("--price-factor 1,5"), one from
/// the options file by its key ("price_factor=1,5 in FILE [RULES]"); `file` empty: only
/// flags were checked.
std::string rule_refusal(const CopyRulesParse& parse,
                         const std::map<std::string, std::string>& flags, const std::string& file);

/// The notice (UTF-8, in the user's language) that a settings file was read as UTF-8.
std::string settings_utf8_notice(const std::string& file);

/// The counters the CLI adds to its summary line when rules are set (the skipped items, and
/// with rules on the texts the changes they made), else empty.
std::string skipped_counter(const CopyRules& rules, std::size_t skipped, int rule_hits = 0);

}  // namespace shelf::cli
