/*
 * Turns the texts of the settings file's rules section into validated CopyRules, and reads and
 * writes those texts. COPY_RULE_KEYS ties each key to a CopyRulesText member; copy_rules_text_of
 * and write_copy_rules_text walk it, and parse_copy_rules checks the keys in a fixed order,
 * stopping at the first problem with a message and a RuleProblem. Prices are held as integers
 * through parse_decimal (cents, or four-place factors) and shown back with cents_text. Word lists
 * come inline, from word files or from the ad-word list, and the accepted word rules end in one
 * merged WordRuleIndex.
 */
#include "config/copy_rules.h"

#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

#include "config/platform_paths.h"
#include "config/settings_section.h"
#include "text/file_io.h"
#include "text/ini_profile.h"
#include "text/settings_encoding.h"

namespace shelf {

// Maps each key of the rules section to its CopyRulesText member. Reading, writing, the activity
// check in parse_copy_rules and every lookup of a key by its member walk this table, so a key
// added to CopyRulesText is read, written and checked only once it is listed here.
const CopyRuleKey COPY_RULE_KEYS[COPY_RULE_KEY_COUNT] = {
    {"price_factor", &CopyRulesText::price_factor},
    {"price_add", &CopyRulesText::price_add},
    {"price_round", &CopyRulesText::price_round},
    {"price_min", &CopyRulesText::price_min},
    {"price_max", &CopyRulesText::price_max},
    {"title_prefix", &CopyRulesText::title_prefix},
    {"title_suffix", &CopyRulesText::title_suffix},
    {"title_replace", &CopyRulesText::title_replace},
    {"title_remove", &CopyRulesText::title_remove},
    {"title_limit", &CopyRulesText::title_limit},
    {"skip_words", &CopyRulesText::skip_words},
    {"quantity_set", &CopyRulesText::quantity_set},
    {"word_rules", &CopyRulesText::word_rules},
    {"ad_words", &CopyRulesText::ad_words},
    {"desc_links", &CopyRulesText::desc_links},
    {"desc_contacts", &CopyRulesText::desc_contacts},
    {"desc_shop_name", &CopyRulesText::desc_shop_name},
    {"price_bands", &CopyRulesText::price_bands},
};

namespace {

struct FieldName {
    std::string_view name;
    std::uint32_t bit;
};
// Names accepted in the fields part of a word rule, matched after lower-casing; rule_field_name
// looks them up the other way, from bit to name.
constexpr FieldName FIELD_NAMES[] = {
    {"title", FIELD_TITLE},
    {"desc", FIELD_DESCRIPTION},
    {"mobile_desc", FIELD_MOBILE_DESCRIPTION},
    {"selling_point", FIELD_SELLING_POINT},
    {"sku_alias", FIELD_SKU_ALIAS},
    {"prop_alias", FIELD_PROPERTY_ALIAS},
};

// A word file is a short list: anything larger is a wrong name, not a list.
constexpr std::uintmax_t MAX_WORD_FILE_BYTES = 1024 * 1024;

// Gives nullopt when the path is not a regular file, is over MAX_WORD_FILE_BYTES, or cannot be
// sized or read. A failed file_size reports the largest uintmax_t, which also fails the size test.
std::optional<std::vector<Text>> read_word_file(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > MAX_WORD_FILE_BYTES || error) {
        return std::nullopt;
    }
    const std::optional<SettingsText> text = read_settings_file(file);
    if (!text) return std::nullopt;
    return words_of_file_text(text->text);
}

}  // namespace

// Gives an empty view for a bit not in FIELD_NAMES, including a mask with more than one bit set.
std::string_view rule_field_name(std::uint32_t field) {
    for (const FieldName& f : FIELD_NAMES) {
        if (f.bit == field) return f.name;
    }
    return {};
}

// Splits on line feeds after dropping every carriage return, so CRLF and LF files read alike. Each
// line is trimmed, a leading UTF-8 byte-order mark is dropped from any line that has one, and
// blank lines and lines starting with '#' are left out. Example: "\xEF\xBB\xBF spam\r\n#
// note\r\n\r\nscam" gives "spam" and "scam".
std::vector<Text> words_of_file_text(std::string_view text) {
    std::vector<Text> words;
    for (const Text& line : split_text(replace_all(text, "\r", ""), "\n")) {
        Text word = trim_spaces(line);
        if (!word.empty() && word.front() == '\xEF') {  // a UTF-8 mark left on the first line
            if (word.starts_with("\xEF\xBB\xBF")) word = trim_spaces(word.substr(3));
        }
        if (word.empty() || word.front() == '#') continue;
        words.push_back(std::move(word));
    }
    return words;
}

