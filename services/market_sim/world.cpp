/*
 * Builds the simulated marketplace deterministically from a seed. It starts with a fixed list of
 * categories and their catalogue properties, a set of shops and the generated items. Hand-written
 * JSON items from a fixtures folder come next, followed by add_large_shop and advance_to_day. Each
 * generated item draws from its own Rng seeded by the world seed and its index, so its content
 * depends only on those two values. World keeps item_index_ (item id to position in items) in step
 * with items, and both code paths that add items update the two together. Lookup, listing and
 * pricing helpers then read the built world.
 */
#include "services/market_sim/world.h"
#include "services/market_sim/world_days.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace shelf::sim {

// The SplitMix64 finaliser: an added constant followed by two xor-shift-multiply rounds, so
// neighbouring inputs such as seed 1 and seed 2 give unrelated outputs. Each step is invertible,
// so distinct inputs never give the same output.
std::uint64_t mix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Starts from the seed xored with a fixed constant and runs one mix64 per byte, so the same seed
// and text always give the same value. Empty text gives mix64(seed ^ 0x5EED).
std::uint64_t hash_text(std::uint64_t seed, const std::string& text) {
    std::uint64_t h = mix64(seed ^ 0x5EEDull);
    for (unsigned char c : text) h = mix64(h ^ c);
    return h;
}

namespace {

/// A small deterministic generator; one per item so that items do not depend on each other.
class Rng {
public:
    // The seed is mixed once so that items with adjacent seeds start from unrelated states.
    explicit Rng(std::uint64_t seed) : state_(mix64(seed)) {}
    std::uint64_t next() { return state_ = mix64(state_); }
    // Returns a value in 0..n-1. For n <= 0 it returns 0 without drawing, which leaves the
    // sequence untouched.
    int below(int n) {
        return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n));
    }
    // True for `percent` of the 100 outcomes: chance(0) is never true, and chance(100) is always
    // true.
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }

private:
    std::uint64_t state_;
};

// Each (name, vid) pair becomes a CatalogueValue; the colour, sale and input flags keep their
// defaults.
CatalogueProperty prop(std::string name, std::int64_t pid,
                       std::vector<std::pair<std::string, std::int64_t>> values = {}) {
    CatalogueProperty p;
    p.name = std::move(name);
    p.pid = pid;
    for (auto& [n, v] : values) p.values.push_back({n, v});
    return p;
}

// The same four brand values serve every category, under BRAND_PID, which generate_item fills
// separately before the property loop.
CatalogueProperty brand_prop() {
    return prop("品牌", BRAND_PID,
                {{"青岚", 3271001}, {"云裳", 3271002}, {"木槿", 3271003}, {"初夏", 3271004}});
}

// Marked as both colour and sale property, so generate_item's property loop skips it and
// add_sales_values handles it. `input` is true for shoes and bags.
CatalogueProperty colour_prop(bool input) {
    CatalogueProperty p = prop("颜色分类", COLOUR_PID,
                               {{"红色", 28320},
                                {"黑色", 28341},
                                {"白色", 28332},
                                {"蓝色", 28338},
                                {"粉红色", 3232480},
                                {"紫色", 28329}});
    p.is_colour = true;
    p.is_input = input;
    p.is_sale = true;
    return p;
}

// Five values either way; add_sales_values picks a consecutive run from them.
CatalogueProperty size_prop(bool shoes) {
    CatalogueProperty p =
        shoes ? prop("尺码", SIZE_PID,
                     {{"39", 3267943},
                      {"40", 3267944},
                      {"41", 3267945},
                      {"42", 3267946},
                      {"43", 3267947}})
              : prop("尺码", SIZE_PID,
                     {{"S", 28314}, {"M", 28315}, {"L", 28316}, {"XL", 28317}, {"XXL", 28318}});
    p.is_sale = true;
    return p;
}

// Has no values; generate_item fills such properties by name with made-up text.
CatalogueProperty input_prop(std::string name, std::int64_t pid) {
    CatalogueProperty p = prop(std::move(name), pid);
    p.is_input = true;
    return p;
}

