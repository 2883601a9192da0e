#pragma once

// Everything gathered for one item: one row of the data package. Every field starts empty for
// every item; a stage that gets nothing leaves its fields empty.

#include "text/gbk_text.h"

namespace shelf {

struct ItemRecord {
    Text item_id;          ///< numeric id, from the item list row
    bool is_mall = false;  ///< the item source marks a mall item (not written)
    Text title;            ///< entities decoded; "&quot;" already written as two double quotes
    Text category_id;
    Text location_state;
    Text location_city;
    Text price;
    Text quantity;
    Text sku_combination;  ///< price:quantity::pid:vid;...; per SKU
    Text sales_value_ids;  ///< pid:vid; for every sales-property value of the page
    Text properties;       ///< sales_value_ids followed by the converted property pairs
    Text input_pids;
    Text input_values;
    Text property_aliases;      ///< pid:vid:alias; entries
    Text food_params;           ///< empty for items that are not food
    Text description;           ///< double quotes already doubled
    Text wireless_description;  ///< "<wapDesc>...</wapDesc>", double quotes already doubled
    Text subtitle;
    Text picture_entries;  ///< main picture entries, then sales-value picture entries

    bool operator==(const ItemRecord&) const = default;
};

}  // namespace shelf
