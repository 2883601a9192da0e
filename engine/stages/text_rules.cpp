/*
 * Applies the copy rules to an item's texts and previews the result. Word rules come first: a skip
 * rule stops the item, and other rules replace or cut the words found. Removers then cut outside
 * links, contact details and the shop name. Each remover first gathers byte ranges, forward in the
 * text, and `without_ranges` then cuts them in one pass. `apply_description_rules` runs links,
 * contacts, shop name and word rules over three fields. It writes the fields back only if no skip
 * rule fires. `preview_text_rules` repeats this on copies and reports excerpts from
 * `change_excerpt`.
 */
#include "engine/stages/text_rules.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "engine/stages/copy_rule_stage.h"

namespace shelf {

namespace {

// The index of the lowest set bit, e.g. 0x8 gives 3; a field is one bit, and this index selects
// its slot in `hits` and its column in `rule_of`.
int bit_number(std::uint32_t field) { return std::countr_zero(field); }

// "（" and "）"
constexpr std::string_view OPEN = "\xA3\xA8";
constexpr std::string_view CLOSE = "\xA3\xA9";

// Reads as key=word（field name）, with the full-width brackets above around the field's name.
Text skip_text(const WordRule& rule, std::string_view word, std::uint32_t field) {
    return rule.key + "=" + Text(word) + Text(OPEN) + Text(rule_field_name(field)) + Text(CLOSE);
}

// A replacement as the field holds text: the package doubles quotes, and markup reads "&",
// "<" and ">" as its own.
Text in_field_form(std::string_view replacement, TextForm form) {
    // The ampersand is escaped before "<" and ">", so the "&" of a fresh "&lt;" is not escaped
    // again; quotes are doubled in both forms.
    Text r(replacement);
    if (form == TextForm::markup) {
        r = replace_all(r, "&", "&amp;");
        r = replace_all(r, "<", "&lt;");
        r = replace_all(r, ">", "&gt;");
    }
    return replace_all(r, "\"", "\"\"");
}

struct Range {
    std::size_t begin;
    std::size_t end;
};

// Expects ranges in ascending order of `begin`. A range that starts inside the previous cut is
// dropped, not merged: with {2,5} and {4,7}, "abcdefgh" becomes "ab" + "fgh".
Text without_ranges(std::string_view text, const std::vector<Range>& ranges) {
    if (ranges.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (const Range& r : ranges) {
        if (r.begin < last) continue;
        out.append(text.substr(last, r.begin - last));
        last = r.end;
    }
    out.append(text.substr(last));
    return out;
}

// --- contacts --------------------------------------------------------------------------------

struct Char {
    // `begin` and `end` are byte offsets of the character in the scanned text, so a match found on
    // codes can be cut from the source bytes.
    std::uint16_t c;  ///< GBK code; full-width ASCII forms as ASCII, ASCII letters lower case
    std::size_t begin;
    std::size_t end;
};

// Full-width 0xA3A1..0xA3FE map onto 0x21..0x7E, e.g. 0xA3C1 to 'A'. Case folding comes last, so
// the full-width capitals fold too and 0xA3C1 ends as 'a'.
std::uint16_t normalised(std::uint16_t code) {
    if (code >= 0xA3A1 && code <= 0xA3FE) code = static_cast<std::uint16_t>(code - 0xA3A1 + 0x21);
    if (code == 0xA1A1) code = ' ';
    if (code >= 'A' && code <= 'Z') code = static_cast<std::uint16_t>(code - 'A' + 'a');
    return code;
}

bool is_digit(std::uint16_t c) { return c >= '0' && c <= '9'; }
bool is_letter(std::uint16_t c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(std::uint16_t c) { return is_digit(c) || is_letter(c); }

enum class LabelKind { qq, wechat, phone };

struct Label {
    std::vector<std::uint16_t> chars;
    LabelKind kind;
};

// Labels are written as UTF-8 and brought to GBK codes, normalised like the scanned text, so both
// compare code by code.
std::vector<std::uint16_t> chars_of_utf8(std::string_view utf8) {
    std::vector<std::uint16_t> chars;
    for_each_text_unit(utf8_to_gbk(utf8), TextForm::plain,
                       [&](const TextUnit& unit) { chars.push_back(normalised(unit.code)); });
    return chars;
}

const std::vector<Label>& labels() {
    // Longer labels first, so "微信号" is taken whole rather than as "微信".
    static const std::vector<Label> LABELS = [] {
        // A stable sort keeps this order among labels of equal length, so earlier entries are
        // tried first.
        const std::pair<const char*, LabelKind> typed[] = {
            {"联系电话", LabelKind::phone}, {"微信号", LabelKind::wechat},
            {"企鹅号", LabelKind::qq},      {"qq号", LabelKind::qq},
            {"q q", LabelKind::qq},         {"qq", LabelKind::qq},
            {"扣扣", LabelKind::qq},        {"微信", LabelKind::wechat},
            {"薇信", LabelKind::wechat},    {"v信", LabelKind::wechat},
            {"vx", LabelKind::wechat},      {"wx", LabelKind::wechat},
            {"weixin", LabelKind::wechat},  {"wechat", LabelKind::wechat},
            {"电话", LabelKind::phone},     {"手机", LabelKind::phone},
            {"热线", LabelKind::phone},     {"tel", LabelKind::phone},
            {"phone", LabelKind::phone},
        };
        std::vector<Label> labels;
        for (const auto& [text, kind] : typed) labels.push_back({chars_of_utf8(text), kind});
        std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) {
            return a.chars.size() > b.chars.size();
        });
        return labels;
    }();
    return LABELS;
}

// Holds a reference to the run, so it must not outlive the vector it was built from.
class ContactScanner {
public:
    explicit ContactScanner(const std::vector<Char>& chars) : u_(chars), n_(chars.size()) {}