// generate_item picks a category by its index in this list, so reordering or adding entries
// changes every generated item for a given seed. The fourth field is the source: write_maker_data
// writes a data file for every category except those marked "tool".
std::vector<Category> builtin_categories() {
    std::vector<Category> cats;
    {
        Category c{50010850, "连衣裙", {}, "tool"};
        c.properties = {
            brand_prop(),
            colour_prop(false),
            size_prop(false),
            prop("材质", 20021,
                 {{"棉", 105255}, {"涤纶", 3267776}, {"真丝", 28397}, {"雪纺", 3226292}}),
            prop("适用季节", 122216348,
                 {{"春季", 29457}, {"夏季", 29458}, {"秋季", 29459}, {"冬季", 29460}}),
            input_prop("货号", 13021751)};
        cats.push_back(c);
    }
    {
        Category c{50012906, "男鞋", {}, "tool"};
        c.properties = {
            brand_prop(), colour_prop(true), size_prop(true),
            prop("鞋面材质", 20662, {{"头层牛皮", 44597}, {"超纤皮", 3323086}, {"网布", 3323087}}),
            input_prop("货号", 13021751)};
        cats.push_back(c);
    }
    {
        Category c{1512, "手机", {}, "tool"};
        c.properties = {
            brand_prop(), colour_prop(false),
            prop("存储容量", 12304035, {{"64GB", 3261201}, {"128GB", 3261202}, {"256GB", 3261203}}),
            prop("网络类型", 122216586, {{"全网通", 40581}, {"双卡双待", 40582}})};
        cats.push_back(c);
    }
    {
        Category c{50008055, "零食", {}, "archive"};
        c.properties = {
            brand_prop(),
            prop("净含量", 6667823, {{"250g", 3279101}, {"500g", 3279102}, {"1000g", 3279103}}),
            prop("包装方式", 1629201, {{"袋装", 3267192}, {"盒装", 3267193}, {"罐装", 3267194}})};
        cats.push_back(c);
    }
    {
        Category c{50010485, "图书", {}, "tool"};
        // Same name and pid as the top-level title, but tied to publisher value 3320001. find_prop
        // skips entries with a parent, so generated items never fill this one.
        CatalogueProperty child_title = input_prop("书名", 2043183);
        child_title.parent_pid = 2043191;
        child_title.parent_vid = 3320001;
        c.properties = {
            input_prop("书名", 2043183), child_title, input_prop("作者", 2043189),
            prop("出版社名称", 2043191, {{"青岚出版社", 3320001}, {"远山书局", 3320002}}),
            input_prop("ISBN编号", 1636953)};
        cats.push_back(c);
    }
    {
        Category c{50050359, "水果", {}, "category_service"};
        c.properties = {
            prop("水果种类", 122276315,
                 {{"苹果", 3319001}, {"橙子", 3319002}, {"猕猴桃", 3319003}}),
            prop("产地", 1632501, {{"山东", 3319101}, {"江西", 3319102}, {"陕西", 3319103}}),
            prop("净含量", 6667823, {{"2500g", 3279104}, {"5000g", 3279105}})};
        cats.push_back(c);
    }
    {
        Category c{50012010, "箱包", {}, "tool"};
        c.properties = {
            brand_prop(), colour_prop(true),
            prop("材质", 20021, {{"牛皮", 3323001}, {"帆布", 3323002}, {"尼龙", 3323003}})};
        cats.push_back(c);
    }
    {
        Category c{50008163, "床品", {}, "tool"};
        c.properties = {brand_prop(), colour_prop(false),
                        prop("适用床尺寸", 122216507,
                             {{"1.5m/1.8m", 3320101}, {"1.2m", 3320102}, {"2.0m/2.2m", 3320103}})};
        cats.push_back(c);
    }
    return cats;
}

// Items draw from these lists by index, so editing a list changes the generated items.
const std::vector<std::string> LOCATIONS = {
    "浙江杭州", "广东广州",     "广东深圳",       "江苏苏州", "上海",
    "北京",     "黑龙江哈尔滨", "内蒙古呼和浩特", "福建泉州", "山东青岛"};
const std::vector<std::string> ADJECTIVES = {"新款", "韩版", "简约", "复古", "百搭",
                                             "加厚", "轻薄", "正品", "包邮", "热卖"};
