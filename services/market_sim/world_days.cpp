#include "services/market_sim/world_days.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace shelf::sim {

namespace {

long long cents_of(const std::string& price) {
    const std::size_t dot = price.find('.');
    long long cents = std::atoll(price.substr(0, dot).c_str()) * 100;
    if (dot != std::string::npos) {
        std::string fraction = price.substr(dot + 1, 2);
        while (fraction.size() < 2) fraction += '0';
        cents += std::atoll(fraction.c_str());
    }
    return cents;
}

std::string money_text(long long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
}

/// A generated item of `shop` still listed, chosen by the day and `salt`, not in `taken`.
int pick_item(const World& world, const Shop& shop, int day, int salt, const std::set<int>& taken) {
    std::vector<int> candidates;
    for (const int index : shop.items) {
        const Item& item = world.items[static_cast<std::size_t>(index)];
        if (item.fixture.empty() && taken.count(index) == 0) candidates.push_back(index);
    }
    if (candidates.empty()) return -1;
    const std::uint64_t h = mix64(world.seed * 7919u + static_cast<std::uint64_t>(day) * 131u +
                                  static_cast<std::uint64_t>(salt));
    return candidates[h % candidates.size()];
}

}  // namespace

std::string raised_price(const std::string& price) {
    const long long cents = cents_of(price);
    return money_text(cents + cents / 10 + 100);
}

void advance_to_day(World& world, const SimConfig& config, int day) {
    if (world.shops.size() < 2) return;
    for (int d = 2; d <= day; ++d) {
        DayChange change;
        change.day = d;
        std::set<int> taken;
        // Three new items: two in the first shop, one in the second, at the end of their
        // listings.
        for (int k = 0; k < 3; ++k) {
            const std::size_t shop_index = k < 2 ? 0 : 1;
            Item item = generated_item(world, 300000 + d * 10 + k, config.hosts);
            Shop& shop = world.shops[shop_index];
            item.shop = static_cast<int>(shop_index);
            item.shop_category = shop.shop_categories[static_cast<std::size_t>(k % 2)];
            const int index = static_cast<int>(world.items.size());
            change.added.push_back({item.id, shop.label});
            world.item_index_[item.id] = world.items.size();
            world.items.push_back(std::move(item));
            shop.items.push_back(index);
            taken.insert(index);
        }
        // Two prices up, SKU prices with them: one in each shop.
        for (std::size_t shop_index = 0; shop_index < 2; ++shop_index) {
            const int index = pick_item(world, world.shops[shop_index], d,
                                        static_cast<int>(shop_index) + 1, taken);
            if (index < 0) continue;
            taken.insert(index);
            Item& item = world.items[static_cast<std::size_t>(index)];
            const std::string old_price = item.price;
            item.price = raised_price(item.price);
            for (Sku& sku : item.skus) sku.price = raised_price(sku.price);
            change.repriced.push_back(
                {item.id, world.shops[shop_index].label, old_price, item.price});
        }
        // One item off the second shop's listing (its page stays, as a delisted item's does).
        if (const int index = pick_item(world, world.shops[1], d, 7, taken); index >= 0) {
            Shop& shop = world.shops[1];
            shop.items.erase(std::find(shop.items.begin(), shop.items.end(), index));
            taken.insert(index);
            change.removed.push_back({world.items[static_cast<std::size_t>(index)].id, shop.label});
        }
        if (d >= 3) {
            if (const int index = pick_item(world, world.shops[0], d, 11, taken); index >= 0) {
                Item& item = world.items[static_cast<std::size_t>(index)];
                const std::string old_title = item.title;
                item.title = "新" + item.title;
                change.retitled.push_back({item.id, world.shops[0].label, old_title, item.title});
            }
        }
        world.day_changes.push_back(std::move(change));
    }
    world.day = std::max(1, day);
}

void add_large_shop(World& world, const SimConfig& config) {
    if (config.large_shop_items <= 0) return;
    Shop shop;
    shop.label = "shop8000";
    shop.name = "青岚大店";
    shop.listing_template = 1;
    // 40 a page keeps 1000 items within the 35 pages one listing walks.
    shop.per_page = 40;
    shop.shop_categories = {908001, 908002};
    const int shop_index = static_cast<int>(world.shops.size());
    for (int k = 0; k < config.large_shop_items; ++k) {
        Item item = generated_item(world, 500000 + k, config.hosts);
        item.shop = shop_index;
        item.shop_category = shop.shop_categories[static_cast<std::size_t>(k % 2)];
        shop.items.push_back(static_cast<int>(world.items.size()));
        world.item_index_[item.id] = world.items.size();
        world.items.push_back(std::move(item));
    }
    world.shops.push_back(std::move(shop));
}

nlohmann::json day_changes_json(const World& world) {
    using nlohmann::json;
    json days = json::array();
    for (const DayChange& c : world.day_changes) {
        json d;
        d["day"] = c.day;
        d["added"] = json::array();
        for (const auto& a : c.added)
            d["added"].push_back({{"item_id", std::to_string(a.item_id)}, {"shop", a.shop}});
        d["repriced"] = json::array();
        for (const auto& r : c.repriced)
            d["repriced"].push_back({{"item_id", std::to_string(r.item_id)},
                                     {"shop", r.shop},
                                     {"old_price", r.old_price},
                                     {"new_price", r.new_price}});
        d["retitled"] = json::array();
        for (const auto& r : c.retitled)
            d["retitled"].push_back({{"item_id", std::to_string(r.item_id)},
                                     {"shop", r.shop},
                                     {"old_title", r.old_title},
                                     {"new_title", r.new_title}});
        d["removed"] = json::array();
        for (const auto& r : c.removed)
            d["removed"].push_back({{"item_id", std::to_string(r.item_id)}, {"shop", r.shop}});
        days.push_back(d);
    }
    return days;
}

}  // namespace shelf::sim
