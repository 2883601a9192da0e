/*
 * Writes the JSON manifest that tells tests what the simulated marketplace holds and what a
 * correct scrape of each item should yield. build_manifest gathers the seed, hosts, credentials,
 * categories and each shop's rows and shop categories from the World, then calls expected_item for
 * every item. expected_item derives each expected field from the item's raw data through ordered
 * string rewrites: entity decoding, conversion against the category catalogue, food parameters,
 * and description and picture addresses. write_manifest saves through a ".part" file and a rename,
 * and shop_list_text prints a summary of a built manifest.
 */
#include "services/market_sim/manifest.h"
#include "services/market_sim/world_days.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "services/market_sim/pages.h"
#include "services/market_sim/pictures.h"

namespace shelf::sim {

namespace {

using nlohmann::json;

std::string str(std::int64_t n) { return std::to_string(n); }

// Scans left to right and resumes after the inserted text, so replacement text is never rescanned:
// "a" to "aa" on "aa" gives "aaaa". The early return avoids an endless loop on an empty pattern.
std::string replace_every(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

/// Splits UTF-8 text into characters.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    // The lead byte sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four. A sequence cut short at the end is returned shorter, since substr stops at the text's
    // end.
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(k, n));
        k += n;
    }
    return out;
}

// The replacements run in this order, and &amp; is not decoded, so "&amp;lt;" stays as it is.
// &quot; becomes two double quotes, the same doubling normalise_description gives every quote.
std::string decode_title(const std::string& raw) {
    std::string t = raw;
    t = replace_every(t, "&apos;", "'");
    t = replace_every(t, "&lt;", "<");
    t = replace_every(t, "&gt;", ">");
    t = replace_every(t, "&middot;", "·");
    t = replace_every(t, "&rsquo;", "’");
    t = replace_every(t, "&mdash;", "—");
    t = replace_every(t, "&lsquo;", "‘");
    t = replace_every(t, "&quot;", "\"\"");
    return t;
}

/// Pieces of a detail value: split at commas; ",," keeps one comma at the end of the piece
/// before it ("a,,b" gives "a," and "b").
std::vector<std::string> value_pieces(const std::string& value) {
    // Starts with one empty piece, so an empty value gives one empty piece and a trailing comma an
    // empty last one. For example, "a,b," gives "a", "b", "", and "a,,,b" gives "a,", "", "b".
    std::vector<std::string> pieces(1);
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] == ',' && k + 1 < value.size() && value[k + 1] == ',') {
            pieces.back() += ',';
            pieces.emplace_back();
            ++k;
        } else if (value[k] == ',') {
            pieces.emplace_back();
        } else {
            pieces.back() += value[k];
        }
    }
    return pieces;
}

// A null category gives null, so an item without a catalogue matches no property. Of several
// properties with the name, the first is returned.
const CatalogueProperty* catalogue_property(const Category* c, const std::string& name) {
    if (!c) return nullptr;
    for (const auto& p : c->properties)
        if (p.name == name) return &p;
    return nullptr;
}

// Uses std::chrono, so month and year ends roll over: "2024-02-28" plus 1 gives "2024-02-29" and
// plus 2 gives "2024-03-01". Text without three leading numbers gives an empty string.
std::string add_days(const std::string& date, int days) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return "";
    namespace chr = std::chrono;
    const chr::sys_days start{chr::year_month_day(
        chr::year(y), chr::month(static_cast<unsigned>(m)), chr::day(static_cast<unsigned>(d)))};
    const chr::year_month_day out(start + chr::days(days));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(out.year()),
                  static_cast<unsigned>(out.month()), static_cast<unsigned>(out.day()));
    return buf;
}

// One property name with a single piece of its value.
struct Pair {
    std::string name;
    std::string value;
};

// The order matters: food_params reads these by index, v[0] to v[8], and the third name's value
// (v[2]) fills both factory and supplier.
const std::vector<std::string> FOOD_NAMES = {"厂家联系方式", "产品标准号", "厂名",
                                             "厂址",         "食品添加剂", "配料表",
                                             "保质期",       "储藏方法",   "生产许可证编号"};

// First match only; a missing name gives an empty value and so an empty food key.
std::string first_value(const std::vector<Pair>& pairs, const std::string& name) {
    for (const auto& p : pairs)
        if (p.name == name) return p.value;
    return "";
}