    /// One past the contact that starts at `i`, or nullopt.
    std::optional<std::size_t> match(std::size_t i) const {
        // Tried in this order at each position. A bare mobile or landline counts only when no
        // letter or digit comes right before it, so digits inside a longer number are not taken.
        if (auto end = labelled(i)) return end;
        if (auto end = mobile_with_country(i)) return end;
        if (!before_is(i, is_alnum)) {
            if (auto end = mobile(i)) return end;
            if (auto end = landline(i)) return end;
        }
        return email(i);
    }

private:
    // Reads past the end give 0, which fails every character test, so lookahead needs no bounds
    // checks.
    std::uint16_t at(std::size_t i) const { return i < n_ ? u_[i].c : 0; }
    bool before_is(std::size_t i, bool (*test)(std::uint16_t)) const {
        return i > 0 && test(u_[i - 1].c);
    }

    std::optional<std::size_t> labelled(std::size_t i) const {
        for (const Label& label : labels()) {
            const std::size_t length = label.chars.size();
            if (i + length > n_) continue;
            bool same = true;
            for (std::size_t k = 0; k < length && same; ++k) same = u_[i + k].c == label.chars[k];
            if (!same) continue;
            // A Latin label is a word of its own: the "wx" of "wxyz" is none.
            if (is_letter(label.chars.front()) && before_is(i, is_alnum)) continue;
            // Up to four separators (space, colon, dash or equals sign, full-width forms included
            // by normalisation) may stand between label and id.
            std::size_t j = i + length;
            for (int k = 0; k < 4 && j < n_; ++k) {
                const std::uint16_t c = at(j);
                if (c != ' ' && c != ':' && c != '-' && c != '=') break;
                ++j;
            }
            // ... and "wxyz123" is no label with an id either: a Latin label runs into the id
            // only when the id begins with a digit.
            if (is_letter(label.chars.back()) && j == i + length && is_letter(at(j))) continue;
            // If no id follows, the loop goes on to the remaining labels at the same position
            // before giving up.
            std::optional<std::size_t> end;
            switch (label.kind) {
                case LabelKind::qq:
                    end = digits(j, 5, 11, true);
                    break;
                case LabelKind::wechat:
                    end = is_letter(at(j)) ? wechat_id(j) : digits(j, 5, 11, true);
                    break;
                case LabelKind::phone:
                    end = mobile(j);
                    if (!end) end = landline(j);
                    break;
            }
            if (end) return end;
        }
        return std::nullopt;
    }