// Looks for share/shelfmirror/<AD_WORDS_FILE_NAME> one and then two folders above the executable's
// folder, and returns the first that is a regular file. When neither exists it still returns the
// one-level-up path, so the later read fails and parse_copy_rules reports that path with
// MESSAGE_RULE_AD_LIST.
std::filesystem::path shipped_ad_words_file() {
    const std::filesystem::path program = SystemPlatformPaths().executable_folder();
    const std::filesystem::path relative =
        std::filesystem::path("share") / "shelfmirror" / std::string(AD_WORDS_FILE_NAME);
    // Installed: bin/../share; in the build tree the programs sit one or two folders below
    // the top, where the build puts its copy.
    for (const std::filesystem::path& up : {program / "..", program / ".." / ".."}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(up / relative, error)) {
            return (up / relative).lexically_normal();
        }
    }
    return (program / ".." / relative).lexically_normal();
}

// Order of preference: AD_WORDS_FILE_NAME inside files.folder when that is a regular file, then
// files.ad_words_file when set, then the shipped list. An error from is_regular_file counts as
// absent.
std::filesystem::path ad_words_file_of(const RuleWordFiles& files) {
    if (!files.folder.empty()) {
        const std::filesystem::path own = files.folder / std::string(AD_WORDS_FILE_NAME);
        std::error_code error;
        if (std::filesystem::is_regular_file(own, error)) return own;
    }
    return files.ad_words_file.empty() ? shipped_ad_words_file() : files.ad_words_file;
}