std::string normalise_description(const std::string& raw) {
    std::string d = replace_every(raw, "\"", "\"\"");
    d = replace_every(d, "=\"\"//", "=\"\"http://");
    d = replace_every(d, "https://", "http://");
    d = replace_every(d, "\\", "");
    d = replace_every(d, "_.webp", "");
    return d;
}

/// Addresses (without "http://") found after `marker` up to the next double quote.
std::vector<std::string> addresses_after(const std::string& text, const std::string& marker) {
    std::vector<std::string> out;
    for (std::size_t pos = text.find(marker); pos != std::string::npos;
         pos = text.find(marker, pos)) {
        // The search goes on after the marker. When no closing quote follows, find gives npos and
        // substr takes the rest of the text.
        pos += marker.size();
        out.push_back(text.substr(pos, text.find('"', pos) - pos));
    }
    return out;
}

// Each address must contain a '/'. Its path from there up to any '?' (for example "/a/b.jpg" from
// "img.host/a/b.jpg?x=1") decides through picture_outcome whether the fetch fails, and only a
// working picture gets a format.
json picture_list(const SimConfig& config, const std::vector<std::string>& addresses) {
    json list = json::array();
    for (const auto& a : addresses) {
        std::string path = a.substr(a.find('/'));
        path = path.substr(0, path.find('?'));
        const PictureOutcome outcome = picture_outcome(config, path);
        list.push_back(
            {{"address", "http://" + a},
             {"fails", outcome != PictureOutcome::picture},
             {"type",
              outcome == PictureOutcome::picture ? picture_format(config.seed, path) : ""}});
    }
    return list;
}

}  // namespace

