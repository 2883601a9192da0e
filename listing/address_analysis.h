#pragma once

// Address analysis of the "添加到列表" command, as pure functions: which shop host and which
// category an address names, and the addresses of the listing pages that follow from it.

#include <string_view>

#include "listing/collect_mode.h"
#include "listing/listing_target.h"
#include "text/gbk_text.h"

namespace shelf {

/// The host between "https://" and the next "/", trimmed; when that is empty, the same after
/// "http://". Markers are found without regard to case. An address with no "/" after its host
/// gives the empty text.
Text address_host(std::string_view address);

struct ShopAddressAnalysis {
    Text shop_host;
    bool accepted = false;  ///< false: no host, or an item-page host
    Text first_page;        ///< "https://H/H/search.htm?search=y" when accepted
};

/// Shop mode: refuses an address without host and the item-page hosts (`item_host`,
/// `mall_item_host`, compared exactly).
ShopAddressAnalysis analyse_shop_address_text(std::string_view address, std::string_view item_host,
                                              std::string_view mall_item_host);

struct CategoryAddressAnalysis {
    ListingTarget target;
    bool accepted = false;  ///< false: no category found (`category_key` empty)
    Text first_page;        ///< page 1 of the category when accepted
};

/// List mode. The tests run on the address as typed, in this order, each later match
/// overriding the earlier ones: "scid=" (by_scid, the number after "&scid="), "catId="
/// (by_cat_id, the number after "&catId="), "category-" (by_cat_id, the number after it up to
/// "." and before any "-"), "searcy_type" or "categoryp" (by_address), both "category-" and
/// "scid=" (by_address, "#bd" removed). The host is not checked in this mode.
CategoryAddressAnalysis analyse_category_address_text(std::string_view address);

/// Page `page` of a listing: the shop's search pages in shop mode, the category's pages in
/// list mode (by the target's form); empty for single mode or a list target without form.
Text listing_page_address(CollectMode mode, const ListingTarget& target, int page);

}  // namespace shelf
