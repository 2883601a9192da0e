/*
 * Derives from a typed address the shop host, whether the address is accepted, and the first
 * listing page to fetch, for shop mode and list mode. `listing_page_address` then builds every
 * later page from the stored `ListingTarget`. The analysis functions only fill their result
 * structs and leave storing to the caller. In list mode the first page comes from
 * `listing_page_address` itself, so page 1 and page N share one form.
 */
#include "listing/address_analysis.h"

#include <string>

namespace shelf {

namespace {

Text category_search_address(const Text& host, std::string_view parameter, const Text& key,
                             std::string_view page_number) {
    return "https://" + host + "/" + host + "/search.htm?&search=y&" + Text(parameter) + "=" + key +
           "&viewType=grid&orderType=_hotsell&pageNum=" + Text(page_number);
}

Text whole_address_key(std::string_view address, const Text& host) {
    return "https://" + host + "/" + host + "/" + trim_spaces(text_after_last(address, "/"));
}

}  // namespace

// The https marker is tried first, so an address holding both prefixes takes its host from the
// https one.
Text address_host(std::string_view address) {
    Text host = trim_spaces(text_between(address, "https://", "/"));
    if (host.empty()) host = trim_spaces(text_between(address, "http://", "/"));
    return host;
}

ShopAddressAnalysis analyse_shop_address_text(std::string_view address, std::string_view item_host,
                                              std::string_view mall_item_host) {
    ShopAddressAnalysis result;
    result.shop_host = address_host(address);
    const Text& host = result.shop_host;
    // On refusal the host found is still returned, and `analyse_shop_address` stores it in the
    // target anyway.
    if (host.empty() || host == item_host || host == mall_item_host) return result;
    result.accepted = true;
    // This first page has no page number, while `listing_page_address` in shop mode adds
    // "&pageNum=N" for the pages of the walk.
    result.first_page = "https://" + host + "/" + host + "/search.htm?search=y";
    return result;
}

CategoryAddressAnalysis analyse_category_address_text(std::string_view address) {
    CategoryAddressAnalysis result;
    ListingTarget& target = result.target;
    target.shop_host = address_host(address);
    const Text& host = target.shop_host;

    // Each test below may overwrite the form and key set by an earlier one, so the last match
    // wins. For example, "…/category-5.htm?…&scid=7&…" matches here, at "category-" and at the
    // final pair, and ends as by_address. Detection looks for "scid=" but extraction needs
    // "&scid=", so "?scid=7" alone leaves an empty key.
    if (contains_text(address, "scid=")) {
        target.listing_form = ListingForm::by_scid;
        target.category_key = trim_spaces(text_between(address, "&scid=", "&"));
    }
    if (contains_text(address, "catId=")) {
        target.listing_form = ListingForm::by_cat_id;
        target.category_key = trim_spaces(text_between(address, "&catId=", "&"));
    }
    if (contains_text(address, "category-")) {
        target.listing_form = ListingForm::by_cat_id;
        // For example, "category-123-4.htm" gives "123-4" up to the ".", then "123" before the
        // "-".
        Text key = trim_spaces(text_between(address, "category-", "."));
        if (contains_text(key, "-")) key = text_before(key, "-");
        target.category_key = key;
    }
    // The key of a by_address target is a whole rebuilt address, not an id.
    if (contains_text(address, "searcy_type") || contains_text(address, "categoryp")) {
        target.listing_form = ListingForm::by_address;
        target.category_key = whole_address_key(address, host);
    }
    // This case overrides the "category-" result above; every "#bd" anywhere in the rebuilt
    // address is removed.
    if (contains_text(address, "category-") && contains_text(address, "scid=")) {
        target.listing_form = ListingForm::by_address;
        target.category_key = replace_all(whole_address_key(address, host), "#bd", "");
    }

    // The form may already be set here, and the refused target still carries it and the host back
    // to the caller.
    if (target.category_key.empty()) return result;
    result.accepted = true;
    result.first_page = listing_page_address(CollectMode::list, target, 1);
    return result;
}

Text listing_page_address(CollectMode mode, const ListingTarget& target, int page) {
    const Text number = std::to_string(page);
    const Text& host = target.shop_host;
    if (mode == CollectMode::shop) {
        return "https://" + host + "/" + host + "/search.htm?search=y&pageNum=" + number;
    }
    // Single mode has no listing pages, so the empty text comes back.
    if (mode != CollectMode::list) return {};
    switch (target.listing_form) {
        case ListingForm::by_scid:
            return category_search_address(host, "scid", target.category_key, number);
        case ListingForm::by_cat_id:
            return category_search_address(host, "catId", target.category_key, number);
        case ListingForm::by_address:
            return target.category_key + "&pageNum=" + number;
        case ListingForm::no_form:
            break;
    }
    return {};
}

}  // namespace shelf
