#pragma once

// Reading the shop and category search pages: the result count, the page information, the
// item area, and the items by the fixed sequence of listing templates.

#include <array>
#include <string_view>
#include <vector>

#include "text/gbk_text.h"
#include "text/regex.h"

namespace shelf {

/// How a template's two item groups give the item id and the title.
enum class ItemIdRule {
    in_link,          ///< id = text between "id=" (any case) and "&" in group 1; title = group 2
    first_group,      ///< id = group 1; title = group 2
    second_group,     ///< id = group 2; title = group 1
    first_group_cut,  ///< id = group 1 before its first "&"; title = group 2
};

/// One page template: its label, the item pattern (two groups) and the price pattern (one
/// group), both for the Perl-syntax engine (case-insensitive, "." matches every character).
struct ListingTemplate {
    int number = 0;  ///< 1..7, the order in which templates are tried
    std::string_view label;
    std::string_view item_pattern;
    std::string_view price_pattern;
    ItemIdRule id_rule = ItemIdRule::in_link;
};

inline constexpr std::size_t LISTING_TEMPLATE_COUNT = 7;

/// The templates, in the order they are tried.
const std::array<ListingTemplate, LISTING_TEMPLATE_COUNT>& listing_templates();

/// "共搜索到<span>" … "</span>个符合条件的商品。", trimmed; may be empty.
Text result_count_text(std::string_view page);
/// The page information "current/total" from the first of its four marker pairs that gives a
/// text; empty when none does.
Text page_info_text(std::string_view page);
/// The total page count: the text after the last "/" of the page information (as written).
Text page_count_text(std::string_view page);

/// The item area: the text before the first "到第" (when present), then from the first "排序"
/// on (when present). Side bars above the sort bar and recommendations below the pager fall
/// outside it.
Text cut_to_item_area(std::string_view page);

/// One item recognised on a page.
struct ListedItem {
    Text id;
    Text title;
    Text price;  ///< group 1 of the price match with the item match's index; empty when fewer

    bool operator==(const ListedItem&) const = default;
};

struct ListedPage {
    int template_number = 0;        ///< the template that matched; 0 when none did
    std::vector<ListedItem> items;  ///< matches whose id is empty are left out
};

/// The compiled templates of one walk. Not shared between threads (nor are its expressions).
class ListingPageParser {
public:
    ListingPageParser();

    /// Tries the templates in order on `item_area` and stops at the first whose item pattern
    /// matches at least once. Item and price matches are paired only by their order.
    ListedPage parse(std::string_view item_area) const;

private:
    struct Compiled {
        PerlRegex items;
        PerlRegex prices;
    };
    std::vector<Compiled> compiled_;
};

}  // namespace shelf
