/*
 * Builds GBK-encoded HTML listing pages for the listing tests. Every Chinese text goes through
 * utf8_to_gbk. fixture_page lays out, in order: a side bar, the result count, a sort bar with
 * optional page information, the item list, a pager and a footer. All three item groups use the
 * same template, so only their position on the page tells a parser which items belong to the
 * listing. item_block gives the seven markup variants of one item, and numbered_items produces
 * predictable item data.
 */
#include "tests/listing/listing_fixtures.h"

#include "text/gbk_text.h"

namespace shelf::listing_testing {

namespace {

// An empty price gives no markup. Otherwise the price, a space and the yuan sign go inside a
// strong element followed by a newline.
std::string yuan_price(const std::string& price) {
    return price.empty() ? std::string()
                         : "<strong>" + price + " " + utf8_to_gbk("元") + "</strong>\n";
}

}  // namespace

// Any tpl other than 1 to 6 falls to the default, the seventh form. The forms differ in quoted or
// unquoted attributes, item or detail host, extra query parameters, the title given as link text
// or as an attribute, and the way the price is written.
std::string item_block(int tpl, const FixtureItem& item) {
    const std::string& id = item.id;
    const std::string& title = item.title;
    switch (tpl) {
        case 1:
            // The id appears in two links: the image link, and the permalink with parameters
            // before and after id=. The title sits between a newline and trailing spaces, and the
            // price follows the &yen; entity inside a price div.
            return "<dl class=\"item\"><dt><a href=\"http://item.shop.example/item.htm?id=" + id +
                   "\"><img src=\"x.jpg\"/></a></dt>\n<dd class=\"detail\">\n"
                   "<a target=\"_blank\" href=\"http://item.shop.example/item.htm?spm=a.1&id=" +
                   id + "&_u=1\" class=\"permalink\" style=\"\">\n" + title + "\n        </a>\n" +
                   (item.price.empty() ? ""
                                       : "<div class=\"price\"><s>&yen;</s><strong>" + item.price +
                                             "</strong>\n</div>\n") +
                   "</dd></dl>\n";
        case 2:
            return "<div class=\"item\"><a class=\"item-name\" "
                   "href=\"//item.shop.example/item.htm?id=" +
                   id + "\" target=\"_blank\">" + title + "</a>\n" +
                   (item.price.empty() ? ""
                                       : "<span class=\"c-price\">" + item.price + "</span>\n") +
                   "</div>\n";
        case 3:
            // The title appears only in the title attribute of an image link, with two spaces
            // before href.
            return "<div class=\"item\"><a title=\"" + title +
                   "\"  href=\"//item.shop.example/item.htm?id=" + id +
                   "\" target=\"_blank\"><img src=\"x.jpg\"/></a>\n" + yuan_price(item.price) +
                   "</div>\n";
        case 4:
            // The href starts on the line after the class and data attributes.
            return "<div class=\"item\"><a class=\"item-name\" data-spm=\"d4\"\n    "
                   "href=\"//detail.shop.example/"
                   "item.htm?id=" +
                   id + "&rn=abc\" target=\"_blank\">" + title + "</a>\n" +
                   (item.price.empty() ? ""
                                       : "<span class=\"c-price\">" + item.price + "</span>\n") +
                   "</div>\n";
        case 5:
            // This is the same as the fourth form but with unquoted attributes.
            return "<div class=item><a class=item-name data-spm=d5 "
                   "href=\"//detail.shop.example/item.htm?id=" +
                   id + "&rn=2\" target=_blank>" + title + "</a>\n" +
                   (item.price.empty() ? "" : "<span class=c-price>" + item.price + "</span>\n") +
                   "</div>\n";
        case 6:
            return "<div class=\"item\"><a class=\"permalink\" "
                   "href=\"//item.shop.example/item.htm?id=" +
                   id + "&ns=1\" target=\"_blank\">" + title + "</a>\n" + yuan_price(item.price) +
                   "</div>\n";
        default:
            // This is the unquoted version of the sixth form.
            return "<div class=item><a class=permalink href=\"//item.shop.example/item.htm?id=" +
                   id + "&ns=1\" target=_blank>" + title + "</a>\n" + yuan_price(item.price) +
                   "</div>\n";
    }
}

// Forms 0 and 1 are a page-info span, quoted and unquoted. Forms 2 and 3 are a b element, and any
// other form value gives form 3.
std::string page_info_element(int form, const std::string& info) {
    switch (form) {
        case 0:
            return "<span class=\"page-info\">" + info + "</span>";
        case 1:
            return "<span class=page-info>" + info + "</span>";
        case 2:
            return "<b class=\"ui-page-s-len\">" + info + "</b>";
        default:
            return "<b class=ui-page-s-len>" + info + "</b>";
    }
}

std::string fixture_page(const FixturePage& page) {
    std::string p = "<html><head><meta charset=\"gbk\"/><title>" + utf8_to_gbk("测试小店") +
                    "</title></head><body>\n<div class=\"side\">\n";
    for (const auto& item : page.side_bar) p += item_block(page.tpl, item);
    p += "</div>\n<div class=\"result\">" + utf8_to_gbk("共搜索到<span> ") + page.result_count +
         utf8_to_gbk(" </span>个符合条件的商品。") + "</div>\n";
    p += "<div class=\"bar\">" + utf8_to_gbk("排序：综合 销量 价格");
    // An empty page_info leaves the sort bar without page information.
    if (!page.page_info.empty()) p += page_info_element(page.info_form, page.page_info);
    p += "</div>\n<div class=\"items\">\n";
    for (const auto& item : page.items) p += item_block(page.tpl, item);
    // The pager contains an input with value 1.
    p += "</div>\n<div class=\"pager\">" + utf8_to_gbk("到第 <input value=\"1\"/> 页") + "</div>\n";
    p += "<div class=\"footer\">\n";
    for (const auto& item : page.footer) p += item_block(page.tpl, item);
    return p + "</div>\n</body></html>\n";
}

// For example, count 3 with first_id 100 gives ids 100, 101 and 102, with prices "10.50", "11.50"
// and "12.50". A count of zero or less returns an empty list.
std::vector<FixtureItem> numbered_items(int count, long long first_id) {
    std::vector<FixtureItem> items;
    for (int k = 0; k < count; ++k) {
        const std::string id = std::to_string(first_id + k);
        items.push_back({id, utf8_to_gbk("测试宝贝") + id, std::to_string(10 + k) + ".50"});
    }
    return items;
}

}  // namespace shelf::listing_testing
