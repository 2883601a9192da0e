/*
 * Turns an item's property pairs and page sales values into catalogue ids and alias texts by
 * running regular expressions over the catalogue text and the item page source.
 * collect_sales_values fills record.sales_value_ids and record.property_aliases from the page.
 * convert_properties then rewrites each name:value pair into ids, page value ids or input values,
 * and puts record.sales_value_ids in front of the result in record.properties. The options and
 * custom-value passes then edit fields those two steps filled. The full-width and half-width
 * helpers share one table that is built on first use, and shorten_alias uses them to cut long
 * aliases.
 */
#include "engine/stages/property_conversion.h"

#include <array>
#include <map>

#include "engine/stages/item_texts.h"
#include "text/regex.h"

namespace shelf {

using namespace item_texts;

namespace {

/// Full-width GBK forms of the characters 0x20 to 0x7E (empty where GBK has none), and the
/// way back.
struct WidthTables {
    // Indexed by the ASCII code; an entry is left empty when the conversion does not give exactly
    // two bytes.
    std::array<Text, 0x7F> full{};
    // Reverse of full, keyed by the two GBK bytes, used to bring full-width characters back to
    // ASCII.
    std::map<Text, char> half;

    WidthTables() {
        for (int c = 0x20; c < 0x7F; ++c) {
            // Space maps to U+3000, and the others run in order from U+FF01: '!' (0x21) gives
            // U+FF01, 'A' (0x41) gives U+FF21 and '~' (0x7E) gives U+FF5E.
            const unsigned code = c == 0x20 ? 0x3000u : 0xFF01u + static_cast<unsigned>(c - 0x21);
            // Three UTF-8 bytes for U+3000 and U+FF01..U+FF5E.
            std::string utf8;
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
            const Text gbk = utf8_to_gbk(utf8);
            if (gbk.size() == 2) {
                full[static_cast<std::size_t>(c)] = gbk;
                half.emplace(gbk, static_cast<char>(c));
            }
        }
    }
};

const WidthTables& width_tables() {
    // Function-local static, so the tables are built once, on the first call, and then shared by
    // every caller.
    static const WidthTables tables;
    return tables;
}

/// Byte width of the character at `i`.
std::size_t char_width(std::string_view text, std::size_t i) {
    // A high byte that is the last byte of the text counts as one byte, so the loops in this file
    // never read past the end.
    return (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1;
}

/// Group `group` of the first match of `pattern` in `subject`, and the number of matches.
struct FirstMatch {
    RegexFacade facade;
    int count = 0;
    // Always reads the first match (match index 1); later matches only add to count.
    Text group(int j) const { return facade.submatch_text(1, j); }
};

FirstMatch search(const Text& pattern, std::string_view subject) {
    FirstMatch m;
    m.facade.compile(pattern);
    m.count = m.facade.execute(subject);
    return m;
}

// Group 1 is pid_group, and the trailing group takes the vid with its leading colon, so ":123" can
// be appended directly to a pid.
Text value_by_name_pattern(const Text& value, const Text& pid_group, const Text& name) {
    return "name_alias\":\"" + value + "\",\"pid\":" + pid_group + ",\"prop_name\":\"" + name +
           "\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}

// The single group is the pid of the property called name, taken from its first match.
Text property_pattern(std::string_view name) {
    return "name\":\"" + Text(name) +
           "\",\"parent_pid\":\\d*?,\"parent_vid\":\\d*?,\"pid\":(\\d*?),";
}

// Each match's group is one standard vid with its colon, in catalogue order.
Text standard_values_pattern(std::string_view pid) {
    return "pid\":" + Text(pid) +
           ",\"prop_name\":\".*?\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}

bool is_sales_name(std::string_view name) {
    return name == NAME_SIZE || name == NAME_COLOUR || name == NAME_COLOUR_CLASS;
}

}  // namespace

// Only single-byte printable ASCII is widened; double-byte characters and control bytes are copied
// as they are, e.g. "A1" becomes four bytes.
Text to_full_width(std::string_view text) {
    const WidthTables& tables = width_tables();
    Text out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = char_width(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (width == 1 && c >= 0x20 && c < 0x7F && !tables.full[c].empty()) {
            out += tables.full[c];
        } else {
            out.append(text.substr(i, width));
        }
        i += width;
    }
    return out;
}

Text to_half_width(std::string_view text) {
    const WidthTables& tables = width_tables();
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = char_width(text, i);
        const Text character(text.substr(i, width));
        // Single bytes are never looked up, so plain ASCII is copied unchanged.
        const auto found = width == 2 ? tables.half.find(character) : tables.half.end();
        if (found != tables.half.end()) {
            out += found->second;
        } else {
            out += character;
        }
        i += width;
    }
    return out;
}

// The limit is checked on the raw byte length, so an all-ASCII alias within it stays whole. A
// longer alias is measured in its full-width form, where every ASCII character costs two bytes,
// and is then cut on a character boundary.
Text shorten_alias(std::string_view alias, bool drop_long) {
    if (!drop_long || alias.size() <= ALIAS_LIMIT_BYTES) return Text(alias);
    const Text full = to_full_width(alias);
    std::size_t end = 0;
    while (end < full.size()) {
        const std::size_t width = char_width(full, end);
        // Stops before a character that would cross the limit, so a double-byte character is never
        // split.
        if (end + width > ALIAS_LIMIT_BYTES) break;
        end += width;
    }
    return to_half_width(std::string_view(full).substr(0, end));
}

// Escapes the characters that the catalogue patterns treat as special, so that a property value
// matches itself literally.
Text escape_for_pattern(std::string_view text) {
    Text t(text);
    t = replace_all(t, "(", "\\(");
    t = replace_all(t, ")", "\\)");
    // A slash becomes backslash, backslash, backslash, slash. As a pattern this matches the
    // backslash-slash form in which the catalogue text writes "/".
    t = replace_all(t, "/", "\\\\\\/");
    t = replace_all(t, "+", "\\+");
    t = replace_all(t, "*", "\\*");
    t = replace_all(t, ".", "\\.");
    t = replace_all(t, "[", "\\[");
    t = replace_all(t, "]", "\\]");
    return t;
}

Text undo_pattern_escapes(std::string_view text, bool single_slash) {
    // The triple-backslash form is undone first, so the shorter backslash-slash form is handled
    // only afterwards, when single_slash asks for it.
    Text t = replace_all(text, "\\\\\\/", "/");
    if (single_slash) t = replace_all(t, "\\/", "/");
    for (const char* c : {"(", ")", "+", "*", ".", "[", "]"}) {
        t = replace_all(t, "\\" + Text(c), c);
    }
    return t;
}

void collect_sales_values(ItemRecord& record, std::string_view item_source,
                          std::string_view catalogue, const Options& options) {
    RegexFacade values;
    // Group 1 is the pid:vid value id, group 3 is the text shown on the page. The mall and
    // non-mall pages use different markup.
    values.compile(
        record.is_mall
            ? R"re(<li data-value="(.*?)"(.*?)[ae][=n][>"](.*?)[<|"])re"
            : R"re(<li data-value="(.*?)(".*?|".*?\s.*?<a.*?\s.*?)<span>(.*?)</span>)re");
    const int count = values.execute(item_source);
    // Match numbers start at 1.
    for (int i = 1; i <= count; ++i) {
        const Text value_id = values.submatch_text(i, 1);
        Text shown = values.submatch_text(i, 3);
        const Text pid = text_before(value_id, ":");
        const Text vid = text_after_last(value_id, ":");
        // The page name goes into the pattern as it stands.
        const FirstMatch standard = search("name_alias\":\"" + shown + "\",\"pid\":" + pid +
                                               ",\"prop_name\":\"(.[^\"]*?)\",\"sort_order\":\\d*?,"
                                               "\"status\":\".[^\"]*?\",\"vid\":" +
                                               vid + "}",
                                           catalogue);
        // A shown text that has no standard entry in the catalogue for this pid and vid is a
        // custom name, so it is kept as an alias.
        if (standard.count == 0) {
            // Entities are decoded only for the alias; &quot; becomes two single quotes.
            shown = replace_all(shown, "&quot;", "''");
            shown = replace_all(shown, "&lt;", "<");
            shown = replace_all(shown, "&gt;", ">");
            record.property_aliases +=
                value_id + ":" + shorten_alias(shown, options.drop_long_custom_names) + ";";
        }
        // Every page value is added, whether or not it got an alias.
        record.sales_value_ids += value_id + ";";
    }
}

void convert_properties(ItemRecord& record, Text& property_pairs, std::string_view item_source,
                        std::string_view catalogue, const Options& options,
                        const RandomDraw& random) {
    // Pairs are escaped before use, so each name and value can be put into patterns as it stands.
    // The same escaped text is the one that gets rewritten.
    Text pairs = escape_for_pattern(property_pairs);
    const std::vector<Text> list = split_text(pairs, ";");
    Text brand;
    for (const Text& pair : list) {
        // The piece after the last ";" is empty; an empty pair text would stand for every ";".
        if (pair.empty()) continue;
        const std::vector<Text> parts = split_text(pair, ":");
        const Text& name = parts[0];
        Text value = parts.size() > 1 ? parts[1] : Text();
        // The value is the second piece, joined with the third when there is one.
        if (parts.size() > 2) value += ":" + parts[2];
        const Text pair_text = pair + ";";
        // replace_all changes every copy of the same pair in one go.
        auto replace_pair = [&](const Text& by) { pairs = replace_all(pairs, pair_text, by); };

        if (is_sales_name(name)) {
            // Sales properties are dropped here; their ids come from record.sales_value_ids.
            replace_pair("");
            continue;
        }

        const FirstMatch by_value =
            search(value_by_name_pattern(value, "(\\d*?)", name), catalogue);
        Text pid = by_value.group(1);
        Text vid_part = by_value.group(2);

        // No match, or several matches, means the value alone does not settle the pid, so the
        // property is first looked up by its name.
        if (pid.empty() || by_value.count > 1) {
            FirstMatch property = search(property_pattern(name), catalogue);
            // Weight in grams falls back to net content when it is not in the catalogue.
            if (property.group(1).empty() && name == NAME_WEIGHT_G) {
                property = search(property_pattern(NAME_NET_CONTENT), catalogue);
            }
            // A property name that appears more than once is a child property; book titles are
            // excluded from this case.
            if (property.count > 1 && name != NAME_BOOK_TITLE) {
                // A child property: its id depends on the value of its parent.
                const Text parent_pid =
                    search("name\":\"" + name + "\",\"parent_pid\":(\\d*?),", catalogue).group(1);
                // The pairs start as name:value, so "parent_pid:" is only found once the parent's
                // pair has been rewritten to ids earlier in the loop. The parent must come before
                // the child in the list.
                const Text parent_vid = text_between(pairs, parent_pid + ":", ";");
                pid = search("name\":\"" + name + "\",\"parent_pid\":" + parent_pid +
                                 ",\"parent_vid\":" + parent_vid + ",\"pid\":(\\d*?),",
                             catalogue)
                          .group(1);
                const FirstMatch child =
                    search("name_alias\":\"" + value + "\",\"pid\":(" + pid +
                               "),\"prop_name\":\".*?\",\"sort_order\":.*?,\"status\":\".*?\","
                               "\"vid\"(:\\d*?)}",
                           catalogue);
                pid = child.group(1);
                vid_part = child.group(2);
            } else if (property.count == 1 || name == NAME_BOOK_TITLE) {
                pid = property.group(1);
                vid_part = search("name_alias\":\"" + value + "\",\"pid\":" + pid +
                                      ",\"prop_name\":\".*?\",\"sort_order\":.*?,\"status\":\".*?"
                                      "\",\"vid\"(:\\d*?)}",
                                  catalogue)
                               .group(1);
            }
        }

        // The brand is remembered for the model and series values of later pairs.
        if (pid == BRAND_PID) brand = undo_pattern_escapes(value);

        if (!vid_part.empty()) {
            // vid_part carries its colon: pid "20000" and ":123" give "20000:123;".
            replace_pair(pid + vid_part + ";");
            continue;
        }

        // Not in the catalogue: a sales value of the page, a model or series of the brand, or
        // a user-input value.
        Text page_value = replace_all(value, "\"", "&quot;");
        page_value = replace_all(page_value, "\\\\\\/", "\\/");
        page_value = replace_all(page_value, "<", "&lt;");
        page_value = replace_all(page_value, ">", "&gt;");
        const Text page_pattern =
            record.is_mall ? "<li data-value=\"(.*?)\"(.*?)[>\"](" + page_value + ")[<|\"]"
                           : "<li data-value=\"(.*?)(\".*?|\".*?\\s<a.*?\\s.*?)<span>(" +
                                 page_value + ")</span>";
        // The unescaped value is used from here on as an input value.
        value = undo_pattern_escapes(page_value, true);
        value = replace_all(value, "&lt;", "<");
        value = replace_all(value, "&gt;", ">");
        value = replace_all(value, "&quot;", "\"");

        const FirstMatch on_page = search(page_pattern, item_source);
        const Text value_id = on_page.group(1);
        // The value is shown on the page as a sales value: its page id replaces the pair and its
        // shown text becomes an alias.
        if (!value_id.empty()) {
            replace_pair(value_id + ";");
            record.property_aliases +=
                value_id + ":" + shorten_alias(on_page.group(3), options.drop_long_custom_names) +
                ";";
        } else if (name == NAME_MODEL || name == NAME_SERIES) {
            replace_pair("");
            const Text attached = brand + ";" + name + ";" + value;
            // Model and series are attached to the brand input as "brand;name;value". The brand
            // pid is added when it is missing; otherwise the brand text already in input_values is
            // widened.
            if (!contains_text(record.input_pids, BRAND_PID)) {
                record.input_pids = Text(BRAND_PID) + "," + record.input_pids;
                record.input_values = attached + "," + record.input_values;
            } else if (!brand.empty()) {
                record.input_values = replace_all(record.input_values, brand, attached);
            }
        } else {
            // The catalogue pid is used when one was found. Otherwise a random id from the range
            // is drawn, or the low bound is used when no random draw is given.
            const Text property_id = !pid.empty()
                                         ? pid
                                         : std::to_string(random ? random(RANDOM_PROPERTY_ID_LOW,
                                                                          RANDOM_PROPERTY_ID_HIGH)
                                                                 : RANDOM_PROPERTY_ID_LOW);
            replace_pair(property_id + ":" + Text(INPUT_VID) + ";");
            // Both lists are prepended together, so input_pids and input_values stay
            // position-aligned.
            record.input_pids = property_id + "," + record.input_pids;
            record.input_values = value + "," + record.input_values;
        }
    }
    property_pairs = pairs;
    // record.sales_value_ids as it stands comes first, so it must already be filled for sales
    // values to appear in properties.
    record.properties = record.sales_value_ids + pairs;
}

void apply_phase_one_options(ItemRecord& record, const Options& options) {
    // Phase-one removals: the SKU combination and the aliases are cleared outright when their
    // options say so.
    if (options.remove_sales_properties) record.sku_combination.clear();
    if (options.remove_property_aliases) record.property_aliases.clear();
}

void map_custom_sales_values(ItemRecord& record, std::string_view catalogue,
                             const Options& options) {
    if (!options.mall_custom_to_standard) return;
    // Keeps the aliases, properties, SKU combination and picture entries consistent after a vid
    // changes.
    auto replace_everywhere = [&record](const Text& from, const Text& to) {
        record.property_aliases = replace_all(record.property_aliases, from, to);
        record.properties = replace_all(record.properties, from, to);
        record.sku_combination = replace_all(record.sku_combination, from, to);
        record.picture_entries = replace_all(record.picture_entries, from, to);
    };
    // Custom value i takes the i-th standard value; surplus ones get an empty value id.
    auto map_property = [&](std::string_view pid, auto needs_mapping) {
        RegexFacade custom;
        // Finds every pid:vid: in the aliases; each group is the vid with its colon.
        custom.compile(Text(pid) + "(:\\d*?):");
        const int count = custom.execute(record.property_aliases);
        RegexFacade standard;
        standard.compile(standard_values_pattern(pid));
        standard.execute(catalogue);
        for (int i = 1; i <= count; ++i) {
            const Text custom_vid = custom.submatch_text(i, 1);
            // The index i counts every custom value, including the ones that are skipped, so a
            // skipped value still uses up its standard value. Custom :-1 and :-2 against standard
            // :11 and :12 give pid:11 and pid:12.
            if (!needs_mapping(custom_vid)) continue;
            replace_everywhere(Text(pid) + custom_vid, Text(pid) + standard.submatch_text(i, 1));
        }
    };

    // Reads the colour property's is_input_prop flag. Colour is mapped only when that flag is
    // "false".
    const Text colour_flags = text_between(
        catalogue, "is_color_prop\":true,\"is_enum_prop\":true,\"is_input_prop\":", ",");
    if (contains_text(record.property_aliases, COLOUR_PID) && colour_flags == "false") {
        // A colour vid counts as custom when its text appears nowhere in the catalogue.
        map_property(COLOUR_PID, [&](const Text& vid) { return !contains_text(catalogue, vid); });
    }
    if (contains_text(record.property_aliases, Text(SIZE_PID) + ":")) {
        map_property(SIZE_PID, [&](const Text& vid) {
            // A size vid counts as custom when the catalogue has no entry ending in that vid.
            return !contains_text(catalogue, "vid\"" + vid + "}");
        });
    }
}

void clean_up_aliases(ItemRecord& record) {
    Text& aliases = record.property_aliases;
    // The same decoding as for page aliases: &quot; becomes two single quotes. It is applied to
    // the aliases and to the input values.
    aliases = replace_all(aliases, "&quot;", "''");
    aliases = replace_all(aliases, "&lt;", "<");
    aliases = replace_all(aliases, "&gt;", ">");
    Text& values = record.input_values;
    values = replace_all(values, "&quot;", "''");
    values = replace_all(values, "&gt;", ">");
    values = replace_all(values, "&lt;", "<");
}

}  // namespace shelf