// An item whose title form is "json_early" is expected to fail and gets an empty title, but every
// other field is still filled.
json expected_item(const World& world, const SimConfig& config, const Item& item) {
    const Category* cat = world.find_category(item.cid);
    json e;
    const bool fails = item.shape.title_form == "json_early";
    e["expect_failure"] = fails;
    e["title"] = fails ? "" : decode_title(item.title);
    e["category_id"] = str(item.cid);

    // Location: the province is two characters, three for the two long names.
    const auto chars = characters(item.location);
    // rfind(…, 0) == 0 tests for a prefix, and the split counts characters, not bytes. A location
    // no longer than the province leaves the city empty, so the city repeats the province.
    const std::size_t head =
        (item.location.rfind("黑龙江", 0) == 0 || item.location.rfind("内蒙古", 0) == 0) ? 3 : 2;
    std::string state, city;
    for (std::size_t k = 0; k < chars.size(); ++k) (k < head ? state : city) += chars[k];
    e["location_state"] = state;
    e["location_city"] = city.empty() ? state : city;
    e["price"] = item.price;
    e["quantity"] = std::to_string(item.quantity());

    // Each SKU is put in front of the string, so SKUs appear in reverse order as
    // price:stock::pid:vid;… On mall items, sales values with both ids negative are left out of
    // the path.
    std::string skus;
    for (const auto& s : item.skus) {
        std::string path;
        for (int v : s.values) {
            const SalesValue& sv = item.sales_values[static_cast<std::size_t>(v)];
            if (item.mall && sv.pid < 0 && sv.vid < 0) continue;
            path += str(sv.pid) + ":" + str(sv.vid) + ";";
        }
        skus = s.price + ":" + std::to_string(s.stock) + "::" + path + skus;
    }
    e["sku_combination"] = skus;

    std::string sales_ids, aliases;
    // Every sales value is listed as pid:vid. A value whose shown text differs from its catalogue
    // name also becomes an alias; the catalogue name is empty when no entry matches, and the last
    // match wins. In aliases, &quot; becomes two single quotes.
    for (const auto& sv : item.sales_values) {
        sales_ids += str(sv.pid) + ":" + str(sv.vid) + ";";
        std::string standard;
        for (const auto& p : cat ? cat->properties : std::vector<CatalogueProperty>{})
            if (p.pid == sv.pid)
                for (const auto& v : p.values)
                    if (v.vid == sv.vid) standard = v.name;
        if (standard != sv.shown) {
            std::string alias = replace_every(sv.shown, "&quot;", "''");
            alias = replace_every(alias, "&lt;", "<");
            alias = replace_every(alias, "&gt;", ">");
            aliases += str(sv.pid) + ":" + str(sv.vid) + ":" + alias + ";";
        }
    }
    e["sales_value_ids"] = sales_ids;
    e["property_aliases"] = aliases;

    // Property pairs as the detail reply gives them.
    std::vector<Pair> pairs;
    // Semicolons in a value become "//" before the comma split, and each piece becomes its own
    // pair under the property's name.
    for (const auto& p : item.properties)
        for (const auto& piece : value_pieces(replace_every(p.value, ";", "//")))
            pairs.push_back({p.name, piece});
    // Any one of these four property names marks the item as food.
    bool food = false;
    for (const auto& p : pairs)
        if (p.name == "食品添加剂" || p.name == "配料表" || p.name == "水果种类" ||
            p.name == "生产许可证编号")
            food = true;
    std::string food_params;
    if (food) {
        std::vector<std::string> v;
        for (const auto& n : FOOD_NAMES) v.push_back(first_value(pairs, n));
        // Without a production end date the date keys stay empty. With one, the stock dates follow
        // from it: end "2024-03-01" gives stock_date_start "2024-03-02" (+1) and stock_date_end
        // "2024-03-09" (+8).
        std::string d = ";product_date_start:;stock_date_end:;stock_date_start:;";
        if (!item.production_end.empty())
            d = item.production_end + ";product_date_start:" + item.production_start +
                ";stock_date_end:" + add_days(item.production_end, 8) +
                ";stock_date_start:" + add_days(item.production_end, 1);
        food_params = "contact:" + v[0] + ";design_code:" + v[1] + ";factory:" + v[2] +
                      ";factory_site:" + v[3] + ";food_additive:" + v[4] + ";mix:" + v[5] +
                      ";period:" + v[6] + ";plan_storage:" + v[7] + ";prd_license_no:" + v[8] +
                      ";product_date_end:" + d + ";supplier:" + v[2] + ";";
        // ASCII commas become full-width commas across the whole food string, values included.
        food_params = replace_every(food_params, ",", "，");
        // Each pair with a food name and exactly the value that was taken is dropped from the
        // property list. Other pieces under the same name stay and go on to conversion.
        for (std::size_t k = 0; k < FOOD_NAMES.size(); ++k) {
            std::vector<Pair> kept;
            for (const auto& p : pairs)
                if (!(p.name == FOOD_NAMES[k] && p.value == v[k])) kept.push_back(p);
            pairs = kept;
        }
    }
    e["food_params"] = food_params;

    // Conversion with the category catalogue.
    std::string converted, input_pids, input_values, brand;
    int random_ids = 0;
    // Size and colour pairs are skipped here. Every other pair becomes either a catalogue pid:vid
    // or an input property.
    for (const auto& p : pairs) {
        if (p.name == "尺码" || p.name == "颜色" || p.name == "颜色分类") continue;
        std::string name = p.name;
        // A weight in grams falls back to the net-content property when the category has no weight
        // property.
        if (name == "重量(g)" && !catalogue_property(cat, name)) name = "净含量";
        const CatalogueProperty* prop = catalogue_property(cat, name);
        std::int64_t vid = 0;
        // The last catalogue value with an equal name wins, and vid 0 means no match.
        if (prop)
            for (const auto& v : prop->values)
                if (v.name == p.value) vid = v.vid;
        // brand holds the brand value seen so far, so a model or series seen before the brand is
        // joined to an empty brand.
        if (prop && prop->pid == BRAND_PID) brand = p.value;
        if (prop && vid != 0) {
            converted += str(prop->pid) + ":" + str(vid) + ";";
        } else if (!prop && (p.name == "型号" || p.name == "系列")) {
            if (input_pids.find("20000") == std::string::npos) {
                input_pids = "20000," + input_pids;
                input_values = brand + ";" + p.name + ";" + p.value + "," + input_values;
            } else {
                input_values =
                    replace_every(input_values, brand, brand + ";" + p.name + ";" + p.value);
            }
        } else {
            // Any other unmatched pair becomes an input property with INPUT_VID. A property
            // missing from the catalogue has no pid, so it is written as "{random}" and counted.
            // Input pids and values are prepended, so they read in reverse order.
            std::string pid = prop ? str(prop->pid) : "{random}";
            if (!prop) ++random_ids;
            converted += pid + ":" + str(INPUT_VID) + ";";
            input_pids = pid + "," + input_pids;
            input_values = p.value + "," + input_values;
        }
    }
    input_values = replace_every(input_values, "&quot;", "''");
    input_values = replace_every(input_values, "&gt;", ">");
    input_values = replace_every(input_values, "&lt;", "<");
    // Sales ids come first, followed by the converted pairs.
    e["properties"] = sales_ids + converted;
    e["input_pids"] = input_pids;
    e["input_values"] = input_values;
    e["random_property_ids"] = random_ids;
    e["catalogue_source"] = cat ? cat->source : "none";

    // The selling point is trimmed of spaces (and, on mall pages, cleared of tabs).
    std::string subtitle = item.mall ? replace_every(item.subtitle, "\t", "") : item.subtitle;
    // Repeats until neither an ASCII nor an ideographic space is at either end, since removing one
    // kind can uncover the other.
    for (bool changed = true; changed;) {
        changed = false;
        for (const std::string space : {" ", "　"}) {
            if (subtitle.rfind(space, 0) == 0) subtitle.erase(0, space.size()), changed = true;
            if (subtitle.size() >= space.size() &&
                subtitle.compare(subtitle.size() - space.size(), space.size(), space) == 0)
                subtitle.erase(subtitle.size() - space.size()), changed = true;
        }
    }
    e["subtitle"] = subtitle;
    const std::string description = normalise_description(item.description);
    e["description"] = description;
    std::string wap;
    for (const auto& page : item.mobile_pages) {
        std::string w = page;
        const std::size_t open = w.find("<img size=");
        if (open != std::string::npos) {
            const std::size_t close = w.find(">//", open);
            if (close != std::string::npos) w.replace(open, close + 3 - open, "<img>http://");
        }
        wap += w;
    }
    wap = replace_every(wap, "\"", "\"\"");
    wap = replace_every(wap, "<img>//", "<img>http://");
    wap = replace_every(wap, "https://", "http://");
    e["wireless_description"] = "<wapDesc>" + wap + "</wapDesc>";
    e["has_promotion_table"] = description.find("<table") != std::string::npos;
    e["has_link"] = description.find("href=") != std::string::npos;

    e["description_pictures"] =
        picture_list(config, addresses_after(description, "src=\"\"http://"));
    e["background_pictures"] =
        picture_list(config, addresses_after(description, "background=\"\"http://"));
    std::vector<std::string> wireless_pictures;
    for (std::size_t pos = wap.find("<img>http://"); pos != std::string::npos;
         pos = wap.find("<img>http://", pos)) {
        pos += 12;
        wireless_pictures.push_back(wap.substr(pos, wap.find("</img>", pos) - pos));
    }
    e["wireless_pictures"] = picture_list(config, wireless_pictures);

    json mains = json::array();
    for (const auto& pic : item.main_pictures)
        mains.push_back("http://" + config.hosts.image_host + pic);
    e["main_pictures"] = mains;
    json sales_pictures = json::array();
    for (const auto& sv : item.sales_values)
        if (!sv.picture.empty())
            sales_pictures.push_back(
                {{"value", str(sv.pid) + ":" + str(sv.vid)},
                 {"address", "http://" + config.hosts.image_host + sv.picture}});
    e["sales_value_pictures"] = sales_pictures;
    return e;
}