// HTML entity text goes into titles as-is, so titles carry escaped characters.
const std::vector<std::string> TITLE_MARKS = {
    "&quot;爆款&quot;", "&amp;", "&lt;特价&gt;", "&middot;", "&mdash;", "&rsquo;s", "&apos;"};

// 1990 gives "19.90" and 5 gives "0.05".
std::string money(int cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d", cents / 100, cents % 100);
    return buf;
}

// Returns the first top-level property with that name; child properties (parent_pid set) are never
// returned.
const CatalogueProperty* find_prop(const Category& c, const std::string& name) {
    for (const auto& p : c.properties)
        if (p.name == name && p.parent_pid == 0) return &p;
    return nullptr;
}

// Draws once from the item's Rng, and not at all when the property is missing or has no values.
void add_catalogue_pair(Item& item, const Category& cat, const std::string& name, Rng& rng) {
    const CatalogueProperty* p = find_prop(cat, name);
    if (!p || p->values.empty()) return;
    const CatalogueValue& v = rng.pick(p->values);
    item.properties.push_back({name, v.name});
}

// For example ("sku", 610000001009, 0, "c") gives "/bao/uploaded/sku/610000001009/c0.jpg".
std::string picture_path(const std::string& kind, std::int64_t id, int k,
                         const std::string& tag = "") {
    return "/bao/uploaded/" + kind + "/" + std::to_string(id) + "/" + tag + std::to_string(k) +
           ".jpg";
}

/// Colour and size values with a mix of standard names, aliases and custom values.
void add_sales_values(Item& item, const Category& cat, Rng& rng) {
    const CatalogueProperty* colour = find_prop(cat, "颜色分类");
    const CatalogueProperty* size = find_prop(cat, "尺码");
    static const std::vector<std::string> ALIASES = {"酒红色", "曜石黑", "奶白",
                                                     "雾霾蓝", "樱花粉", "超级无敌梦幻星空紫色款"};
    static const std::vector<std::string> CUSTOM = {"星空紫", "薄荷绿", "焦糖色"};
    int colour_count = 0;
    if (colour) {
        // One to three colours; the colour list has six values, so the probe below always finds an
        // unused one.
        colour_count = 1 + rng.below(3);
        std::vector<int> used;
        for (int k = 0; k < colour_count; ++k) {
            // A repeated index moves on to the next unused one, wrapping round, so the colours of
            // one item are distinct.
            int idx = rng.below(static_cast<int>(colour->values.size()));
            while (std::find(used.begin(), used.end(), idx) != used.end())
                idx = (idx + 1) % static_cast<int>(colour->values.size());
            used.push_back(idx);
            SalesValue sv{COLOUR_PID, colour->values[static_cast<std::size_t>(idx)].vid,
                          colour->values[static_cast<std::size_t>(idx)].name, ""};
            // Rolls 0–2 (30%) keep the standard vid but show an alias. Roll 3 (10%) uses a made-up
            // vid and name. Other rolls keep the standard name.
            const int roll = rng.below(10);
            if (roll < 3) {
                sv.shown = ALIASES[static_cast<std::size_t>(idx) % ALIASES.size()];
            } else if (roll == 3) {
                sv.vid = 3232483 + k;
                sv.shown = CUSTOM[static_cast<std::size_t>(k) % CUSTOM.size()];
            }
            if (rng.chance(50)) sv.picture = picture_path("sku", item.id, k, "c");
            item.sales_values.push_back(sv);
        }
        // Only mall items may get this value, with pid -1. It is counted as a colour so that the
        // SKU loop below covers it, and the size values then start right after it in sales_values.
        if (item.mall && rng.chance(25)) {
            item.sales_values.push_back({-1, -1001, "定制款", ""});
            ++colour_count;
        }
    }
    int size_count = 0;
    if (size) {
        size_count = 1 + rng.below(3);
        // Keeps the run inside the list: with 5 sizes and 3 chosen, the start is 0, 1 or 2.
        const int start = rng.below(static_cast<int>(size->values.size()) - size_count + 1);
        for (int k = 0; k < size_count; ++k) {
            const auto& v = size->values[static_cast<std::size_t>(start + k)];
            item.sales_values.push_back({SIZE_PID, v.vid, v.name, ""});
        }
    }
    // One SKU per combination.
    const int base_cents = 1990 + rng.below(40000);
    std::int64_t sku_id = item.id * 10;
    if (colour_count > 0 && size_count > 0) {
        // With 2 colours and 3 sizes: six SKUs with value indices
        // {0,2},{0,3},{0,4},{1,2},{1,3},{1,4}. Prices rise by 1.00 per size step. Ids run from
        // item.id*10+1 to item.id*10+6.
        for (int c = 0; c < colour_count; ++c)
            for (int s = 0; s < size_count; ++s)
                item.skus.push_back(
                    {{c, colour_count + s}, money(base_cents + 100 * s), rng.below(60), ++sku_id});
    } else if (colour_count > 0) {
        for (int c = 0; c < colour_count; ++c)
            item.skus.push_back({{c}, money(base_cents), rng.below(60), ++sku_id});
    }
    // The item price is the base, which equals the cheapest SKU price.
    item.price = money(base_cents);
}