namespace {

// Caps the significant whole digits parse_decimal accepts. With the four decimals used for
// factors, the scaled value stays below 10^16, well inside int64.
constexpr int MAX_WHOLE_DIGITS = 12;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A title text as the record holds it: the package's title field doubles its quotes.
Text record_form(std::string_view typed) { return replace_all(typed, "\"", "\"\""); }

// Splits a '|' list, trims each piece, drops empty ones and stores each in record form; used for
// title_remove and skip_words. Example: ` a | |b"c ` gives "a" and `b""c`.
std::vector<Text> words_of(std::string_view list) {
    std::vector<Text> words;
    for (const Text& piece : split_text(list, "|")) {
        Text word = trim_spaces(piece);
        if (!word.empty()) words.push_back(record_form(word));
    }
    return words;
}

// Accepts digits only after trimming: no sign, point or comma, and no more than max_digits
// characters. So 5 digits cap the value at 99999 and 9 at 999999999; empty text gives nullopt.
std::optional<std::int64_t> parse_count(std::string_view text, int max_digits) {
    const Text trimmed = trim_spaces(text);
    if (trimmed.empty() || trimmed.size() > static_cast<std::size_t>(max_digits)) return {};
    std::int64_t value = 0;
    for (char c : trimmed) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A comma in a number: what the user most likely meant, as the first of "1,5" → "1.5" and
// "1,299.00" → "1299.00" that `valid` takes, else `example`.
Text comma_fix(std::string_view typed, const std::function<bool(const Text&)>& valid,
               std::string_view example) {
    // Example: for price_factor "1,5", the candidate "1.5" parses and is offered. For price_min
    // "1,299.00", "1.299.00" fails at its second point, so "1299.00" is offered. When neither
    // candidate parses, the key's example value is offered instead.
    const Text t = trim_spaces(typed);
    const Text as_point = replace_all(t, ",", ".");
    const Text without = replace_all(t, ",", "");
    for (const Text& candidate : {as_point, without}) {
        if (valid(candidate)) return candidate;
    }
    return Text(example);
}

}  // namespace

// Builds MESSAGE_RULE_START, then key=value as typed, then the message and the suggestion, in that
// order with no separators added.
Text rule_value_error(std::string_view message, std::string_view key, std::string_view value,
                      std::string_view suggestion) {
    return Text(MESSAGE_RULE_START) + Text(key) + "=" + Text(value) + Text(message) +
           Text(suggestion);
}

// Returns the number scaled by 10^decimals as an integer, e.g. "12.5" with 2 decimals gives 1250
// and "0.0125" with 4 gives 125. A sign is optional ('-' only with allow_negative), a comma is
// taken only between digits of the whole part ("1,299" reads as 1299), and more fraction digits
// than `decimals` fail. "5." and ".5" are accepted, while ".", "-" and "" give nullopt.
std::optional<std::int64_t> parse_decimal(std::string_view text, int decimals,
                                          bool allow_negative) {
    const Text t = trim_spaces(text);
    std::size_t k = 0;
    bool negative = false;
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) {
        negative = t[k] == '-';
        if (negative && !allow_negative) return std::nullopt;
        ++k;
    }
    std::int64_t whole = 0;
    int whole_digits = 0;  // significant ones: leading zeros do not count
    bool any_digit = false;
    for (; k < t.size() && t[k] != '.'; ++k) {
        if (t[k] == ',') {
            // Only between digits, as a thousands separator.
            if (!any_digit || k + 1 >= t.size() || !is_digit(t[k + 1])) return std::nullopt;
            continue;
        }
        if (!is_digit(t[k])) return std::nullopt;
        any_digit = true;
        // Leading zeros are skipped but still mark a digit as seen, so "0" alone is valid and
        // "00012" counts as two significant digits.
        if (whole == 0 && t[k] == '0') continue;
        if (++whole_digits > MAX_WHOLE_DIGITS) return std::nullopt;
        whole = whole * 10 + (t[k] - '0');
    }
    std::int64_t fraction = 0;
    int fraction_digits = 0;
    // Only a point can stop the loop above without returning, so reaching here with k inside the
    // text means t[k] is the point, which ++k skips.
    if (k < t.size()) {  // the point
        for (++k; k < t.size(); ++k) {
            if (!is_digit(t[k]) || ++fraction_digits > decimals) return std::nullopt;
            any_digit = true;
            fraction = fraction * 10 + (t[k] - '0');
        }
    }
    if (!any_digit) return std::nullopt;
    std::int64_t scale = 1;
    for (int d = 0; d < decimals; ++d) scale *= 10;
    // Pads the fraction to `decimals` places: "1.5" with 4 decimals has fraction 5 after one
    // digit, padded to 5000, giving 15000.
    for (int d = fraction_digits; d < decimals; ++d) fraction *= 10;
    const std::int64_t value = whole * scale + fraction;
    return negative ? -value : value;
}

// Formats cents as yuan with two decimals: -5 gives "-0.05" and 129900 gives "1299.00". The
// magnitude is taken in unsigned arithmetic, so negating the most negative int64 does not
// overflow.
Text cents_text(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const std::uint64_t fraction = magnitude % 100;
    return Text(negative ? "-" : "") + std::to_string(magnitude / 100) + "." +
           (fraction < 10 ? "0" : "") + std::to_string(fraction);
}

namespace {

// "keep" or "remove" (empty: keep); nullopt for anything else.
std::optional<bool> remove_of(std::string_view typed) {
    // Case and surrounding spaces are ignored, and an empty value means keep.
    const Text value = to_lower_ascii(trim_spaces(typed));
    if (value.empty() || value == "keep") return false;
    if (value == "remove") return true;
    return std::nullopt;
}

// Reads a comma list of FIELD_NAMES names or "all" into a bit mask. An unknown name fails the
// whole list, and a list with no names at all gives nullopt rather than an empty mask.
std::optional<std::uint32_t> fields_of(std::string_view typed) {
    std::uint32_t fields = 0;
    for (const Text& piece : split_text(typed, ",")) {
        const Text name = to_lower_ascii(trim_spaces(piece));
        if (name.empty()) continue;
        if (name == "all") {
            fields |= ALL_RULE_FIELDS;
            continue;
        }
        std::uint32_t bit = 0;
        for (const FieldName& f : FIELD_NAMES) {
            if (f.name == name) bit = f.bit;
        }
        if (bit == 0) return std::nullopt;
        fields |= bit;
    }
    return fields == 0 ? std::nullopt : std::optional<std::uint32_t>(fields);
}

// One band's change: "*F", "+A", "-A" or "*F+A" / "*F-A".
bool parse_band_change(std::string_view typed, PriceBand& band) {
    // Spaces are removed everywhere first, so "* 1.2 + 5" reads as "*1.2+5": factor 12000 (four
    // decimals) and add_cents 500. A sign found from the second character on ends the factor, and
    // any remainder must be a signed amount within MAX_ADD_CENTS. A part the change does not name
    // is left as the band had it.
    Text change = remove_spaces(typed);
    if (change.empty()) return false;
    if (change.front() == '*') {
        std::size_t sign = change.find_first_of("+-", 1);
        const auto factor =
            parse_decimal(change.substr(1, sign == Text::npos ? Text::npos : sign - 1), 4);
        if (!factor || *factor <= 0 || *factor > MAX_FACTOR) return false;
        band.factor = *factor;
        if (sign == Text::npos) return true;
        change = change.substr(sign);
    }
    if (change.front() != '+' && change.front() != '-') return false;
    const auto add = parse_decimal(change, 2, true);
    if (!add || *add > MAX_ADD_CENTS || *add < -MAX_ADD_CENTS) return false;
    band.add_cents = *add;
    return true;
}

}  // namespace

