#pragma once

// Copy rules: how a copied item is changed before it is written (price, title, quantity) and
// which items are left out. The options file keeps them as texts in the section [RULES]; a
// file without the section has no rules, and the job then writes exactly what it copied.
//
// Money is exact: prices, additions and bounds are whole cents, the factor whole ten-thousandths,
// and every product is taken in integers, so 19.90 × 1.5 is 29.85 and never 29.849999.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "text/gbk_text.h"
#include "text/word_matcher.h"

namespace shelf {

inline constexpr std::string_view SECTION_RULES = "RULES";

/// The factor's fixed point: 1.5 is 15000.
inline constexpr std::int64_t FACTOR_SCALE = 10000;
/// The marketplace's title limit, in GBK bytes.
inline constexpr std::size_t DEFAULT_TITLE_LIMIT = 60;

/// The keys of [RULES] as the file and the configuration page hold them (GBK, as typed).
struct CopyRulesText {
    Text price_factor;  ///< decimal, empty: 1
    Text price_add;     ///< decimal, may be negative; empty: 0
    Text price_round;   ///< none | 1 | x.90 | x.99; empty: none
    Text price_min;     ///< decimal; empty: no bound
    Text price_max;     ///< decimal; empty: no bound
    Text title_prefix;
    Text title_suffix;
    Text title_replace;  ///< old=>new pairs separated by |
    Text title_remove;   ///< words separated by |
    Text title_limit;    ///< GBK bytes; empty: 60, 0: no limit
    Text skip_words;     ///< words separated by |
    Text quantity_set;   ///< whole number; empty: the copied quantity
    Text word_rules;     ///< WORDS:FIELDS:ACTION rules separated by ; (see `WordRule`)
    Text ad_words;       ///< off | remove | skip; empty: off
    Text desc_links;     ///< keep | remove; empty: keep
    Text desc_contacts;  ///< keep | remove; empty: keep
    Text desc_shop_name;  ///< keep | remove; empty: keep
    Text price_bands;     ///< FROM-TO:*FACTOR or FROM-TO:+ADD bands separated by ;