// Draws from the same Rng as the rest of the item, so any draw added or removed here or earlier
// shifts later values.
std::string make_description(const Item& item, Rng& rng, const SimHosts& hosts) {
    std::string d;
    const std::string img = "//" + hosts.image_host;
    d += "<p style=\"text-align:center;\">" + item.subtitle + "</p>";
    const int pictures = 1 + rng.below(4);
    for (int k = 0; k < pictures; ++k) {
        const std::string path =
            "/desc/" + std::to_string(item.id) + "/d" + std::to_string(k) + ".jpg";
        // Five spellings of the same picture: protocol-relative, upper-case tag with https, a
        // "_.webp" suffix, an http form with an entity-escaped query, and plain.
        switch (rng.below(5)) {
            case 0:
                d += "<img src=\"" + img + path + "\" align=\"absmiddle\">";
                break;
            case 1:
                d += "<IMG src=\"https:" + img + path + "\" />";
                break;
            case 2:
                d += "<img class=\"desc_anchor\" src=\"" + img + path + "_.webp\">";
                break;
            case 3:
                d += "<img src=\"http:" + img + path + "?t=1&amp;v=2\">";
                break;
            default:
                d += "<img src=\"" + img + path + "\">";
                break;
        }
    }
    if (rng.chance(30))
        d += "<img src=\"" + img + "/desc/missing/" + std::to_string(item.id) + ".jpg\">";
    if (rng.chance(20))
        d += "<img src=\"" + img + "/desc/blank/" + std::to_string(item.id) + ".gif\">";
    if (rng.chance(40))
        d += "<table width=\"750\" class=\"promo\"><tr><td>满199减20 限时促销</td></tr></table>";
    // Generated ids are 1009 apart, so id+1 is not another generated item.
    if (rng.chance(40))
        d += "<p><a href=\"https://" + hosts.item_host +
             "/item.htm?id=" + std::to_string(item.id + 1) +
             "\" target=\"_blank\">搭配购买更优惠</a></p>";
    if (rng.chance(30))
        d += "<table><tr><td background=\"" + img + "/desc/bg/" + std::to_string(item.id) +
             ".jpg\">底纹</td></tr></table>";
    // The text holds a literal backslash followed by a quote.
    if (rng.chance(30)) d += "<p>屏幕尺寸 15.6\\\" 高清</p>";
    d += "<p>实物拍摄，颜色以实物为准。</p>";
    return d;
}

