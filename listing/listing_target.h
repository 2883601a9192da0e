#pragma once

// The shop or category a listing walks, and the pages it walks.

#include "text/gbk_text.h"

namespace shelf {

/// Which kind of category address was given (shop mode leaves `no_form`).
enum class ListingForm {
    no_form = 0,
    by_scid = 1,     ///< "scid=" in the address: `category_key` is the category number
    by_cat_id = 2,   ///< "catId=" or "category-NNN": `category_key` is the category number
    by_address = 3,  ///< `category_key` is the whole listing address without its page number
};

struct ListingTarget {
    Text shop_host;  ///< the shop's own host, taken from the address
    ListingForm listing_form = ListingForm::no_form;
    Text category_key;

    bool operator==(const ListingTarget&) const = default;
};

/// The pages a listing walks: `page_cursor` + 1 to `last_page`. `page_cursor` is the number of
/// the page listed last; listing goes on while it is below `last_page`.
struct PageRange {
    int last_page = 0;
    int page_cursor = 0;

    bool operator==(const PageRange&) const = default;
};

}  // namespace shelf