    bool operator==(const CopyRulesText&) const = default;
};

/// One key of [RULES] and where its text lives.
struct CopyRuleKey {
    std::string_view key;
    Text CopyRulesText::*field;
};
/// Every key, in the order the file and the page show them.
inline constexpr int COPY_RULE_KEY_COUNT = 18;
extern const CopyRuleKey COPY_RULE_KEYS[COPY_RULE_KEY_COUNT];

enum class PriceRounding {
    none,        ///< to the cent, half up
    whole_yuan,  ///< "1": to the yuan, half up
    ends_90,     ///< "x.90": the smallest price ending in .90 not below the computed one
    ends_99,     ///< "x.99": the same with .99
};

/// The texts of an item a word rule can work on, as bits of a mask.
enum RuleField : std::uint32_t {
    FIELD_TITLE = 1,
    FIELD_DESCRIPTION = 2,
    FIELD_MOBILE_DESCRIPTION = 4,
    FIELD_SELLING_POINT = 8,
    FIELD_SKU_ALIAS = 16,       ///< the names the item gives its sales values (colours, sizes)
    FIELD_PROPERTY_ALIAS = 32,  ///< the values of the item's own (user-input) properties
};
inline constexpr std::uint32_t ALL_RULE_FIELDS = 63;
inline constexpr int RULE_FIELD_COUNT = 6;
/// The field's name in a rule ("title", "desc", ...), for bit `field`.
std::string_view rule_field_name(std::uint32_t field);

enum class WordAction { remove, replace, skip };

/// "WORDS:FIELDS:ACTION": WORDS is w|w|... or @FILE (a word a line, "#" starts a comment;
/// UTF-8 or GBK; a relative name is found in the options folder), FIELDS is a comma list of
/// title, desc, mobile_desc, selling_point, sku_alias, prop_alias or all, ACTION is remove,
/// replace=TEXT or skip (the item is left out).
struct WordRule {
    Text key;                 ///< where it came from: "word_rules" or "ad_words"
    std::vector<Text> words;  ///< GBK as typed
    std::uint32_t fields = ALL_RULE_FIELDS;
    WordAction action = WordAction::remove;
    Text replacement;
    bool operator==(const WordRule&) const = default;
};

/// Off, or the shipped list of advertising words with one action on every field.
enum class AdWords { off, remove, skip };

/// One price band: from `from_cents` (included) up to `to_cents` (excluded; none for the
/// last), the price × `factor` + `add_cents`.
struct PriceBand {
    std::int64_t from_cents = 0;
    std::optional<std::int64_t> to_cents;
    std::int64_t factor = FACTOR_SCALE;
    std::int64_t add_cents = 0;
    bool operator==(const PriceBand&) const = default;
};

/// Every word of the word rules in one automaton, and for each word and field the rule that
/// acts on it there (the first rule naming both). Built from `CopyRules::word_rules`, so it
/// adds nothing to the rules' equality.
struct WordRuleIndex {
    std::shared_ptr<const WordMatcher> matcher;
    /// Per word of the matcher: per field bit number, the rule's index or −1.
    std::vector<std::array<std::int16_t, RULE_FIELD_COUNT>> rule_of;
    bool operator==(const WordRuleIndex&) const { return true; }
};

struct TitleReplacement {
    Text from;
    Text to;
    bool operator==(const TitleReplacement&) const = default;
};

/// The rules as the rule stage applies them. Title texts are in the record's form: a double
/// quote is written as two, as inside the package's quoted title field.
struct CopyRules {
    std::int64_t factor = FACTOR_SCALE;  ///< ten-thousandths
    std::int64_t add_cents = 0;
    PriceRounding rounding = PriceRounding::none;
    std::optional<std::int64_t> min_cents;
    std::optional<std::int64_t> max_cents;
    Text title_prefix;
    Text title_suffix;
    std::vector<TitleReplacement> title_replace;
    std::vector<Text> title_remove;
    std::size_t title_limit = DEFAULT_TITLE_LIMIT;  ///< 0: no limit
    std::vector<Text> skip_words;
    std::optional<std::int64_t> quantity_set;
    /// The word rules in order, then the advertising words (when `ad_words` is on).
    std::vector<WordRule> word_rules;
    AdWords ad_words = AdWords::off;
    bool remove_description_links = false;
    bool remove_description_contacts = false;
    bool remove_shop_name = false;
    std::vector<PriceBand> price_bands;  ///< in order of price; empty: `factor` and `add_cents`
    WordRuleIndex word_index;
    /// False for a file without [RULES] (or with every key empty): nothing is changed then,
    /// not even the title length.
    bool active = false;