// Example: seed 1, index 0 gives Rng seed 1000003 and id 610000001009, and index 1 gives
// 610000002018.
Item generate_item(const World& world, int index, const SimHosts& hosts) {
    Rng rng(world.seed * 1000003ull + static_cast<std::uint64_t>(index));
    Item item;
    item.id = 610000000000ll + static_cast<std::int64_t>(index + 1) * 1009;
    const Category& cat = world.categories[static_cast<std::size_t>(
        rng.below(static_cast<int>(world.categories.size())))];
    item.cid = cat.cid;
    item.mall = rng.chance(30);
    item.location = rng.pick(LOCATIONS);
    item.shape.id_marker = rng.below(4);
    item.shape.category_marker = rng.below(2);
    // The && short-circuits, so mall items make no draw on these three lines; every later draw
    // then lines up differently for mall and non-mall items.
    item.shape.compact_skus = !item.mall && rng.chance(30);
    item.shape.sib_fallback_url = !item.mall && rng.chance(30);
    item.shape.sib_location_form = !item.mall && rng.chance(30);
    item.shape.title_form = item.mall ? "json_late" : "page";

    // Properties in page order: brand first, so a model can attach to it.
    const CatalogueProperty* brand = find_prop(cat, "品牌");
    std::string brand_name;
    if (brand) {
        // 85% of items take a catalogue brand; the rest get "自有品牌" followed by a number from 10 to
        // 99.
        if (rng.chance(85)) {
            const CatalogueValue& v = rng.pick(brand->values);
            brand_name = v.name;
            item.properties.push_back({"品牌", v.name});
        } else {
            brand_name = "自有品牌" + std::to_string(rng.below(90) + 10);
            item.properties.push_back({"品牌", brand_name});
        }
    }
    std::string noun = cat.name;
    // Brand, then an adjective, then the category name, then an optional entity mark, then a year
    // from 2020 to 2025 followed by "款".
    std::string title = brand_name + rng.pick(ADJECTIVES) + noun;
    if (rng.chance(25)) title += rng.pick(TITLE_MARKS);
    title += std::to_string(2020 + rng.below(6)) + "款";
    item.title = title;
    item.subtitle = rng.pick(ADJECTIVES) + "热销，七天无理由退换";
    item.price = money(990 + rng.below(30000));

    if (cat.name == "手机" || cat.name == "床品")
        item.properties.push_back({cat.name == "手机" ? "型号" : "系列",
                                   cat.name == "手机" ? "X" + std::to_string(rng.below(9) + 1)
                                                      : "云眠" + std::to_string(rng.below(9) + 1)});
    // Must run before the summary below, which reads the sales values it adds.
    add_sales_values(item, cat, rng);
    // The colour and size names also reach the detail reply, where conversion drops them.
    std::string colours, sizes;
    for (const auto& sv : item.sales_values) {
        if (sv.pid == COLOUR_PID) colours += (colours.empty() ? "" : ",") + sv.shown;
        if (sv.pid == SIZE_PID) sizes += (sizes.empty() ? "" : ",") + sv.shown;
    }
    if (!colours.empty()) item.properties.push_back({"颜色分类", colours});
    if (!sizes.empty()) item.properties.push_back({"尺码", sizes});

    for (const auto& p : cat.properties) {
        // Brand was added above and sale properties come from add_sales_values; child properties
        // are never filled.
        if (p.pid == BRAND_PID || p.is_sale || p.parent_pid != 0) continue;
        if (!p.values.empty()) {
            // Takes the first two catalogue values, joined by a comma, with no draw for which
            // ones.
            if (p.name == "适用季节" && rng.chance(40)) {
                // Two values in one property: two pairs of the same name.
                item.properties.push_back({p.name, p.values[0].name + "," + p.values[1].name});
                continue;
            }
            add_catalogue_pair(item, cat, p.name, rng);
        } else if (p.name == "书名") {
            item.properties.push_back({p.name, "山海" + std::to_string(rng.below(90) + 10) + "记"});
        } else if (p.name == "货号") {
            item.properties.push_back({p.name, "QL" + std::to_string(1000 + rng.below(9000))});
        } else if (p.name == "作者") {
            item.properties.push_back({p.name, "林远"});
        } else if (p.name == "ISBN编号") {
            item.properties.push_back(
                {p.name, "97875" + std::to_string(10000000 + rng.below(89999999))});
        }
    }
    if (rng.chance(50)) {
        static const std::vector<std::pair<std::string, std::string>> FREE = {
            {"风格", "简约"}, {"图案", "纯色"}, {"流行元素", "拼接"}, {"适用人群", "青年"}};
        const auto& f = rng.pick(FREE);
        item.properties.push_back({f.first, f.second});
    }
    // Food items get the fixed producer pairs; 70% of them also get a production range.
    if (cat.name == "零食" || cat.name == "水果") {
        item.food = true;
        const std::vector<std::pair<std::string, std::string>> FOOD = {
            {"厂名", "青岚食品有限公司"},
            {"厂址", "浙江省杭州市余杭区"},
            {"厂家联系方式", "0571-88886666"},
            {"配料表", "小麦粉 白砂糖 食用盐"},
            {"储藏方法", "阴凉干燥处"},
            {"保质期", "180"},
            {"食品添加剂", "见包装"},
            {"生产许可证编号", "SC1043301100" + std::to_string(rng.below(90) + 10)},
            {"产品标准号", "GB/T20977"}};
        for (const auto& f : FOOD) item.properties.push_back({f.first, f.second});
        if (rng.chance(70)) {
            // Months 1 to 9 keep the end month (month + 3) at 12 or below.
            const int month = 1 + rng.below(9);
            char s[16], e[16];
            std::snprintf(s, sizeof s, "2015-%02d-%02d", month, 1 + rng.below(27));
            std::snprintf(e, sizeof e, "2015-%02d-%02d", month + 3, 1 + rng.below(28));
            item.production_start = s;
            item.production_end = e;
        }
    }
    // 10% of items have no main picture; the rest have one to five.
    const int gallery = rng.chance(10) ? 0 : 1 + rng.below(5);
    for (int k = 0; k < gallery; ++k)
        item.main_pictures.push_back(picture_path("main", item.id, k));
    item.description = make_description(item, rng, hosts);
    // One to three picture pages of growing height, then one text page with the subtitle.
    const int pages = 1 + rng.below(3);
    for (int k = 0; k < pages; ++k)
        item.mobile_pages.push_back("<img size=750x" + std::to_string(800 + 100 * k) + ">//" +
                                    hosts.image_host + "/mdesc/" + std::to_string(item.id) + "/m" +
                                    std::to_string(k) + ".jpg</img>");
    item.mobile_pages.push_back("<txt>" + item.subtitle + "</txt>");
    return item;
}

}  // namespace