// Checks the keys in a fixed order and returns at the first problem. result.error holds the text
// to show, and result.problem names the key and value with either a suggestion or a bound. A
// returned result also holds whatever rules were set up before that point.
CopyRulesParse parse_copy_rules(const CopyRulesText& text, const RuleWordFiles& files) {
    CopyRulesParse result;
    CopyRules& rules = result.rules;
    // Joins the message and the value without the key, unlike refuse and too_large, which go
    // through rule_value_error.
    auto fail = [&](std::string_view key, std::string_view message, std::string_view value) {
        result.error = Text(message) + Text(value);
        result.problem = {RuleProblem::malformed, key, Text(value), {}};
        return result;
    };
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        // Any key that is non-empty and not at its default switch value marks the rules active.
        // When none does, the default rules come back with no error and nothing else is checked,
        // so an empty or absent rules section costs nothing.
        const Text value = to_lower_ascii(trim_spaces(text.*key.field));
        // A switch at its default changes nothing, so it sets no rule either.
        const bool at_default = (key.key == "ad_words" && value == "off") ||
                                (key.key.starts_with("desc_") && value == "keep");
        if (!value.empty() && !at_default) rules.active = true;
    }
    if (!rules.active) return result;

    // Numbers: a comma is refused before anything else, with the value the user most likely
    // meant; it was once read as a thousands separator, which made "1,5" fifteen.
    using Parser = std::function<std::optional<std::int64_t>(const Text&)>;
    // These parsers apply the same ranges as the checks further down, so comma_fix only proposes a
    // value those checks would accept.
    const auto factor_of = [](const Text& t) -> std::optional<std::int64_t> {
        const auto v = parse_decimal(t, 4);
        return v && *v > 0 && *v <= MAX_FACTOR ? v : std::nullopt;
    };
    const auto add_of = [](const Text& t) -> std::optional<std::int64_t> {
        const auto v = parse_decimal(t, 2, true);
        return v && *v >= -MAX_ADD_CENTS && *v <= MAX_ADD_CENTS ? v : std::nullopt;
    };
    const auto bound_of = [](const Text& t) { return parse_decimal(t, 2); };
    const auto limit_of = [](const Text& t) { return parse_count(t, 5); };
    const auto quantity_of = [](const Text& t) { return parse_count(t, 9); };
    struct NumberKey {
        Text CopyRulesText::*field;
        Parser parse;
        std::string_view example;
    };
    const NumberKey numbers[] = {
        {&CopyRulesText::price_factor, factor_of, "1.5"},
        {&CopyRulesText::price_add, add_of, "2"},
        {&CopyRulesText::price_min, bound_of, "10"},
        {&CopyRulesText::price_max, bound_of, "1000"},
        {&CopyRulesText::title_limit, limit_of, "60"},
        {&CopyRulesText::quantity_set, quantity_of, "5"},
    };
    // Only these six numeric keys are scanned for commas, before any other check, and the first
    // one holding a comma stops parsing with a comma problem. Example: with price_factor "1,5" and
    // price_add "2,0" both set, only price_factor is reported, with the suggestion "1.5".
    for (const NumberKey& number : numbers) {
        const Text& value = text.*number.field;
        if (value.find(',') == Text::npos) continue;
        std::string_view key;
        // The key name is found by matching the member pointer against COPY_RULE_KEYS, so the
        // message uses the same name as the settings file.
        for (const CopyRuleKey& k : COPY_RULE_KEYS) {
            if (k.field == number.field) key = k.key;
        }
        const Text fix = comma_fix(
            value, [&](const Text& t) { return number.parse(t).has_value(); }, number.example);
        result.problem = {RuleProblem::comma, key, value, fix};
        result.error = rule_value_error(MESSAGE_RULE_COMMA, key, value, fix);
        return result;
    }
    // Records the bound in the problem but passes no suggestion into the message.
    auto too_large = [&](std::string_view key, const Text& value, std::string_view message,
                         std::string_view bound) {
        result.problem = {RuleProblem::too_large, key, value, Text(bound)};
        result.error = rule_value_error(message, key, value, "");
        return result;
    };

    // The factor has four decimals, so "1.5" is stored as 15000. Zero, negative or unparsable text
    // fails as malformed, and a value above MAX_FACTOR is reported as too large with bound "100".
    if (!trim_spaces(text.price_factor).empty()) {
        const auto factor = parse_decimal(text.price_factor, 4);
        if (!factor || *factor <= 0)
            return fail("price_factor", MESSAGE_RULE_FACTOR, text.price_factor);
        if (*factor > MAX_FACTOR)
            return too_large("price_factor", text.price_factor, MESSAGE_RULE_FACTOR_RANGE, "100");
        rules.factor = *factor;
    }
    if (!trim_spaces(text.price_add).empty()) {
        // price_add is in cents and may be negative; the reported bound follows the sign of the
        // parsed value.
        const auto add = parse_decimal(text.price_add, 2, true);
        if (!add) return fail("price_add", MESSAGE_RULE_ADD, text.price_add);
        if (*add > MAX_ADD_CENTS || *add < -MAX_ADD_CENTS)
            return too_large("price_add", text.price_add, MESSAGE_RULE_ADD_RANGE,
                             *add > 0 ? "100000" : "-100000");
        rules.add_cents = *add;
    }
    // Compared case-insensitively; "none" and empty leave rounding at its default.
    const Text round = to_lower_ascii(trim_spaces(text.price_round));
    if (round == "1") {
        rules.rounding = PriceRounding::whole_yuan;
    } else if (round == "x.90") {
        rules.rounding = PriceRounding::ends_90;
    } else if (round == "x.99") {
        rules.rounding = PriceRounding::ends_99;
    } else if (!round.empty() && round != "none") {
        return fail("price_round", MESSAGE_RULE_ROUND, text.price_round);
    }
    if (!trim_spaces(text.price_min).empty()) {
        rules.min_cents = parse_decimal(text.price_min, 2);
        if (!rules.min_cents) return fail("price_min", MESSAGE_RULE_MIN, text.price_min);
    }
    if (!trim_spaces(text.price_max).empty()) {
        rules.max_cents = parse_decimal(text.price_max, 2);
        if (!rules.max_cents) return fail("price_max", MESSAGE_RULE_MAX, text.price_max);
    }
    // Both bounds are in cents, and equal bounds pass. A minimum above the maximum is blamed on
    // price_min, with an empty value.
    if (rules.min_cents && rules.max_cents && *rules.min_cents > *rules.max_cents)
        return fail("price_min", MESSAGE_RULE_BOUNDS, "");

    rules.title_prefix = record_form(text.title_prefix);
    rules.title_suffix = record_form(text.title_suffix);
    // Each '|' piece must be "old=>new", and find_text's result is used as a one-based position.
    // For "a=>b", arrow is 2 and at is 1, so the old text is "a" and the new text "b". A result of
    // 1 or less, as for a piece starting with "=>", is refused, while an empty new text is
    // allowed.
    for (const Text& piece : split_text(text.title_replace, "|")) {
        const Text pair = trim_spaces(piece);
        if (pair.empty()) continue;
        const int arrow = find_text(pair, "=>");
        if (arrow <= 1) return fail("title_replace", MESSAGE_RULE_REPLACE, pair);
        const std::size_t at = static_cast<std::size_t>(arrow - 1);
        rules.title_replace.push_back(
            {record_form(pair.substr(0, at)), record_form(pair.substr(at + 2))});
    }
    rules.title_remove = words_of(text.title_remove);
    if (!trim_spaces(text.title_limit).empty()) {
        const auto limit = parse_count(text.title_limit, 5);
        if (!limit) return fail("title_limit", MESSAGE_RULE_LIMIT, text.title_limit);
        rules.title_limit = static_cast<std::size_t>(*limit);
    }
    rules.skip_words = words_of(text.skip_words);
    if (!trim_spaces(text.quantity_set).empty()) {
        rules.quantity_set = parse_count(text.quantity_set, 9);
        if (!rules.quantity_set)
            return fail("quantity_set", MESSAGE_RULE_QUANTITY, text.quantity_set);
    }

    auto refuse = [&](std::string_view key, const Text& value, std::string_view message,
                      std::string_view detail) {
        result.problem = {RuleProblem::malformed, key, value, {}};
        result.error = rule_value_error(message, key, value, detail);
        return result;
    };
    // Each ';' piece is "words:fields:action", with one-based colon positions. "x|y:title:remove"
    // has first 4 and second 10, giving words "x|y", fields "title" and action "remove". When the
    // second colon is not found, a field is unknown, the action is none of remove, skip or
    // replace=, or no word remains, the piece is refused with the whole piece in the message.
    for (const Text& piece : split_text(text.word_rules, ";")) {
        const Text rule_text = trim_spaces(piece);
        if (rule_text.empty()) continue;
        const int first = find_text(rule_text, ":");
        const int second = first > 0 ? find_text(rule_text, ":", first + 1) : -1;
        if (second < 0) return refuse("word_rules", text.word_rules, MESSAGE_RULE_WORDS, rule_text);
        const Text words_text =
            trim_spaces(rule_text.substr(0, static_cast<std::size_t>(first - 1)));
        const std::optional<std::uint32_t> fields = fields_of(rule_text.substr(
            static_cast<std::size_t>(first), static_cast<std::size_t>(second - first - 1)));
        const Text action = trim_spaces(rule_text.substr(static_cast<std::size_t>(second)));
        WordRule rule;
        rule.key = "word_rules";
        if (!fields) return refuse("word_rules", text.word_rules, MESSAGE_RULE_WORDS, rule_text);
        rule.fields = *fields;
        const Text action_name = to_lower_ascii(action);
        if (action_name == "remove") {
            rule.action = WordAction::remove;
        } else if (action_name == "skip") {
            rule.action = WordAction::skip;
        } else if (action_name.starts_with("replace=")) {
            rule.action = WordAction::replace;
            rule.replacement = action.substr(8);
        } else {
            return refuse("word_rules", text.word_rules, MESSAGE_RULE_WORDS, rule_text);
        }
        // "@file" loads the words from a file, one per line as words_of_file_text reads them; a
        // relative path is taken against files.folder when that is set.
        if (!words_text.empty() && words_text.front() == '@') {
            std::filesystem::path file = path_from_text(trim_spaces(words_text.substr(1)));
            if (file.is_relative() && !files.folder.empty()) file = files.folder / file;
            const auto words = read_word_file(file);
            if (!words) {
                return refuse("word_rules", text.word_rules, MESSAGE_RULE_WORD_FILE,
                              text_from_path(file));
            }
            rule.words = *words;
        } else {
            for (const Text& word : split_text(words_text, "|")) {
                if (!trim_spaces(word).empty()) rule.words.push_back(trim_spaces(word));
            }
        }
        if (rule.words.empty())
            return refuse("word_rules", text.word_rules, MESSAGE_RULE_WORDS, rule_text);
        rules.word_rules.push_back(std::move(rule));
    }

    // "remove" or "skip" appends one more word rule built from the ad list, after all word_rules
    // entries; that list must be readable and hold at least one word. "off" and empty add nothing,
    // and anything else is refused.
    const Text ad = to_lower_ascii(trim_spaces(text.ad_words));
    if (ad == "remove" || ad == "skip") {
        rules.ad_words = ad == "remove" ? AdWords::remove : AdWords::skip;
        const std::filesystem::path list = ad_words_file_of(files);
        const auto words = read_word_file(list);
        if (!words || words->empty())
            return refuse("ad_words", text.ad_words, MESSAGE_RULE_AD_LIST, text_from_path(list));
        WordRule rule;
        rule.key = "ad_words";
        rule.words = *words;
        rule.action = rules.ad_words == AdWords::remove ? WordAction::remove : WordAction::skip;
        rules.word_rules.push_back(std::move(rule));
    } else if (!ad.empty() && ad != "off") {
        return refuse("ad_words", text.ad_words, MESSAGE_RULE_AD_WORDS, "");
    }

    // Each switch reads its raw text through COPY_RULE_KEYS. remove_of accepts keep, remove or
    // empty in any case, and anything else is refused under that key.
    const std::pair<std::string_view, bool CopyRules::*> switches[] = {
        {"desc_links", &CopyRules::remove_description_links},
        {"desc_contacts", &CopyRules::remove_description_contacts},
        {"desc_shop_name", &CopyRules::remove_shop_name},
    };
    for (const auto& [key, field] : switches) {
        Text value;
        for (const CopyRuleKey& k : COPY_RULE_KEYS) {
            if (k.key == key) value = text.*k.field;
        }
        const std::optional<bool> remove = remove_of(value);
        if (!remove) return refuse(key, value, MESSAGE_RULE_KEEP_REMOVE, "");
        rules.*field = *remove;
    }

    // Each ';' piece is "from-to:change", or "from-:change" for an open top, in yuan with up to
    // two decimals. Example: "0-100:*1.2" has colon 6 and dash 2 (one-based), giving from "0", to
    // "100" and change "*1.2". A start that does not parse, a top not above the start, or a bad
    // change refuses the piece.
    for (const Text& piece : split_text(text.price_bands, ";")) {
        const Text band_text = trim_spaces(piece);
        if (band_text.empty()) continue;
        const int colon = find_text(band_text, ":");
        const int dash =
            colon > 0 ? find_text(band_text.substr(0, static_cast<std::size_t>(colon - 1)), "-")
                      : -1;
        PriceBand band;
        bool ok = dash > 1;
        if (ok) {
            const auto from =
                parse_decimal(band_text.substr(0, static_cast<std::size_t>(dash - 1)), 2);
            const Text to_text = trim_spaces(band_text.substr(
                static_cast<std::size_t>(dash), static_cast<std::size_t>(colon - dash - 1)));
            const auto to = to_text.empty() ? std::nullopt : parse_decimal(to_text, 2);
            ok = from.has_value() && (to_text.empty() || (to && *to > *from)) &&
                 parse_band_change(band_text.substr(static_cast<std::size_t>(colon)), band);
            if (ok) {
                band.from_cents = *from;
                band.to_cents = to;
            }
        }
        if (!ok) return refuse("price_bands", text.price_bands, MESSAGE_RULE_BANDS, band_text);
        rules.price_bands.push_back(band);
    }
    // Bands replace price_factor and price_add, so setting either alongside bands is refused.
    // After a stable sort by start, the bands must cover prices from 0 up with no hole: each
    // starts where the one before ended, and only the last is open. "0-100:*1.2;100-:+5" passes,
    // "0-100:*1.2;150-:+5" is a gap shown as "100.00-150.00", and "0-:*2;100-200:+1" is an
    // overlap.
    if (!rules.price_bands.empty()) {
        if (!trim_spaces(text.price_factor).empty() || !trim_spaces(text.price_add).empty())
            return refuse("price_bands", text.price_bands, MESSAGE_RULE_BANDS_WITH_PRICE, "");
        std::stable_sort(
            rules.price_bands.begin(), rules.price_bands.end(),
            [](const PriceBand& a, const PriceBand& b) { return a.from_cents < b.from_cents; });
        std::int64_t reached = 0;
        for (std::size_t k = 0; k < rules.price_bands.size(); ++k) {
            const PriceBand& band = rules.price_bands[k];
            const Text shown = cents_text(band.from_cents) + "-" +
                               (band.to_cents ? cents_text(*band.to_cents) : Text());
            if (band.from_cents < reached || (k > 0 && !rules.price_bands[k - 1].to_cents))
                return refuse("price_bands", text.price_bands, MESSAGE_RULE_BANDS_OVERLAP, shown);
            if (band.from_cents > reached)
                return refuse("price_bands", text.price_bands, MESSAGE_RULE_BANDS_GAP,
                              cents_text(reached) + "-" + cents_text(band.from_cents));
            if (band.to_cents) reached = *band.to_cents;
        }
        // A last band with a top leaves the prices above it uncovered, reported as a gap from that
        // top with no end, e.g. "100.00-".
        if (rules.price_bands.back().to_cents)
            return refuse("price_bands", text.price_bands, MESSAGE_RULE_BANDS_GAP,
                          cents_text(reached) + "-");
    }

    // Word bytes are summed over every rule, ad list included. When the total is over
    // MAX_RULE_WORD_BYTES, the error goes to word_rules if any user word rule exists, since those
    // come first, else to ad_words.
    std::size_t word_bytes = 0;
    for (const WordRule& rule : rules.word_rules) {
        for (const Text& word : rule.words) word_bytes += word.size();
    }
    if (word_bytes > MAX_RULE_WORD_BYTES) {
        const bool own = rules.word_rules.front().key == "word_rules";
        return own ? refuse("word_rules", text.word_rules, MESSAGE_RULE_WORDS_TOO_MANY, "")
                   : refuse("ad_words", text.ad_words, MESSAGE_RULE_WORDS_TOO_MANY, "");
    }
    // Built only after every check passes, so a refused result carries no index.
    rules.word_index = index_of_word_rules(rules.word_rules);
    return result;
}

