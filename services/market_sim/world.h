#pragma once

// The simulated marketplace: categories with their property catalogues, shops and items.
// Built deterministically from a seed and a size, plus hand-written items from a fixtures
// folder. All texts here are UTF-8; the page writers convert to GBK where the marketplace
// speaks GBK.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/market_sim/sim_config.h"

namespace shelf::sim {

inline constexpr std::int64_t BRAND_PID = 20000;
inline constexpr std::int64_t COLOUR_PID = 1627207;
inline constexpr std::int64_t SIZE_PID = 20509;
inline constexpr std::int64_t INPUT_VID = 573570674;

struct CatalogueValue {
    std::string name;  ///< the standard name (name_alias)
    std::int64_t vid = 0;
};

struct CatalogueProperty {
    std::string name;
    std::int64_t pid = 0;
    std::int64_t parent_pid = 0;
    std::int64_t parent_vid = 0;
    bool is_colour = false;
    bool is_input = false;  ///< accepts values outside its list
    bool is_sale = false;
    std::vector<CatalogueValue> values;
};

struct Category {
    std::int64_t cid = 0;
    std::string name;
    std::vector<CatalogueProperty> properties;
    /// How the engine gets the catalogue: "tool" (the property tool answers), "archive"
    /// (the tool refuses and the maker's archive holds it) or "category_service" (the tool
    /// refuses and the maker's archive holds an empty file).
    std::string source = "tool";
};

/// One sales-property value shown on the item page.
struct SalesValue {
    std::int64_t pid = 0;
    std::int64_t vid = 0;
    std::string shown;  ///< name on the page (raw page text, entities as written)
    /// Picture path on the image host ("" for none).
    std::string picture;
};

struct Sku {
    std::vector<int> values;  ///< indexes into Item::sales_values, in path order
    std::string price;
    int stock = 0;
    std::int64_t sku_id = 0;
};

/// One property of the mobile detail reply.
struct DetailProperty {
    std::string name;
    std::string value;  ///< as in the detail reply (may hold "," ",," or ";")
};

/// Page-shape choices, so that every marker alternative the engine knows is exercised.
struct PageShape {
    int id_marker = 0;               ///< 0 itemId:"", 1 itemId:'', 2 item_id" value="", 3 J_itemId
    int category_marker = 0;         ///< 0 item%5f link, 1 data-catid attribute
    bool compact_skus = false;       ///< marketplace: the compact skuMap form
    bool sib_fallback_url = false;   ///< marketplace: no wholeSibUrl, the '...' form
    bool sib_location_form = false;  ///< marketplace: location:'' instead of sendCity
    /// "page" (<title>), "json_late" (title only in JSON after byte 5000: mall pages),
    /// "json_early" (title only in JSON before byte 5000: the item fails).
    std::string title_form = "page";
};

struct Item {
    std::int64_t id = 0;
    bool mall = false;
    int shop = 0;  ///< index into World::shops
    std::int64_t shop_category = 0;
    std::string title;  ///< raw page form, entities as written ("&quot;" ...)
    std::int64_t cid = 0;
    std::string location;  ///< e.g. 浙江杭州
    std::string price;
    std::string subtitle;
    std::vector<SalesValue> sales_values;
    std::vector<Sku> skus;
    std::vector<DetailProperty> properties;
    /// Food items: production dates as shown ("" when the page shows none).
    bool food = false;
    std::string production_start;
    std::string production_end;
    std::string description;  ///< raw description HTML as the description interface holds it
    std::vector<std::string> mobile_pages;   ///< raw page strings of the mobile description
    std::vector<std::string> main_pictures;  ///< picture paths of the gallery
    PageShape shape;
    /// Hand-written items only: the item page is padded (inside a comment before its footer)
    /// to at least this many bytes.
    std::size_t page_bytes = 0;
    std::string fixture;  ///< file name when hand-written
    int quantity() const;
};

struct Shop {
    std::string label;  ///< host is label + "." + shop_domain
    std::string name;
    int listing_template = 1;  ///< 1..7
    int page_info_form = 0;    ///< 0..3
    bool login_required = false;
    int per_page = 20;
    std::vector<std::int64_t> shop_categories;
    std::vector<int> items;  ///< indexes into World::items, in listing order
    /// A listing-only shop of many pages whose rows repeat the world's items.
    int synthetic_pages = 0;
    /// The last N items of every full listing page show no price, so a page can hold, say,
    /// 20 items and only 18 prices.
    int unpriced_per_page = 0;
    /// Whether the item at `position` (0-based, in listing order) shows no price on its page.
    bool unpriced_at(std::size_t position, std::size_t row_count) const;
};

/// What one day changed (texts UTF-8, prices as listed).
struct DayChange {
    int day = 0;
    struct Added {
        std::int64_t item_id = 0;
        std::string shop;
    };
    struct Repriced {
        std::int64_t item_id = 0;
        std::string shop;
        std::string old_price;
        std::string new_price;
    };
    struct Retitled {
        std::int64_t item_id = 0;
        std::string shop;
        std::string old_title;
        std::string new_title;
    };
    struct Removed {
        std::int64_t item_id = 0;
        std::string shop;
    };
    std::vector<Added> added;
    std::vector<Repriced> repriced;
    std::vector<Retitled> retitled;
    std::vector<Removed> removed;
};

class World {
public:
    /// Builds the world; `error` tells why fixtures could not be read (the generated part is
    /// still complete).
    static World build(const SimConfig& config, std::string* error = nullptr);

    std::uint64_t seed = 0;
    std::vector<Category> categories;
    std::vector<Shop> shops;
    std::vector<Item> items;
    int day = 1;  ///< the day it shows (`SimConfig::day`)
    std::vector<DayChange> day_changes;  ///< what days 2..day changed

    const Item* find_item(std::int64_t id) const;
    const Category* find_category(std::int64_t cid) const;
    const Shop* find_shop(const std::string& label) const;
    /// Rows a shop listing shows for (`scid` 0 = the whole shop), in order: item indexes.
    std::vector<int> listing_rows(const Shop& shop, std::int64_t scid) const;

private:
    friend bool add_fixture_item(World& world, const std::filesystem::path& file,
                                 std::string& error);
    friend void advance_to_day(World& world, const SimConfig& config, int day);
    friend void add_large_shop(World& world, const SimConfig& config);
    std::map<std::int64_t, std::size_t> item_index_;
    std::string image_host_;  ///< for the pictures that fixtures ask for by number
};

/// Reads one hand-written item file (UTF-8 JSON) into `world`; false with `error` set when
/// the file is unusable.
bool add_fixture_item(World& world, const std::filesystem::path& file, std::string& error);

/// The generated item number `index` (the same for the same seed and hosts).
Item generated_item(const World& world, int index, const SimHosts& hosts);

/// 64-bit mixing hash (splitmix64 finaliser), the source of every "random" choice.
std::uint64_t mix64(std::uint64_t x);
std::uint64_t hash_text(std::uint64_t seed, const std::string& text);

}  // namespace shelf::sim
