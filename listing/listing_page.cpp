/*
 * Extracts listing data from a shop search page. The result count and page count come from fixed
 * markers, and `cut_to_item_area` narrows the page to its item block. `ListingPageParser` tries
 * the templates in array order and uses the first whose item pattern matches anything. Each
 * template pairs an item pattern with a price pattern and an `ItemIdRule` telling which capture
 * holds the id. Patterns are compiled once per parser, so one parser serves every page of a walk.
 */
#include "listing/listing_page.h"

#include "listing/listing_texts.h"

namespace shelf {

namespace {

namespace lt = listing_texts;

// Shared by templates 2 and 4.
constexpr std::string_view C_PRICE = R"re(<span class="c-price">(.*?)</span>)re";

// Order decides which template wins when several would match. Templates 4 and 5, and 6 and 7,
// differ only in quoted versus unquoted attributes. The leading number is what `parse` reports as
// `template_number`.
const std::array<ListingTemplate, LISTING_TEMPLATE_COUNT> TEMPLATES = {{
    {1, lt::TEMPLATE_ORDINARY,
     R"re(<a target="_blank" href="(.*?)" class="permalink" style="">\n(.*?)\n\s*</a>)re",
     R"re(&yen;</s><strong>(.*?)</strong>\n)re", ItemIdRule::in_link},
    {2, lt::TEMPLATE_WANGPU,
     R"re(<a class="item-name" href=".*?id=(.*?)" target="_blank">(.*?)</a>)re", C_PRICE,
     ItemIdRule::first_group},
    {3, lt::TEMPLATE_STREET, R"re(<a title="(.*?)"  href=".*?id=(.*?)" target="_blank">)re",
     lt::PRICE_YUAN_PATTERN, ItemIdRule::second_group},
    {4, lt::TEMPLATE_NEW_MALL,
     R"re(<a class="item-name"[\s\S]*?href=".*?id=(.*?)" target="_blank">(.*?)</a>)re", C_PRICE,
     ItemIdRule::first_group_cut},
    {5, lt::TEMPLATE_NEW_MALL, R"re(<a class=item-name[\s\S]*?href=".*?id=(.*?)" .*?>(.*?)</a>)re",
     R"re(<span class=c-price>(.*?)</span>)re", ItemIdRule::first_group_cut},
    {6, lt::TEMPLATE_ORDINARY, R"re(<a class="permalink" href="(.*?)" target="_blank">(.*?)</a>)re",
     lt::PRICE_YUAN_PATTERN, ItemIdRule::in_link},
    {7, lt::TEMPLATE_ORDINARY, R"re(<a class=permalink href="(.*?)" target=_blank>(.*?)</a>)re",
     lt::PRICE_YUAN_PATTERN, ItemIdRule::in_link},
}};

struct IdAndTitle {
    Text id;
    Text title;
};

// With in_link, a first group of "item.htm?id=42&x=1" gives id "42". With first_group_cut,
// "42&abc" gives "42".
IdAndTitle id_and_title(ItemIdRule rule, const PerlMatch& match) {
    switch (rule) {
        case ItemIdRule::in_link:
            return {text_between(match.group(1), "id=", "&"), match.group(2)};
        case ItemIdRule::first_group:
            return {match.group(1), match.group(2)};
        case ItemIdRule::second_group:
            return {match.group(2), match.group(1)};
        case ItemIdRule::first_group_cut: {
            Text id = match.group(1);
            if (contains_text(id, "&")) id = text_before(id, "&");
            return {id, match.group(2)};
        }
    }
    // Reached only for a rule outside the enumerators; the empty id makes `parse` skip the match.
    return {};
}

}  // namespace

const std::array<ListingTemplate, LISTING_TEMPLATE_COUNT>& listing_templates() { return TEMPLATES; }

Text result_count_text(std::string_view page) {
    return trim_spaces(text_between(page, lt::FOUND_LEFT, lt::FOUND_RIGHT));
}

Text page_info_text(std::string_view page) {
    Text info = text_between(page, "<span class=\"page-info\">", "</span>");
    if (info.empty()) info = text_between(page, "<span class=page-info>", "</span>");
    if (info.empty()) info = text_between(page, "<b class=\"ui-page-s-len\">", "</b>");
    if (info.empty()) info = text_between(page, "<b class=ui-page-s-len>", "</b>");
    return info;
}

// The count is the text after the last "/" of the page info, so "2/17" gives "17".
Text page_count_text(std::string_view page) { return text_after_last(page_info_text(page), "/"); }

// Positions from `find_text` are used as 1-based, with 0 meaning not found. An end marker at
// position 10 keeps the first 9 characters, before the marker. A begin marker at position 5 keeps
// from index 4, the marker included. Because the end cut happens first, a begin marker lying only
// after the end marker is not found.
Text cut_to_item_area(std::string_view page) {
    std::string_view area = page;
    if (const int end = find_text(area, lt::AREA_END); end > 0) {
        area = area.substr(0, static_cast<std::size_t>(end - 1));
    }
    if (const int begin = find_text(area, lt::AREA_BEGIN); begin > 0) {
        area = area.substr(static_cast<std::size_t>(begin - 1));
    }
    return Text(area);
}

ListingPageParser::ListingPageParser() {
    compiled_.reserve(TEMPLATES.size());
    for (const ListingTemplate& t : TEMPLATES) {
        compiled_.push_back(Compiled{PerlRegex(t.item_pattern), PerlRegex(t.price_pattern)});
    }
}

// The loop stops at the first template with any item match, even if every id is empty; the page
// then comes back with no items but that template's number.
ListedPage ListingPageParser::parse(std::string_view item_area) const {
    ListedPage page;
    for (std::size_t k = 0; k < TEMPLATES.size(); ++k) {
        const std::vector<PerlMatch> items = compiled_[k].items.find_all(item_area);
        if (items.empty()) continue;
        const std::vector<PerlMatch> prices = compiled_[k].prices.find_all(item_area);
        page.template_number = TEMPLATES[k].number;
        for (std::size_t i = 0; i < items.size(); ++i) {
            IdAndTitle found = id_and_title(TEMPLATES[k].id_rule, items[i]);
            if (found.id.empty()) continue;
            // Prices are paired with items by match index, so skipped items also drop their price.
            // Items beyond the last price get an empty price.
            Text price = i < prices.size() ? prices[i].group(1) : Text();
            page.items.push_back(
                ListedItem{std::move(found.id), std::move(found.title), std::move(price)});
        }
        break;
    }
    return page;
}

}  // namespace shelf