// Merges the words of all rules into one list without duplicates. For each word and each field
// bit, it keeps the first rule, by position in word_rules, that names that word for that field,
// and masks hold every field any rule applies to the word. With rule 0 naming "spam" for title and
// rule 1 naming "spam" for title and desc, "spam" appears once, with rule 0 in the title slot and
// rule 1 in the desc slot.
WordRuleIndex index_of_word_rules(const std::vector<WordRule>& word_rules) {
    WordRuleIndex index;
    if (word_rules.empty()) return index;
    std::vector<Text> words;
    std::vector<std::uint32_t> masks;
    std::map<Text, std::size_t> position;
    for (std::size_t r = 0; r < word_rules.size(); ++r) {
        const WordRule& rule = word_rules[r];
        for (const Text& word : rule.words) {
            auto [at, added] = position.emplace(word, words.size());
            if (added) {
                words.push_back(word);
                masks.push_back(0);
                // One slot per field bit; -1 means no rule applies to the word in that field.
                index.rule_of.push_back({-1, -1, -1, -1, -1, -1});
            }
            for (int f = 0; f < RULE_FIELD_COUNT; ++f) {
                if ((rule.fields & (1u << f)) == 0 || index.rule_of[at->second][f] >= 0) continue;
                index.rule_of[at->second][f] = static_cast<std::int16_t>(r);
                masks[at->second] |= 1u << f;
            }
        }
    }
    // words[i] and masks[i] line up with rule_of[i], since all three grow together as each new
    // word is first seen.
    index.matcher = std::make_shared<const WordMatcher>(words, masks);
    return index;
}

// A key missing from the section reads as empty text, the same as an unset rule.
CopyRulesText copy_rules_text_of(std::string_view file_text) {
    CopyRulesText text;
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        text.*key.field = ini_get(file_text, SECTION_RULES, key.key).value_or(Text());
    }
    return text;
}

// An unreadable file gives all keys empty, which parse_copy_rules treats as no rules.
CopyRulesText read_copy_rules_text(const std::filesystem::path& file) {
    const std::optional<SettingsText> file_text = read_settings_file(file);
    return file_text ? copy_rules_text_of(file_text->text) : CopyRulesText();
}

// Writes every key, empty ones included, in COPY_RULE_KEYS order through write_section_texts, and
// returns its success flag.
bool write_copy_rules_text(const std::filesystem::path& file, const CopyRulesText& text) {
    std::vector<std::pair<std::string_view, Text>> values;
    for (const CopyRuleKey& key : COPY_RULE_KEYS) values.emplace_back(key.key, text.*key.field);
    return write_section_texts(file, SECTION_RULES, values);
}

}  // namespace shelf
