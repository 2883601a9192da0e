#pragma once

// Hand-written listing pages in the seven templates, with a side bar above the sort bar and
// recommendations below the pager (items there must never be listed). Texts are GBK.

#include <string>
#include <vector>

namespace shelf::listing_testing {

struct FixtureItem {
    std::string id;
    std::string title;  ///< GBK
    std::string price;  ///< empty: the block shows no price
};

/// One item block as template `tpl` (1..7) writes it.
std::string item_block(int tpl, const FixtureItem& item);

/// The four written forms of the page information ("1/3" in a span or a b element).
std::string page_info_element(int form, const std::string& info);

struct FixturePage {
    int tpl = 1;
    std::vector<FixtureItem> items;
    std::string page_info = "1/1";  ///< empty: no page information
    int info_form = 0;
    std::string result_count = "1";
    std::vector<FixtureItem> side_bar;  ///< above the sort bar
    std::vector<FixtureItem> footer;    ///< below the pager
};

std::string fixture_page(const FixturePage& page);

/// `count` items with ids first_id, first_id + 1, ... and GBK titles "测试宝贝<id>".
std::vector<FixtureItem> numbered_items(int count, long long first_id);

}  // namespace shelf::listing_testing
