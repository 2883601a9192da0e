#pragma once

// The copy rules on an item's texts: word rules (remove, replace or skip, on the fields each
// rule names), and the description's cleaning (links that leave the marketplace's item pages,
// contact details, the source shop's name). Everything works on the text as a reader sees it
// (`for_each_text_unit`): a GBK character is never split, entities are read decoded, and
// markup (tags, attributes, scripts, picture addresses) is never touched, so a description
// stays as well-formed as it came and its picture references stay as they were.

#include <array>
#include <utility>
#include <vector>

#include "config/copy_rules.h"
#include "engine/item_record.h"
#include "text/gbk_text.h"
#include "text/text_units.h"

namespace shelf {

/// What the text rules did to one item.
struct TextRuleOutcome {
    /// Not empty: a skip rule found its word, and the item is to be left out. GBK, such as
    /// "ad_words=最（title）".
    Text skip_rule;
    /// Changes per field (bit number of `RuleField`): words removed or replaced, and in the
    /// descriptions links, contact details and shop names removed.
    std::array<int, RULE_FIELD_COUNT> hits{};

    int total_hits() const;
    void add(const TextRuleOutcome& other);
};

/// How a field's text is read: the descriptions and the selling point as markup, the rest as
/// plain text.
TextForm text_form_of(std::uint32_t field);

/// The word rules on one field: hits of remove and replace words changed (a replacement is
/// written in the field's form: its quotes doubled, and in markup "&", "<" and ">" as
/// entities), and the first skip word, if any, named in `outcome.skip_rule`. With a skip word
/// the text is returned unchanged.
Text apply_word_rules(std::string_view text, std::uint32_t field, const CopyRules& rules,
                      TextRuleOutcome& outcome);

/// The first skip word of the rules in `text`, as the skip rule, or empty.
Text word_skip_rule(std::string_view text, std::uint32_t field, const CopyRules& rules);

/// The sales-value aliases ("pid:vid:alias;" entries) with the word rules on each alias; an
/// entry whose alias the rules empty is dropped (the value then shows its standard name).
Text apply_word_rules_to_aliases(std::string_view aliases, const CopyRules& rules,
                                 TextRuleOutcome& outcome);

/// The description without the anchors (and image-map areas) whose address leaves
/// `item_hosts`: an anchor's start and end tags go, its content stays. Addresses without
/// scheme and host (relative ones, "#top") stay. `removed` counts the links.
Text without_outside_links(std::string_view description, const std::vector<Text>& item_hosts,
                           int& removed);

/// The text without contact details. The patterns (full-width letters, digits, colon and
/// space are read as their ASCII forms):
///   - a label followed by an id: QQ, Q Q, QQ号, 扣扣, 企鹅号 with 5 to 11 digits; 微信,
///     微信号, 薇信, V信, VX, WX, weixin, wechat with an id of a letter and 5 to 19 letters,
///     digits, "-" or "_", or 5 to 11 digits; 电话, 手机, 热线, 联系电话, tel, phone with a
///     phone number. Between label and id: spaces, ":", "：", "-" or "=";
///   - a mobile number on its own: 11 digits starting 13 to 19, optionally after +86, with
///     single spaces or "-" between digit groups ("138 0013 8000", "１３８－００１３－８０００");
///   - a fixed-line number with its area code: 0 and 2 or 3 digits, "-", 7 or 8 digits;
///   - an e-mail address (name@host.domain, also with "＠").
/// The whole match goes, label included; digits inside a longer number are left alone.
Text without_contacts(std::string_view text, TextForm form, int& removed);

/// The text without every occurrence of `shop_name` (as text, never in markup).
Text without_shop_name(std::string_view text, std::string_view shop_name, TextForm form,
                       int& removed);

/// The shop's name as the item page gives it (its script's shopName), decoded; empty when
/// the page names none.
Text shop_name_of(std::string_view item_source);

/// Every description rule on the record's description, mobile description and selling point:
/// links, contacts and the shop's name first, then the word rules. With a skip word found the
/// record is left unchanged and `outcome.skip_rule` says why.
TextRuleOutcome apply_description_rules(ItemRecord& record, const CopyRules& rules,
                                        const std::vector<Text>& item_hosts,
                                        std::string_view shop_name);

/// What the rules make of collected items, field by field: for the preview that lets a user
/// trust a rule before a thousand items are collected.
struct FieldPreview {
    int items_touched = 0;
    /// The first changes: (before, after) excerpts around the first changed place, GBK.
    std::vector<std::pair<Text, Text>> changes;
};
struct TextRulesPreview {
    int items = 0;
    std::array<FieldPreview, RULE_FIELD_COUNT> fields;  ///< by bit number of `RuleField`
    std::vector<std::pair<Text, Text>> skipped;         ///< (item id, skip rule)
};
/// The job's rule steps (`apply_copy_rules`, `apply_description_rules`, the alias rules) on
/// each record; the first `changes_shown` changes of each field are kept.
TextRulesPreview preview_text_rules(const std::vector<ItemRecord>& records, const CopyRules& rules,
                                    const std::vector<Text>& item_hosts,
                                    std::size_t changes_shown = 3);

/// The place where `before` and `after` differ, with up to `context` bytes around it on whole
/// characters, as ("…" + before part + "…", "…" + after part + "…").
std::pair<Text, Text> change_excerpt(std::string_view before, std::string_view after,
                                     std::size_t context = 24);

}  // namespace shelf