// PageWriter supplies the login cookie value, each shop's host and, for maker_data_file, catalogue
// JSON.
json build_manifest(const World& world, const SimConfig& config) {
    PageWriter writer(world, config);
    json m;
    m["seed"] = config.seed;
    m["item_count"] = world.items.size();
    const SimHosts& h = config.hosts;
    m["hosts"] = {{"item_host", h.item_host},
                  {"mall_item_host", h.mall_item_host},
                  {"sku_info_host", h.sku_info_host},
                  {"mobile_api_host", h.mobile_api_host},
                  {"open_api_gateway", h.open_api_gateway},
                  {"open_platform_host", h.open_platform_host},
                  {"category_service", h.category_service},
                  {"item_get_service", h.item_get_service},
                  {"login_page_url", h.login_page_url},
                  {"maker_service_base", h.maker_service_base},
                  {"image_host", h.image_host},
                  {"desc_host", h.desc_host},
                  {"shop_domain", h.shop_domain},
                  {"private_source_prefix", h.private_source_prefix}};
    json creds = json::array();
    for (const auto& c : config.credentials)
        creds.push_back({{"key", c.key}, {"secret", c.secret}});
    m["credentials"] = creds;
    m["login_cookie"] = {{"name", LOGIN_COOKIE}, {"value", writer.login_cookie_value()}};
    m["decoy_ids"] = {str(DECOY_TOP_ID), str(DECOY_BOTTOM_ID)};

    json cats = json::array();
    for (const auto& c : world.categories)
        cats.push_back({{"cid", str(c.cid)}, {"name", c.name}, {"source", c.source}});
    m["categories"] = cats;

    json shops = json::array();
    for (const auto& s : world.shops) {
        const std::string host = writer.host_of_shop(s);
        json rows = json::array();
        // The rows of shop category 0 are the shop's listed items. A row's price is left empty at
        // positions the shop marks as unpriced.
        const std::vector<int> listed = world.listing_rows(s, 0);
        for (std::size_t k = 0; k < listed.size(); ++k) {
            const Item& it = world.items[static_cast<std::size_t>(listed[k])];
            rows.push_back({{"item_id", str(it.id)},
                            {"name", it.title},
                            {"price", s.unpriced_at(k, listed.size()) ? std::string() : it.price},
                            {"address", "http://" + h.item_host + "/item.htm?id=" + str(it.id)}});
        }
        json categories = json::array();
        for (auto scid : s.shop_categories) {
            json ids = json::array();
            for (int index : world.listing_rows(s, scid))
                ids.push_back(str(world.items[static_cast<std::size_t>(index)].id));
            categories.push_back({{"scid", str(scid)}, {"item_ids", ids}});
        }
        // A per_page below 1 counts as 1, so the page count (rows rounded up to whole pages) never
        // divides by zero; 25 rows at 10 per page give 3 pages.
        const std::size_t per = static_cast<std::size_t>(std::max(1, s.per_page));
        shops.push_back({{"label", s.label},
                         {"host", host},
                         {"address", "https://" + host + "/"},
                         {"template", s.listing_template},
                         {"page_info_form", s.page_info_form},
                         {"login_required", s.login_required},
                         {"per_page", s.per_page},
                         {"unpriced_per_page", s.unpriced_per_page},
                         {"synthetic", s.synthetic_pages > 0},
                         {"pages", (rows.size() + per - 1) / per},
                         {"categories", categories},
                         {"rows", rows}});
    }
    m["shops"] = shops;

    json items = json::array();
    for (const auto& item : world.items) {
        json entry = expected_item(world, config, item);
        entry["item_id"] = str(item.id);
        entry["mall"] = item.mall;
        entry["address"] = "http://" + (item.mall ? h.mall_item_host : h.item_host) +
                           "/item.htm?id=" + str(item.id);
        entry["shop"] = world.shops[static_cast<std::size_t>(item.shop)].label;
        // The title suffix depends on the page kind: mall, "json_early" or any other form.
        entry["page_title"] = item.title + (item.mall ? "-tmall.com天猫"
                                            : item.shape.title_form == "json_early" ? "-淘宝"
                                                                                    : "-淘宝网");
        if (!item.fixture.empty()) entry["fixture"] = item.fixture;
        items.push_back(entry);
    }
    m["items"] = items;
    m["day"] = world.day;
    m["day_changes"] = day_changes_json(world);
    return m;
}