// Sum of SKU stocks; an item without SKUs reports 100 + id % 50, for example 109 for id
// 610000001009.
int Item::quantity() const {
    int total = 0;
    for (const auto& s : skus) total += s.stock;
    return skus.empty() ? 100 + static_cast<int>(id % 50) : total;
}

// Goes through item_index_, so an item is found only if its id was entered there when it was
// added.
const Item* World::find_item(std::int64_t id) const {
    auto it = item_index_.find(id);
    return it == item_index_.end() ? nullptr : &items[it->second];
}

// Linear scan; the first match wins.
const Category* World::find_category(std::int64_t cid) const {
    for (const auto& c : categories)
        if (c.cid == cid) return &c;
    return nullptr;
}

const Shop* World::find_shop(const std::string& label) const {
    for (const auto& s : shops)
        if (s.label == label) return &s;
    return nullptr;
}

// Marks the last unpriced_per_page rows of each full page. With per_page 20, 2 unpriced and 45
// rows: position 18 is unpriced, position 43 is not, because its page holds only 5 rows.
bool Shop::unpriced_at(std::size_t position, std::size_t row_count) const {
    if (unpriced_per_page <= 0 || per_page <= 0) return false;
    const std::size_t per = static_cast<std::size_t>(per_page);
    const std::size_t page_start = position / per * per;
    if (page_start + per > row_count) return false;  // only full pages
    return position % per >= per - static_cast<std::size_t>(unpriced_per_page);
}

// A synthetic shop repeats the world's items in order to fill pages × per_page rows (40 × 5 = 200
// rows for 40 items, each item five times) and lists nothing for a shop category. Other shops list
// their own items, filtered by shop category when scid is not 0.
std::vector<int> World::listing_rows(const Shop& shop, std::int64_t scid) const {
    std::vector<int> rows;
    if (shop.synthetic_pages > 0) {
        if (items.empty() || scid != 0) return rows;
        const int total = shop.synthetic_pages * shop.per_page;
        for (int k = 0; k < total; ++k) rows.push_back(k % static_cast<int>(items.size()));
        return rows;
    }
    for (int index : shop.items)
        if (scid == 0 || items[static_cast<std::size_t>(index)].shop_category == scid)
            rows.push_back(index);
    return rows;
}