    // `least` to `most` digits, single spaces or "-" allowed between them with `spaced`, and
    // no digit right after.
    std::optional<std::size_t> digits(std::size_t j, int least, int most, bool spaced) const {
        // A separator is taken only between two digits, so a trailing space or dash stays outside
        // the match. Stopping at `most` and then seeing a further digit rejects the run: twelve
        // digits give no 11-digit match. "12345 678" gives eight digits and returns 9.
        int count = 0;
        std::size_t k = j;
        while (k < n_ && count < most) {
            if (is_digit(at(k))) {
                ++count;
                ++k;
            } else if (spaced && count > 0 && (at(k) == ' ' || at(k) == '-') &&
                       is_digit(at(k + 1))) {
                ++k;
            } else {
                break;
            }
        }
        if (count < least || is_digit(at(k))) return std::nullopt;
        return k;
    }

    std::optional<std::size_t> mobile(std::size_t j) const {
        // The first two digits are adjacent, and exactly 11 digits are needed. With separators,
        // "138 0013 8000" returns 13, and no letter may follow.
        if (at(j) != '1') return std::nullopt;
        // The second digit may follow a separator too: "1 38 ..." is no way to write it, but
        // "138 0013 8000" is.
        if (!(at(j + 1) >= '3' && at(j + 1) <= '9')) return std::nullopt;
        const auto end = digits(j, 11, 11, true);
        if (!end || is_letter(at(*end))) return std::nullopt;
        return end;
    }

    std::optional<std::size_t> mobile_with_country(std::size_t i) const {
        // Accepts "+86" with at most one space or dash before the mobile number.
        if (at(i) != '+' || at(i + 1) != '8' || at(i + 2) != '6') return std::nullopt;
        std::size_t j = i + 3;
        if (at(j) == ' ' || at(j) == '-') ++j;
        return mobile(j);
    }

    std::optional<std::size_t> landline(std::size_t j) const {
        // The area code counts its leading 0 and has three or four digits, then a dash and 7–8
        // digits with no separators. For "0755-12345678" the three-digit try fails at '5', the
        // four-digit one returns 13.
        if (at(j) != '0') return std::nullopt;
        for (std::size_t area = 3; area <= 4; ++area) {
            bool ok = true;
            for (std::size_t k = 0; k < area && ok; ++k) ok = is_digit(at(j + k));
            if (!ok || at(j + area) != '-') continue;
            const auto end = digits(j + area + 1, 7, 8, false);
            if (end && !is_letter(at(*end))) return end;
        }
        return std::nullopt;
    }

    // The caller has checked that the first character is a letter. The whole run of letters,
    // digits, "-" and "_" counts, and a run longer than 20 is rejected rather than cut short.
    std::optional<std::size_t> wechat_id(std::size_t j) const {
        std::size_t k = j + 1;
        while (k < n_ && (is_alnum(at(k)) || at(k) == '-' || at(k) == '_')) ++k;
        const std::size_t length = k - j;
        if (length < 6 || length > 20) return std::nullopt;
        return k;
    }

    static bool local_char(std::uint16_t c) {
        return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    }

    std::optional<std::size_t> email(std::size_t i) const {
        if (!is_alnum(at(i)) || before_is(i, local_char)) return std::nullopt;
        std::size_t k = i;
        while (k < n_ && local_char(at(k))) ++k;
        if (at(k) != '@') return std::nullopt;
        ++k;
        int labels_seen = 0;
        std::size_t end = 0;
        while (true) {
            const std::size_t start = k;
            while (k < n_ && (is_alnum(at(k)) || at(k) == '-')) ++k;
            if (k == start) break;
            ++labels_seen;
            end = k;
            if (at(k) != '.' || !is_alnum(at(k + 1))) break;
            ++k;
        }
        if (labels_seen < 2) return std::nullopt;
        return end;
    }