    /// Prices are recomputed (factor, addition or rounding set).
    bool changes_prices() const {
        return factor != FACTOR_SCALE || add_cents != 0 || rounding != PriceRounding::none ||
               !price_bands.empty();
    }
    /// Some rule works on the description's texts (words, links, contacts, the shop's name).
    bool changes_texts() const {
        return !word_rules.empty() || remove_description_links || remove_description_contacts ||
               remove_shop_name;
    }
    bool has_bounds() const { return min_cents.has_value() || max_cents.has_value(); }
    bool operator==(const CopyRules&) const = default;
};

/// A decimal amount as typed: spaces around it, leading zeros and "," between digits of the
/// whole part are allowed ("0012.50", "1,299.00"). Scaled by 10^`decimals`; nullopt for an
/// empty text, more fraction digits than `decimals`, a sign where `allow_negative` is false,
/// or more than 12 digits before the point.
std::optional<std::int64_t> parse_decimal(std::string_view text, int decimals,
                                          bool allow_negative = false);
/// Cents as a price text: "12.50", "-3.05".
Text cents_text(std::int64_t cents);

/// Bounds of the price keys: a typo such as 99999999 must not reach the package.
inline constexpr std::int64_t MAX_FACTOR = 100 * FACTOR_SCALE;
inline constexpr std::int64_t MAX_ADD_CENTS = 100000 * 100;

/// What is wrong with a rule value, for front ends that word the refusal themselves.
enum class RuleProblem {
    none,
    malformed,  ///< not of the key's form (the key's own message says which)
    comma,      ///< a comma: neither a decimal point nor a separator is taken
    too_large,  ///< outside the key's bounds (`MAX_FACTOR`, `MAX_ADD_CENTS`)
};
struct CopyRuleError {
    RuleProblem problem = RuleProblem::none;
    std::string_view key;  ///< as in [RULES]: "price_factor", ...
    Text value;            ///< as typed
    Text suggestion;       ///< what to write instead (comma, too_large), ASCII
};

/// The rules, or the message (GBK) that says which key is wrong and why.
struct CopyRulesParse {
    CopyRules rules;
    Text error;  ///< empty when the texts are valid
    CopyRuleError problem;
    bool ok() const { return error.empty(); }
};
/// The automaton and field table of `word_rules` (built by `parse_copy_rules`).
WordRuleIndex index_of_word_rules(const std::vector<WordRule>& word_rules);

/// Where the word files of the rules are found.
struct RuleWordFiles {
    /// Relative @FILE names, and an ad_words.txt of the user's own, are looked for here;
    /// empty: the current folder, and no list of the user's own.
    std::filesystem::path folder;
    /// The shipped list; empty: `shipped_ad_words_file()`.
    std::filesystem::path ad_words_file;
};
CopyRulesParse parse_copy_rules(const CopyRulesText& text, const RuleWordFiles& files = {});

/// The name of the advertising-word list, shipped with the program and editable.
inline constexpr std::string_view AD_WORDS_FILE_NAME = "ad_words.txt";
/// The list shipped with the running program: share/shelfmirror/ad_words.txt beside its bin
/// folder when installed, else the one the build tree holds.
std::filesystem::path shipped_ad_words_file();
/// The list the rules use: `folder`/ad_words.txt when the user keeps one there, else
/// `shipped`.
std::filesystem::path ad_words_file_of(const RuleWordFiles& files);
/// The words of a word file's text (GBK): a word a line, spaces around it dropped, empty lines
/// and lines starting with "#" skipped.
std::vector<Text> words_of_file_text(std::string_view text);

/// The texts of [RULES] in a settings file's text (GBK); missing keys read as empty.
CopyRulesText copy_rules_text_of(std::string_view file_text);
/// The texts of [RULES] in `file` (read as text/settings_encoding.h says); missing keys read
/// as empty.
CopyRulesText read_copy_rules_text(const std::filesystem::path& file);
/// Writes the keys that are not empty, and empties the ones the file already has; a file
/// without [RULES] and empty texts stays byte for byte as it was. False when the file cannot
/// be written.
bool write_copy_rules_text(const std::filesystem::path& file, const CopyRulesText& text);

// 复制规则：价格倍数必须是大于0的数字（最多4位小数），例如 1.5，现为：
inline constexpr std::string_view MESSAGE_RULE_FACTOR =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xBC\xDB\xB8\xF1\xB1\xB6\xCA\xFD\xB1\xD8\xD0\xEB\xCA"
    "\xC7\xB4\xF3\xD3\xDA"
    "0\xB5\xC4\xCA\xFD\xD7\xD6\xA3\xA8\xD7\xEE\xB6\xE0"
    "4\xCE\xBB\xD0\xA1\xCA\xFD\xA3\xA9\xA3\xAC\xC0\xFD\xC8\xE7 1.5\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：价格加减必须是数字（最多2位小数，可以为负），例如 2 或 -3.5，现为：
inline constexpr std::string_view MESSAGE_RULE_ADD =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xBC\xDB\xB8\xF1\xBC\xD3\xBC\xF5\xB1\xD8\xD0\xEB\xCA"
    "\xC7\xCA\xFD\xD7\xD6\xA3\xA8\xD7\xEE\xB6\xE0"
    "2\xCE\xBB\xD0\xA1\xCA\xFD\xA3\xAC\xBF\xC9\xD2\xD4\xCE\xAA\xB8\xBA\xA3\xA9\xA3\xAC\xC0\xFD\xC8"
    "\xE7 2 \xBB\xF2 -3.5\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：价格取整只能是 none、1、x.90 或 x.99，现为：
inline constexpr std::string_view MESSAGE_RULE_ROUND =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xBC\xDB\xB8\xF1\xC8\xA1\xD5\xFB\xD6\xBB\xC4\xDC\xCA"
    "\xC7 none\xA1\xA2"
    "1\xA1\xA2x.90 \xBB\xF2 x.99\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：最低价必须是不小于0的数字（最多2位小数），现为：
inline constexpr std::string_view MESSAGE_RULE_MIN =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xD7\xEE\xB5\xCD\xBC\xDB\xB1\xD8\xD0\xEB\xCA\xC7\xB2"
    "\xBB\xD0\xA1\xD3\xDA"
    "0\xB5\xC4\xCA\xFD\xD7\xD6\xA3\xA8\xD7\xEE\xB6\xE0"
    "2\xCE\xBB\xD0\xA1\xCA\xFD\xA3\xA9\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：最高价必须是不小于0的数字（最多2位小数），现为：
inline constexpr std::string_view MESSAGE_RULE_MAX =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xD7\xEE\xB8\xDF\xBC\xDB\xB1\xD8\xD0\xEB\xCA\xC7\xB2"
    "\xBB\xD0\xA1\xD3\xDA"
    "0\xB5\xC4\xCA\xFD\xD7\xD6\xA3\xA8\xD7\xEE\xB6\xE0"
    "2\xCE\xBB\xD0\xA1\xCA\xFD\xA3\xA9\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：最低价不能高于最高价
inline constexpr std::string_view MESSAGE_RULE_BOUNDS =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xD7\xEE\xB5\xCD\xBC\xDB\xB2\xBB\xC4\xDC\xB8\xDF\xD3"
    "\xDA\xD7\xEE\xB8\xDF\xBC\xDB";
// 复制规则：标题替换每一对写成 旧=>新，多对用 | 分隔，这一对缺少 =>：
inline constexpr std::string_view MESSAGE_RULE_REPLACE =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xB1\xEA\xCC\xE2\xCC\xE6\xBB\xBB\xC3\xBF\xD2\xBB\xB6"
    "\xD4\xD0\xB4\xB3\xC9 \xBE\xC9=>\xD0\xC2\xA3\xAC\xB6\xE0\xB6\xD4\xD3\xC3 | "
    "\xB7\xD6\xB8\xF4\xA3\xAC\xD5\xE2\xD2\xBB\xB6\xD4\xC8\xB1\xC9\xD9 =>\xA3\xBA";
// 复制规则：标题长度限制是字节数（0 为不限），现为：
inline constexpr std::string_view MESSAGE_RULE_LIMIT =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xB1\xEA\xCC\xE2\xB3\xA4\xB6\xC8\xCF\xDE\xD6\xC6\xCA"
    "\xC7\xD7\xD6\xBD\xDA\xCA\xFD\xA3\xA8"
    "0 \xCE\xAA\xB2\xBB\xCF\xDE\xA3\xA9\xA3\xAC\xCF\xD6\xCE\xAA\xA3\xBA";
// 复制规则：数量必须是不小于0的整数，留空保持原数量，现为：
inline constexpr std::string_view MESSAGE_RULE_QUANTITY =
    "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA\xCA\xFD\xC1\xBF\xB1\xD8\xD0\xEB\xCA\xC7\xB2\xBB\xD0"
    "\xA1\xD3\xDA"
    "0\xB5\xC4\xD5\xFB\xCA\xFD\xA3\xAC\xC1\xF4\xBF\xD5\xB1\xA3\xB3\xD6\xD4\xAD\xCA\xFD\xC1\xBF\xA3"
    "\xAC\xCF\xD6\xCE\xAA\xA3\xBA";

// 复制规则：
inline constexpr std::string_view MESSAGE_RULE_START = "\xB8\xB4\xD6\xC6\xB9\xE6\xD4\xF2\xA3\xBA";
// ：小数点请用“.”，不能写逗号，请写成
inline constexpr std::string_view MESSAGE_RULE_COMMA =
    "\xA3\xBA\xD0\xA1\xCA\xFD\xB5\xE3\xC7\xEB\xD3\xC3\xA1\xB0.\xA1\xB1\xA3\xAC\xB2\xBB"
    "\xC4\xDC\xD0\xB4\xB6\xBA\xBA\xC5\xA3\xAC\xC7\xEB\xD0\xB4\xB3\xC9 ";
// ：价格倍数最大为 100，请写成 0 到 100 之间的数，例如 1.5
inline constexpr std::string_view MESSAGE_RULE_FACTOR_RANGE =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xB1\xB6\xCA\xFD\xD7\xEE\xB4\xF3\xCE\xAA "
    "100\xA3\xAC\xC7\xEB\xD0\xB4\xB3\xC9 0 \xB5\xBD 100 "
    "\xD6\xAE\xBC\xE4\xB5\xC4\xCA\xFD\xA3\xAC\xC0\xFD\xC8\xE7 1.5";
// ：价格加减须在 -100000 到 100000 之间，请写成这个范围内的数，例如 2 或 -3.5
inline constexpr std::string_view MESSAGE_RULE_ADD_RANGE =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xBC\xD3\xBC\xF5\xD0\xEB\xD4\xDA -100000 \xB5\xBD 100000 "
    "\xD6\xAE\xBC\xE4\xA3\xAC\xC7\xEB\xD0\xB4\xB3\xC9\xD5\xE2\xB8\xF6\xB7\xB6\xCE\xA7\xC4\xDA\xB5"
    "\xC4\xCA\xFD\xA3\xAC\xC0\xFD\xC8\xE7 2 \xBB\xF2 -3.5";

// ：词语规则写成 词|词:字段:动作（字段
// title、desc、mobile_desc、selling_point、sku_alias、prop_alias 或 all，用逗号分隔；动作
// remove、replace=替换文字 或 skip），多条用 ; 分隔，这一条有误：
inline constexpr std::string_view MESSAGE_RULE_WORDS =
    "\xA3\xBA\xB4\xCA\xD3\xEF\xB9\xE6\xD4\xF2\xD0\xB4\xB3\xC9 "
    "\xB4\xCA|\xB4\xCA:\xD7\xD6\xB6\xCE:\xB6\xAF\xD7\xF7\xA3\xA8\xD7\xD6\xB6\xCE title\xA1\xA2"
    "desc\xA1\xA2mobile_desc\xA1\xA2selling_point\xA1\xA2sku_alias\xA1\xA2prop_alias \xBB\xF2 "
    "all\xA3\xAC\xD3\xC3\xB6\xBA\xBA\xC5\xB7\xD6\xB8\xF4\xA3\xBB\xB6\xAF\xD7\xF7 "
    "remove\xA1\xA2replace=\xCC\xE6\xBB\xBB\xCE\xC4\xD7\xD6 \xBB\xF2 "
    "skip\xA3\xA9\xA3\xAC\xB6\xE0\xCC\xF5\xD3\xC3 ; "
    "\xB7\xD6\xB8\xF4\xA3\xAC\xD5\xE2\xD2\xBB\xCC\xF5\xD3\xD0\xCE\xF3\xA3\xBA";
// ：词语文件读不出（须是不超过 1 MB 的文件）：
inline constexpr std::string_view MESSAGE_RULE_WORD_FILE =
    "\xA3\xBA\xB4\xCA\xD3\xEF\xCE\xC4\xBC\xFE\xB6\xC1\xB2\xBB\xB3\xF6\xA3\xA8\xD0\xEB\xCA\xC7\xB2"
    "\xBB\xB3\xAC\xB9\xFD 1 MB \xB5\xC4\xCE\xC4\xBC\xFE\xA3\xA9\xA3\xBA";
// ：广告违禁词只能是 off、remove 或 skip
inline constexpr std::string_view MESSAGE_RULE_AD_WORDS =
    "\xA3\xBA\xB9\xE3\xB8\xE6\xCE\xA5\xBD\xFB\xB4\xCA\xD6\xBB\xC4\xDC\xCA\xC7 off\xA1\xA2remove "
    "\xBB\xF2 skip";
// ：广告违禁词表读不出：
inline constexpr std::string_view MESSAGE_RULE_AD_LIST =
    "\xA3\xBA\xB9\xE3\xB8\xE6\xCE\xA5\xBD\xFB\xB4\xCA\xB1\xED\xB6\xC1\xB2\xBB\xB3\xF6\xA3\xBA";
// ：只能是 keep 或 remove
inline constexpr std::string_view MESSAGE_RULE_KEEP_REMOVE =
    "\xA3\xBA\xD6\xBB\xC4\xDC\xCA\xC7 keep \xBB\xF2 remove";
// ：价格分段写成 起-止:*倍数 或 起-止:+加价，多段用 ; 分隔，例如
// 0-5:*2;5-15:+10;15-:*1.5，这一段有误：
inline constexpr std::string_view MESSAGE_RULE_BANDS =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xB7\xD6\xB6\xCE\xD0\xB4\xB3\xC9 \xC6\xF0-\xD6\xB9:*\xB1\xB6\xCA\xFD "
    "\xBB\xF2 \xC6\xF0-\xD6\xB9:+\xBC\xD3\xBC\xDB\xA3\xAC\xB6\xE0\xB6\xCE\xD3\xC3 ; "
    "\xB7\xD6\xB8\xF4\xA3\xAC\xC0\xFD\xC8\xE7 "
    "0-5:*2;5-15:+10;15-:*1.5\xA3\xAC\xD5\xE2\xD2\xBB\xB6\xCE\xD3\xD0\xCE\xF3\xA3\xBA";
// ：价格分段重叠：
inline constexpr std::string_view MESSAGE_RULE_BANDS_OVERLAP =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xB7\xD6\xB6\xCE\xD6\xD8\xB5\xFE\xA3\xBA";
// ：价格分段缺少一段（须从 0 开始，一段接一段，最后一段不写止价）：
inline constexpr std::string_view MESSAGE_RULE_BANDS_GAP =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xB7\xD6\xB6\xCE\xC8\xB1\xC9\xD9\xD2\xBB\xB6\xCE\xA3\xA8\xD0\xEB\xB4"
    "\xD3 0 "
    "\xBF\xAA\xCA\xBC\xA3\xAC\xD2\xBB\xB6\xCE\xBD\xD3\xD2\xBB\xB6\xCE\xA3\xAC\xD7\xEE\xBA\xF3\xD2"
    "\xBB\xB6\xCE\xB2\xBB\xD0\xB4\xD6\xB9\xBC\xDB\xA3\xA9\xA3\xBA";
// ：价格分段不能与价格倍数或价格加减同时使用
inline constexpr std::string_view MESSAGE_RULE_BANDS_WITH_PRICE =
    "\xA3\xBA\xBC\xDB\xB8\xF1\xB7\xD6\xB6\xCE\xB2\xBB\xC4\xDC\xD3\xEB\xBC\xDB\xB8\xF1\xB1\xB6\xCA"
    "\xFD\xBB\xF2\xBC\xDB\xB8\xF1\xBC\xD3\xBC\xF5\xCD\xAC\xCA\xB1\xCA\xB9\xD3\xC3";

// ：词语太多（所有词合计不超过 32768 字节）
inline constexpr std::string_view MESSAGE_RULE_WORDS_TOO_MANY =
    "\xA3\xBA\xB4\xCA\xD3\xEF\xCC\xAB\xB6\xE0\xA3\xA8\xCB\xF9\xD3\xD0\xB4\xCA\xBA\xCF\xBC\xC6\xB2"
    "\xBB\xB3\xAC\xB9\xFD "
    "32768 \xD7\xD6\xBD\xDA\xA3\xA9";
/// All the words of the word rules together, in bytes: the automaton stays small.
inline constexpr std::size_t MAX_RULE_WORD_BYTES = 32768;

/// "复制规则：KEY=VALUE" + `message` + `suggestion`.
Text rule_value_error(std::string_view message, std::string_view key, std::string_view value,
                      std::string_view suggestion);

}  // namespace shelf