// The same item World::build generates for this index, without the shop fields that build assigns
// afterwards.
Item generated_item(const World& world, int index, const SimHosts& hosts) {
    return generate_item(world, index, hosts);
}

World World::build(const SimConfig& config, std::string* error) {
    World world;
    world.seed = config.seed;
    world.image_host_ = config.hosts.image_host;
    world.categories = builtin_categories();

    // Seven shops, one per listing template, a shop that lists only to logged-in visitors,
    // one whose full pages show two items without price, and listing-only shops of 40 and 36
    // pages (beyond the 35-page limit).
    const int regular = std::max(8, config.item_count / 60 + 1);
    for (int s = 0; s < regular; ++s) {
        Shop shop;
        shop.label = "shop" + std::to_string(1001 + s);
        shop.name = "青岚小店" + std::to_string(s + 1);
        // Templates cycle 1 to 7, and page sizes cycle 20, 24, 12.
        shop.listing_template = s % 7 + 1;
        shop.page_info_form = s % 4;
        shop.login_required = (s == 7);
        if (s == 3) shop.unpriced_per_page = 2;
        shop.per_page = (s % 3 == 0) ? 20 : (s % 3 == 1 ? 24 : 12);
        // Two shop categories per shop, e.g. 900011 and 900012 for s = 1.
        shop.shop_categories = {static_cast<std::int64_t>(900000 + s * 10 + 1),
                                static_cast<std::int64_t>(900000 + s * 10 + 2)};
        world.shops.push_back(shop);
    }
    Shop big;
    big.label = "shop9000";
    big.name = "青岚大卖场";
    big.listing_template = 2;
    big.per_page = 5;
    // 40 pages of 5 rows, filled from the generated items by listing_rows.
    big.synthetic_pages = 40;
    world.shops.push_back(big);
    // One page over the limit: the first listing that asks for a range.
    Shop over;
    over.label = "shop9036";
    over.name = "青岚百货";
    over.listing_template = 6;
    over.per_page = 3;
    over.synthetic_pages = 36;
    world.shops.push_back(over);

    // Items go round the regular shops. With 8 shops, item 9 goes to shop1002 and its second shop
    // category, since (9 / 8) % 2 is 1.
    for (int i = 0; i < config.item_count; ++i) {
        Item item = generate_item(world, i, config.hosts);
        item.shop = i % regular;
        Shop& shop = world.shops[static_cast<std::size_t>(item.shop)];
        item.shop_category = shop.shop_categories[static_cast<std::size_t>((i / regular) % 2)];
        shop.items.push_back(static_cast<int>(world.items.size()));
        world.items.push_back(std::move(item));
    }
    // Built after all generated items are in place; fixture items add their own entries.
    for (std::size_t k = 0; k < world.items.size(); ++k) world.item_index_[world.items[k].id] = k;

    std::filesystem::path dir =
        config.fixtures_dir.empty() ? builtin_fixtures_dir() : config.fixtures_dir;
    // The sorted order makes loading repeatable, so of two files with the same id the later name
    // is the one rejected.
    if (dir != "-") {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.path().extension() == ".json") files.push_back(entry.path());
        // A folder that cannot be read yields no files, and this message replaces any earlier one.
        if (ec && error) *error = "cannot read fixtures folder " + dir.string();
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::string e;
            // Each failing fixture is skipped, and its message is appended to the others with ";
            // ".
            if (!add_fixture_item(world, f, e) && error) *error += (error->empty() ? "" : "; ") + e;
        }
    }
    // Runs after the fixtures, so both later steps see the hand-written items.
    add_large_shop(world, config);
    advance_to_day(world, config, config.day);
    return world;
}

// ---------------------------------------------------------------------------------------
// Hand-written items