    const std::vector<Char>& u_;
    std::size_t n_;
};

// Calls `on_run` with each run of text between markup, as normalised characters.
template <class OnRun>
void for_each_text_run(std::string_view text, TextForm form, OnRun&& on_run) {
    // Markup barriers end a run, so a contact never spans a tag; the offsets kept in each `Char`
    // tie the run back to the source bytes.
    std::vector<Char> run;
    for_each_text_unit(text, form, [&](const TextUnit& unit) {
        if (unit.barrier) {
            if (!run.empty()) on_run(run);
            run.clear();
            return;
        }
        run.push_back({normalised(unit.code), unit.begin, unit.end});
    });
    if (!run.empty()) on_run(run);
}

// --- links -------------------------------------------------------------------------------------

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
    return text_units_detail::starts_with_ci(text, at, prefix);
}

// The value of the attribute `name` in a start tag, with its quotes (doubled ones too) gone.
std::optional<Text> attribute_value(std::string_view tag, std::string_view name) {
    // The name is found in a lowercased copy and the value is sliced from the original tag at the
    // same offsets. A name must follow whitespace, so "data-href" is no "href". An unclosed quote
    // takes the rest of the tag, and nothing after "=" gives an empty value.
    const Text lower = to_lower_ascii(tag);
    std::size_t at = 0;
    while ((at = lower.find(name, at)) != Text::npos) {
        const bool word_start = at > 0 && (lower[at - 1] == ' ' || lower[at - 1] == '\t' ||
                                           lower[at - 1] == '\n' || lower[at - 1] == '\r');
        std::size_t k = at + name.size();
        while (k < tag.size() && tag[k] == ' ') ++k;
        if (!word_start || k >= tag.size() || tag[k] != '=') {
            at += name.size();
            continue;
        }
        ++k;
        while (k < tag.size() && tag[k] == ' ') ++k;
        if (k >= tag.size()) return Text();
        if (tag[k] == '"' || tag[k] == '\'') {
            const std::string_view quote =
                tag.substr(k, tag[k] == '"' && k + 1 < tag.size() && tag[k + 1] == '"' ? 2 : 1);
            const std::size_t from = k + quote.size();
            const std::size_t close = tag.find(quote, from);
            return Text(tag.substr(
                from, close == std::string_view::npos ? std::string_view::npos : close - from));
        }
        std::size_t end = k;
        while (end < tag.size() && tag[end] != ' ' && tag[end] != '>') ++end;
        return Text(tag.substr(k, end - k));
    }
    return std::nullopt;
}

// Whether an address leaves the marketplace's item pages: it names a scheme or a host, and the
// host is none of `item_hosts`.
bool leaves_item_pages(std::string_view address, const std::vector<Text>& item_hosts) {
    const Text a = to_lower_ascii(trim_spaces(address));
    std::size_t host_start = Text::npos;
    if (a.starts_with("//")) {
        host_start = 2;
    } else {
        std::size_t k = 0;
        while (k < a.size() && ((a[k] >= 'a' && a[k] <= 'z') ||
                                (k > 0 && (a[k] == '+' || a[k] == '.' || a[k] == '-' ||
                                           (a[k] >= '0' && a[k] <= '9')))))
            ++k;
        if (k == 0 || k >= a.size() || a[k] != ':') return false;  // relative: stays on its site
        if (a.compare(0, k, "http") != 0 && a.compare(0, k, "https") != 0) return true;
        if (a.compare(k, 3, "://") != 0) return true;
        host_start = k + 3;
    }
    std::size_t host_end = a.find_first_of("/?#:", host_start);
    if (host_end == Text::npos) host_end = a.size();
    const std::string_view host = std::string_view(a).substr(host_start, host_end - host_start);
    for (const Text& item_host : item_hosts) {
        if (!item_host.empty() && host == to_lower_ascii(item_host)) return false;
    }
    return true;
}

// Sets `closing` for "</", then returns the ASCII letters that follow as the name; it is empty for
// "<!" or "<1".
std::string_view tag_name(std::string_view t, std::size_t at, std::size_t end, bool& closing) {
    std::size_t k = at + 1;
    closing = k < end && t[k] == '/';
    if (closing) ++k;
    const std::size_t start = k;
    while (k < end && text_units_detail::ascii_letter(t[k])) ++k;
    return t.substr(start, k - start);
}

}  // namespace

// Sums the per-field hit counts.
int TextRuleOutcome::total_hits() const {
    int total = 0;
    for (int h : hits) total += h;
    return total;
}

// Adds the counts field by field. The first skip rule recorded is kept, so `other`'s applies only
// when this one has none.
void TextRuleOutcome::add(const TextRuleOutcome& other) {
    for (std::size_t k = 0; k < hits.size(); ++k) hits[k] += other.hits[k];
    if (skip_rule.empty()) skip_rule = other.skip_rule;
}