// Expects each shop to carry the label, address, host, pages, login_required, categories and rows
// fields that build_manifest writes.
std::string shop_list_text(const json& manifest) {
    std::string text;
    for (const auto& shop : manifest["shops"]) {
        const auto& rows = shop["rows"];
        text += shop["label"].get<std::string>() + "  " + shop["address"].get<std::string>() +
                "  (" + std::to_string(rows.size()) + " items, " +
                std::to_string(shop["pages"].get<std::size_t>()) + " pages" +
                (shop["login_required"].get<bool>() ? ", login needed" : "") + ")\n";
        for (const auto& category : shop["categories"])
            text += "  category  https://" + shop["host"].get<std::string>() + "/category-" +
                    category["scid"].get<std::string>() + ".htm  (" +
                    std::to_string(category["item_ids"].size()) + " items)\n";
        for (const auto& row : rows)
            text += "  item  " + row["address"].get<std::string>() + "  " +
                    row["name"].get<std::string>() + "\n";
    }
    return text;
}

// Writes to file plus ".part" and renames it over the target, so the final name only ever holds a
// whole manifest. A failed open or flush returns false and may leave the .part file behind.
bool write_manifest(const World& world, const SimConfig& config,
                    const std::filesystem::path& file) {
    const std::string text = build_manifest(world, config).dump(1) + "\n";
    const std::filesystem::path temp = file.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

// Categories sourced from the category service get no data file (an empty string); every other
// category gets its catalogue JSON.
std::string maker_data_file(const World& world, const SimConfig& config, const Category& category) {
    if (category.source == "category_service") return "";
    return PageWriter(world, config).catalogue_json(category);
}

}  // namespace shelf::sim