bool add_fixture_item(World& world, const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    // Parsing without exceptions returns a discarded value for malformed JSON, which is reported
    // below instead of throwing.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = file.filename().string() + ": not a JSON object";
        return false;
    }
    // at() on a missing key and get() or value() on a wrong type throw json exceptions. These are
    // caught at the end, and the item is then not added.
    try {
        Item item;
        item.fixture = file.filename().string();
        item.id = j.at("id").get<std::int64_t>();
        // The id is checked against generated items and earlier fixtures alike.
        if (world.find_item(item.id)) {
            error = item.fixture + ": item id already used";
            return false;
        }
        item.mall = j.value("mall", false);
        item.title = j.at("title").get<std::string>();
        item.cid = j.at("cid").get<std::int64_t>();
        item.location = j.value("location", "浙江杭州");
        item.price = j.value("price", "99.00");
        item.subtitle = j.value("subtitle", "");
        const int shop_index = j.value("shop", 0);
        // The shop index is clamped to 0..shops.size()-2, so the last shop is never chosen.
        item.shop = std::clamp(shop_index, 0, static_cast<int>(world.shops.size()) - 2);
        Shop& shop = world.shops[static_cast<std::size_t>(item.shop)];
        item.shop_category = shop.shop_categories.front();
        // Each entry is an array [pid, vid, name] with an optional fourth element, the picture.
        for (const auto& sv : j.value("sales_values", nlohmann::json::array()))
            item.sales_values.push_back({sv.at(0).get<std::int64_t>(), sv.at(1).get<std::int64_t>(),
                                         sv.at(2).get<std::string>(),
                                         sv.size() > 3 ? sv.at(3).get<std::string>() : ""});
        // SKU ids follow the same scheme as generated items: item.id*10+1 upward.
        std::int64_t sku_id = item.id * 10;
        for (const auto& s : j.value("skus", nlohmann::json::array()))
            item.skus.push_back({s.at("values").get<std::vector<int>>(),
                                 s.at("price").get<std::string>(), s.at("stock").get<int>(),
                                 ++sku_id});
        for (const auto& p : j.value("properties", nlohmann::json::array()))
            item.properties.push_back({p.at(0).get<std::string>(), p.at(1).get<std::string>()});
        item.food = j.value("food", false);
        item.production_start = j.value("production_start", "");
        item.production_end = j.value("production_end", "");
        item.description = j.value("description", "");
        // Many description pictures without writing them all out: "description_pictures": N
        // adds N distinct pictures of the image host (its name comes from the world's hosts).
        const int many = j.value("description_pictures", 0);
        // At most 100000 pictures, each with a distinct path under /desc/many/<id>/.
        if (many < 0 || many > 100000) {
            error = item.fixture + ": description_pictures out of range";
            return false;
        }
        for (int k = 0; k < many; ++k)
            item.description += "<img src=\"//" + world.image_host_ + "/desc/many/" +
                                std::to_string(item.id) + "/" + std::to_string(k) + ".jpg\">";
        item.page_bytes = j.value("page_bytes", std::size_t{0});
        if (item.page_bytes > 256u * 1024 * 1024) {
            error = item.fixture + ": page_bytes out of range";
            return false;
        }
        item.mobile_pages = j.value("mobile_pages", std::vector<std::string>{});
        item.main_pictures = j.value("main_pictures", std::vector<std::string>{});
        if (j.contains("shape")) {
            const auto& s = j["shape"];
            item.shape.id_marker = s.value("id_marker", 0);
            item.shape.category_marker = s.value("category_marker", 0);
            item.shape.compact_skus = s.value("compact_skus", false);
            item.shape.sib_fallback_url = s.value("sib_fallback_url", false);
            item.shape.sib_location_form = s.value("sib_location_form", false);
            item.shape.title_form = s.value("title_form", item.mall ? "json_late" : "page");
        } else {
            item.shape.title_form = item.mall ? "json_late" : "page";
        }
        // Every SKU value index must point into sales_values. The check runs before the shop or
        // index is touched, so a rejected fixture leaves the world unchanged.
        for (const auto& s : item.skus)
            for (int v : s.values)
                if (v < 0 || v >= static_cast<int>(item.sales_values.size())) {
                    error = item.fixture + ": SKU names a missing sales value";
                    return false;
                }
        shop.items.push_back(static_cast<int>(world.items.size()));
        // The position is taken before the push, so it is the index the item is about to get.
        world.item_index_[item.id] = world.items.size();
        world.items.push_back(std::move(item));
    } catch (const nlohmann::json::exception& e) {
        error = file.filename().string() + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace shelf::sim