// The two descriptions and the selling point hold markup; every other field is plain text.
TextForm text_form_of(std::uint32_t field) {
    return field == FIELD_DESCRIPTION || field == FIELD_MOBILE_DESCRIPTION ||
                   field == FIELD_SELLING_POINT
               ? TextForm::markup
               : TextForm::plain;
}

// First checks all hits for a skip rule, so a skip returns the text unchanged with `skip_rule`
// set. Only then does it rebuild the text, which needs the matcher's hits in ascending order
// without overlap. A replace rule inserts its replacement in the field's form; any other action
// drops the match. Each hit counts once in the field's slot.
Text apply_word_rules(std::string_view text, std::uint32_t field, const CopyRules& rules,
                      TextRuleOutcome& outcome) {
    const WordRuleIndex& index = rules.word_index;
    if (!index.matcher || text.empty()) return Text(text);
    const TextForm form = text_form_of(field);
    const std::vector<WordHit> hits = index.matcher->find(text, form, field);
    if (hits.empty()) return Text(text);
    const int bit = bit_number(field);
    auto rule_of = [&](const WordHit& hit) -> const WordRule& {
        return rules.word_rules[static_cast<std::size_t>(
            index.rule_of[static_cast<std::size_t>(hit.word)][static_cast<std::size_t>(bit)])];
    };
    for (const WordHit& hit : hits) {
        const WordRule& rule = rule_of(hit);
        if (rule.action == WordAction::skip) {
            outcome.skip_rule =
                skip_text(rule, index.matcher->words()[static_cast<std::size_t>(hit.word)], field);
            return Text(text);
        }
    }
    Text out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (const WordHit& hit : hits) {
        const WordRule& rule = rule_of(hit);
        out.append(text.substr(last, hit.begin - last));
        if (rule.action == WordAction::replace) out += in_field_form(rule.replacement, form);
        last = hit.end;
        ++outcome.hits[static_cast<std::size_t>(bit)];
    }
    out.append(text.substr(last));
    return out;
}

// Runs the rules only to learn whether a skip rule fires; the rewritten text and the hit counts
// are thrown away.
Text word_skip_rule(std::string_view text, std::uint32_t field, const CopyRules& rules) {
    TextRuleOutcome outcome;
    apply_word_rules(text, field, rules, outcome);
    return outcome.skip_rule;
}

