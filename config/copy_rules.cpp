#include "config/copy_rules.h"

#include <functional>

#include "config/settings_section.h"
#include "text/file_io.h"
#include "text/ini_profile.h"
#include "text/settings_encoding.h"

namespace shelf {

const CopyRuleKey COPY_RULE_KEYS[12] = {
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
};

namespace {

constexpr int MAX_WHOLE_DIGITS = 12;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A title text as the record holds it: the package's title field doubles its quotes.
Text record_form(std::string_view typed) { return replace_all(typed, "\"", "\"\""); }

std::vector<Text> words_of(std::string_view list) {
    std::vector<Text> words;
    for (const Text& piece : split_text(list, "|")) {
        Text word = trim_spaces(piece);
        if (!word.empty()) words.push_back(record_form(word));
    }
    return words;
}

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
    const Text t = trim_spaces(typed);
    const Text as_point = replace_all(t, ",", ".");
    const Text without = replace_all(t, ",", "");
    for (const Text& candidate : {as_point, without}) {
        if (valid(candidate)) return candidate;
    }
    return Text(example);
}

}  // namespace

Text rule_value_error(std::string_view message, std::string_view key, std::string_view value,
                      std::string_view suggestion) {
    return Text(MESSAGE_RULE_START) + Text(key) + "=" + Text(value) + Text(message) +
           Text(suggestion);
}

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
        if (whole == 0 && t[k] == '0') continue;
        if (++whole_digits > MAX_WHOLE_DIGITS) return std::nullopt;
        whole = whole * 10 + (t[k] - '0');
    }
    std::int64_t fraction = 0;
    int fraction_digits = 0;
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
    for (int d = fraction_digits; d < decimals; ++d) fraction *= 10;
    const std::int64_t value = whole * scale + fraction;
    return negative ? -value : value;
}

Text cents_text(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const std::uint64_t fraction = magnitude % 100;
    return Text(negative ? "-" : "") + std::to_string(magnitude / 100) + "." +
           (fraction < 10 ? "0" : "") + std::to_string(fraction);
}

CopyRulesParse parse_copy_rules(const CopyRulesText& text) {
    CopyRulesParse result;
    CopyRules& rules = result.rules;
    auto fail = [&](std::string_view key, std::string_view message, std::string_view value) {
        result.error = Text(message) + Text(value);
        result.problem = {RuleProblem::malformed, key, Text(value), {}};
        return result;
    };
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        if (!trim_spaces(text.*key.field).empty()) rules.active = true;
    }
    if (!rules.active) return result;

    // Numbers: a comma is refused before anything else, with the value the user most likely
    // meant; it was once read as a thousands separator, which made "1,5" fifteen.
    using Parser = std::function<std::optional<std::int64_t>(const Text&)>;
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
    for (const NumberKey& number : numbers) {
        const Text& value = text.*number.field;
        if (value.find(',') == Text::npos) continue;
        std::string_view key;
        for (const CopyRuleKey& k : COPY_RULE_KEYS) {
            if (k.field == number.field) key = k.key;
        }
        const Text fix = comma_fix(
            value, [&](const Text& t) { return number.parse(t).has_value(); }, number.example);
        result.problem = {RuleProblem::comma, key, value, fix};
        result.error = rule_value_error(MESSAGE_RULE_COMMA, key, value, fix);
        return result;
    }
    auto too_large = [&](std::string_view key, const Text& value, std::string_view message,
                         std::string_view bound) {
        result.problem = {RuleProblem::too_large, key, value, Text(bound)};
        result.error = rule_value_error(message, key, value, "");
        return result;
    };

    if (!trim_spaces(text.price_factor).empty()) {
        const auto factor = parse_decimal(text.price_factor, 4);
        if (!factor || *factor <= 0)
            return fail("price_factor", MESSAGE_RULE_FACTOR, text.price_factor);
        if (*factor > MAX_FACTOR)
            return too_large("price_factor", text.price_factor, MESSAGE_RULE_FACTOR_RANGE, "100");
        rules.factor = *factor;
    }
    if (!trim_spaces(text.price_add).empty()) {
        const auto add = parse_decimal(text.price_add, 2, true);
        if (!add) return fail("price_add", MESSAGE_RULE_ADD, text.price_add);
        if (*add > MAX_ADD_CENTS || *add < -MAX_ADD_CENTS)
            return too_large("price_add", text.price_add, MESSAGE_RULE_ADD_RANGE,
                             *add > 0 ? "100000" : "-100000");
        rules.add_cents = *add;
    }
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
    if (rules.min_cents && rules.max_cents && *rules.min_cents > *rules.max_cents)
        return fail("price_min", MESSAGE_RULE_BOUNDS, "");

    rules.title_prefix = record_form(text.title_prefix);
    rules.title_suffix = record_form(text.title_suffix);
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
    return result;
}

CopyRulesText copy_rules_text_of(std::string_view file_text) {
    CopyRulesText text;
    for (const CopyRuleKey& key : COPY_RULE_KEYS) {
        text.*key.field = ini_get(file_text, SECTION_RULES, key.key).value_or(Text());
    }
    return text;
}

CopyRulesText read_copy_rules_text(const std::filesystem::path& file) {
    const std::optional<SettingsText> file_text = read_settings_file(file);
    return file_text ? copy_rules_text_of(file_text->text) : CopyRulesText();
}

bool write_copy_rules_text(const std::filesystem::path& file, const CopyRulesText& text) {
    std::vector<std::pair<std::string_view, Text>> values;
    for (const CopyRuleKey& key : COPY_RULE_KEYS) values.emplace_back(key.key, text.*key.field);
    return write_section_texts(file, SECTION_RULES, values);
}

}  // namespace shelf