Text apply_word_rules_to_aliases(std::string_view aliases, const CopyRules& rules,
                                 TextRuleOutcome& outcome) {
    // Splits on ";". An entry with fewer than two colons, or one starting with a colon, is kept as
    // it is. For the others, the text from the second colon on is checked under the alias field.
    // Any skip rule returns the whole alias list unchanged.
    if (!rules.word_index.matcher || aliases.empty()) return Text(aliases);
    std::vector<Text> entries = split_text(aliases, ";");
    std::vector<Text> kept;
    for (Text& entry : entries) {
        const int first = find_text(entry, ":");
        const int second = first > 0 ? find_text(entry, ":", first + 1) : -1;
        if (second < 0) {
            kept.push_back(std::move(entry));
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(second);
        const Text alias =
            apply_word_rules(std::string_view(entry).substr(at), FIELD_SKU_ALIAS, rules, outcome);
        if (!outcome.skip_rule.empty()) return Text(aliases);
        if (trim_spaces(alias).empty()) continue;
        kept.push_back(entry.substr(0, at) + trim_spaces(alias));
    }
    return join_texts(kept, ";");
}

// Cuts the start tag of each `a` or `area` whose href leaves the item pages, and the closing tag
// of such an anchor, keeping the anchor's text. The stack pairs each "</a>" with the innermost
// open anchor. A self-closing "<a .../>" opens nothing, and a stray closer is kept. `removed`
// counts start tags only.
Text without_outside_links(std::string_view description, const std::vector<Text>& item_hosts,
                           int& removed) {
    std::vector<Range> ranges;
    std::vector<bool> open_anchors;  // per open anchor: whether it goes
    const std::size_t n = description.size();
    std::size_t k = 0;
    while ((k = description.find('<', k)) != std::string_view::npos) {
        const std::size_t end = text_units_detail::markup_end(description, k);
        // `markup_end` returning its own start means this "<" opens no tag, so the scan moves one
        // byte on.
        if (end == k) {
            ++k;
            continue;
        }
        bool closing = false;
        const Text name = to_lower_ascii(tag_name(description, k, end, closing));
        if (!closing && (name == "script" || name == "style")) {
            // Their content is no markup: a "<a" in a script is none.
            const Text close_tag = "</" + name;
            std::size_t close = end;
            while ((close = description.find('<', close)) != std::string_view::npos &&
                   !starts_with_ci(description, close, close_tag)) {
                ++close;
            }
            k = close == std::string_view::npos ? n : close;
            continue;
        }
        if (name == "a" && closing) {
            if (!open_anchors.empty()) {
                if (open_anchors.back()) ranges.push_back({k, end});
                open_anchors.pop_back();
            }
        } else if (name == "a" || name == "area") {
            const std::optional<Text> href =
                attribute_value(description.substr(k, end - k), "href");
            const bool goes = href && leaves_item_pages(*href, item_hosts);
            if (goes) {
                ranges.push_back({k, end});
                ++removed;
            }
            if (name == "a" && description[end - 2] != '/') open_anchors.push_back(goes);
        }
        k = end;
    }
    return without_ranges(description, ranges);
}

// Each contact is cut from the first byte of its first character to the end of its last,
// separators inside it included. The scan resumes after the match, so matches never overlap and
// the ranges stay ascending.
Text without_contacts(std::string_view text, TextForm form, int& removed) {
    std::vector<Range> ranges;
    for_each_text_run(text, form, [&](const std::vector<Char>& run) {
        const ContactScanner scanner(run);
        std::size_t i = 0;
        while (i < run.size()) {
            if (const auto end = scanner.match(i)) {
                ranges.push_back({run[i].begin, run[*end - 1].end});
                ++removed;
                i = *end;
            } else {
                ++i;
            }
        }
    });
    return without_ranges(text, ranges);
}

// Builds a one-word matcher for the trimmed name and cuts every occurrence; an empty name leaves
// the text as it is.
Text without_shop_name(std::string_view text, std::string_view shop_name, TextForm form,
                       int& removed) {
    const Text name = trim_spaces(shop_name);
    if (name.empty()) return Text(text);
    const WordMatcher matcher({name}, {ALL_RULE_FIELDS});
    std::vector<Range> ranges;
    for (const WordHit& hit : matcher.find(text, form, ALL_RULE_FIELDS)) {
        ranges.push_back({hit.begin, hit.end});
        ++removed;
    }
    return without_ranges(text, ranges);
}

// Tries the unquoted-key form first, then the quoted JSON key.
Text shop_name_of(std::string_view item_source) {
    Text name = text_between(item_source, "shopName:\"", "\"");
    if (name.empty()) name = text_between(item_source, "shopName\":\"", "\"");
    return trim_spaces(name);
}

TextRuleOutcome apply_description_rules(ItemRecord& record, const CopyRules& rules,
                                        const std::vector<Text>& item_hosts,
                                        std::string_view shop_name) {
    // Nothing is done unless the rules are active and change texts. Each field is worked on a
    // copy, in this order: links (desktop description only), contacts, shop name, then word rules.
    // The word rules therefore see the text after the removals. Removal counts go into the field's
    // hit slot. A skip rule returns before any field is written, leaving the record as it was.
    TextRuleOutcome outcome;
    if (!rules.active || !rules.changes_texts()) return outcome;
    struct FieldText {
        std::uint32_t field;
        Text* text;
    };
    const FieldText fields[] = {
        {FIELD_DESCRIPTION, &record.description},
        {FIELD_MOBILE_DESCRIPTION, &record.wireless_description},
        {FIELD_SELLING_POINT, &record.subtitle},
    };
    Text changed[3];
    for (std::size_t f = 0; f < 3; ++f) {
        const std::uint32_t field = fields[f].field;
        const TextForm form = text_form_of(field);
        int& hits = outcome.hits[static_cast<std::size_t>(bit_number(field))];
        Text t = *fields[f].text;
        if (rules.remove_description_links && field == FIELD_DESCRIPTION)
            t = without_outside_links(t, item_hosts, hits);
        if (rules.remove_description_contacts) t = without_contacts(t, form, hits);
        if (rules.remove_shop_name) t = without_shop_name(t, shop_name, form, hits);
        t = apply_word_rules(t, field, rules, outcome);
        if (!outcome.skip_rule.empty()) return outcome;
        changed[f] = std::move(t);
    }
    for (std::size_t f = 0; f < 3; ++f) *fields[f].text = std::move(changed[f]);
    // Removals and replacements can leave spaces at the ends of the subtitle.
    record.subtitle = trim_spaces(record.subtitle);
    return outcome;
}

namespace {
// The start of the character that holds byte `at`.
std::size_t character_start(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && is_trail_byte(text, at)) --at;
    // Backs up over trail bytes to the first byte of the character; 0 and the end of the text are
    // returned as they are.
    return at;
}
}  // namespace

// Finds the common prefix, moved back to a character start, and the common suffix, held to not
// overlap the prefix in either text. The suffix then shrinks until it starts on a whole character
// in both. Each excerpt spans `context` bytes around the change, with "..." where it is cut. For
// "abcdef" and "abXdef" with context 1: prefix 2, suffix 3, excerpts "...bcd..." and "...bXd...".
std::pair<Text, Text> change_excerpt(std::string_view before, std::string_view after,
                                     std::size_t context) {
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    prefix = character_start(before, prefix);
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    // The common end starts on a whole character of both texts.
    while (suffix > 0 && (is_trail_byte(before, before.size() - suffix) ||
                          is_trail_byte(after, after.size() - suffix))) {
        --suffix;
    }
    const std::size_t from = character_start(before, prefix > context ? prefix - context : 0);
    auto part = [&](std::string_view text) {
        const std::size_t changed_end = text.size() - suffix;
        std::size_t to = std::min(text.size(), changed_end + context);
        if (to < text.size()) to = character_start(text, to);
        return Text(from > 0 ? "..." : "") + Text(text.substr(from, to - from)) +
               Text(to < text.size() ? "..." : "");
    };
    return {part(before), part(after)};
}

// Works on a copy of each record, so the records passed in stay as they are. Description rules get
// an empty shop name, so shop-name removal changes nothing here. A skipped item is listed with its
// id and rule and adds no field changes. Every changed field counts in `items_touched`, but only
// the first `changes_shown` excerpts are kept per field.
TextRulesPreview preview_text_rules(const std::vector<ItemRecord>& records, const CopyRules& rules,
                                    const std::vector<Text>& item_hosts,
                                    std::size_t changes_shown) {
    TextRulesPreview preview;
    const std::pair<std::uint32_t, Text ItemRecord::*> fields[] = {
        {FIELD_TITLE, &ItemRecord::title},
        {FIELD_DESCRIPTION, &ItemRecord::description},
        {FIELD_MOBILE_DESCRIPTION, &ItemRecord::wireless_description},
        {FIELD_SELLING_POINT, &ItemRecord::subtitle},
        {FIELD_SKU_ALIAS, &ItemRecord::property_aliases},
        {FIELD_PROPERTY_ALIAS, &ItemRecord::input_values},
    };
    for (const ItemRecord& original : records) {
        ++preview.items;
        ItemRecord record = original;
        int hits = 0;
        Text skip = apply_copy_rules(record, rules, hits);
        if (skip.empty()) {
            skip = apply_description_rules(record, rules, item_hosts, "").skip_rule;
        }
        if (!skip.empty()) {
            preview.skipped.emplace_back(original.item_id, skip);
            continue;
        }
        TextRuleOutcome outcome;
        record.property_aliases =
            apply_word_rules_to_aliases(record.property_aliases, rules, outcome);
        record.input_values =
            apply_word_rules(record.input_values, FIELD_PROPERTY_ALIAS, rules, outcome);
        for (const auto& [field, member] : fields) {
            const Text& before = original.*member;
            const Text& after = record.*member;
            if (before == after) continue;
            FieldPreview& shown = preview.fields[static_cast<std::size_t>(bit_number(field))];
            ++shown.items_touched;
            if (shown.changes.size() < changes_shown)
                shown.changes.push_back(change_excerpt(before, after));
        }
    }
    return preview;
}

}  // namespace shelf
