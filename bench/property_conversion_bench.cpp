// Property conversion of one item against catalogues of growing size: every sales value and
// every name:value pair of the item is looked up in the catalogue text, so the cost per item
// grows with the catalogue.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "config/options.h"
#include "engine/item_record.h"
#include "engine/stages/property_conversion.h"
#include "text/gbk_text.h"

namespace {

using shelf::Text;

// Builds one entry of the catalogue's props array as JSON text. Only the name, pid, colour flag
// and input flag vary; every other field is fixed.
Text property(const Text& name, long pid, bool colour, bool input) {
    return "{\"name\":\"" + name +
           "\",\"parent_pid\":0,\"parent_vid\":0,\"pid\":" + std::to_string(pid) +
           ",\"is_allow_alias\":false,\"is_color_prop\":" + (colour ? "true" : "false") +
           ",\"is_enum_prop\":true,\"is_input_prop\":" + (input ? "true" : "false") +
           ",\"is_sale_prop\":false,\"must\":false,\"multi\":false,\"sort_order\":1,"
           "\"status\":\"normal\"}";
}

// Builds one prop_values entry with its keys in a fixed order: name_alias, pid, prop_name,
// sort_order, status, vid.
Text value(const Text& name, long pid, const Text& prop_name, long vid, long order) {
    return "{\"name_alias\":\"" + name + "\",\"pid\":" + std::to_string(pid) + ",\"prop_name\":\"" +
           prop_name + "\",\"sort_order\":" + std::to_string(order) +
           ",\"status\":\"normal\",\"vid\":" + std::to_string(vid) + "}";
}

// GBK forms of the property names. They are converted once, through names(), and shared by every
// catalogue size.
struct Names {
    Text brand = shelf::utf8_to_gbk("品牌");
    Text colour = shelf::utf8_to_gbk("颜色分类");
    Text size = shelf::utf8_to_gbk("尺码");
    Text material = shelf::utf8_to_gbk("材质");
    Text style = shelf::utf8_to_gbk("风格");
    Text article = shelf::utf8_to_gbk("货号");
    Text filler_value = shelf::utf8_to_gbk("填充值");
};

const Names& names() {
    static const Names n;
    return n;
}

// A catalogue of about `bytes` bytes: the properties, then filler values of the same
// properties, and the values the item uses at the end (the searches' worst case).
Text catalogue_of_size(std::size_t bytes) {
    const Names& n = names();
    Text c = "{\"cid\":1,\"props\":[" + property(n.brand, 20000, false, false) + "," +
             property(n.colour, 1627207, true, false) + "," +
             property(n.size, 20509, false, false) + "," +
             property(n.material, 20021, false, false) + "," +
             property(n.style, 20608, false, false) + "," +
             property(n.article, 13021751, false, true) + "],\"prop_values\":[";
    // The two arrays are parallel: index k pairs pids[k] with prop_names[k]. The fillers use i % 5
    // as the index and the tail uses its own k.
    const long pids[] = {20000, 1627207, 20509, 20021, 20608};
    const Text* prop_names[] = {&n.brand, &n.colour, &n.size, &n.material, &n.style};
    long order = 0;
    // Fillers are added while the text is more than 2000 bytes short of the target, which leaves
    // room for the nine tail values. For example, with a target of 100000 bytes the loop stops
    // once c reaches 98000 bytes.
    for (long i = 0; c.size() + 2000 < bytes; ++i) {
        c += value(n.filler_value + std::to_string(i), pids[i % 5], *prop_names[i % 5], 50000 + i,
                   ++order) +
             ",";
    }
    // Tail vids count up from 28001 in this order: 青岚 as brand gets 28001, 红色 28002, 黑色 28003, 白色
    // 28004, S 28005, M 28006, L 28007, 棉 as material (pid 20021) 28008, and 简约 28009. These are
    // the ids that the page and the end-of-run check look for.
    const std::pair<const char*, int> tail[] = {{"青岚", 0}, {"红色", 1}, {"黑色", 1},
                                                {"白色", 1}, {"S", 2},    {"M", 2},
                                                {"L", 2},    {"棉", 3},   {"简约", 4}};
    long vid = 28000;
    // Every filler already ends with a comma, so the first tail entry needs none before it. The
    // last tail entry is followed by the closing bracket, not a comma.
    bool first = true;
    for (const auto& [name, k] : tail) {
        if (!first) c += ",";
        c += value(shelf::utf8_to_gbk(name), pids[k], *prop_names[k], ++vid, ++order);
        first = false;
    }
    return c + "]}";
}

// The item: six sales values on a mall page (one with a custom name) and seven pairs.
const Text& item_page() {
    // The third value, 3232490 titled 星空紫, has no entry in the catalogue. The two colour entries
    // before it name catalogue vids 28002 and 28003.
    static const Text page = shelf::utf8_to_gbk(
        "<li data-value=\"1627207:28002\" title=\"红色\">\n<a href=\"#\"><span>红色</span></a>\n"
        "</li>\n<li data-value=\"1627207:28003\" title=\"黑色\">\n<a><span>x</span></a>\n</li>\n"
        "<li data-value=\"1627207:3232490\" title=\"星空紫\">\n<a><span>x</span></a>\n</li>\n"
        "<li data-value=\"20509:28005\" title=\"S\">\n<a><span>S</span></a>\n</li>\n"
        "<li data-value=\"20509:28006\" title=\"M\">\n<a><span>M</span></a>\n</li>\n"
        "<li data-value=\"20509:28007\" title=\"L\">\n<a><span>L</span></a>\n</li>\n");
    return page;
}

// Of the seven pairs, 图案 and 适用季节 name properties that the catalogue does not hold; the other five
// do.
const Text& item_pairs() {
    static const Text pairs = shelf::utf8_to_gbk(
        "品牌:青岚;材质:棉;风格:简约;货号:QL-1;颜色分类:红色;图案:纯色;适用季节:夏季;");
    return pairs;
}

// Catalogues are cached per size, like the JPEGs, so building a 5 MB text is not counted in the
// timing.
const Text& catalogue(std::size_t bytes) {
    static std::map<std::size_t, Text> made;
    auto it = made.find(bytes);
    if (it == made.end()) it = made.emplace(bytes, catalogue_of_size(bytes)).first;
    return it->second;
}

void run_conversion(benchmark::State& state, bool with_sales_values) {
    const Text& cat = catalogue(static_cast<std::size_t>(state.range(0)));
    const shelf::Options options;
    std::int64_t next = 99900000;
    // The draw ignores both bounds and returns 99900000, 99900001 and so on. The counter is not
    // reset between iterations.
    const shelf::RandomDraw draw = [&next](std::int64_t, std::int64_t) { return next++; };
    // Declared outside the loop so that the last iteration's properties can still be checked after
    // timing ends.
    Text properties;
    for (auto _ : state) {
        shelf::ItemRecord record;
        record.is_mall = true;
        if (with_sales_values) shelf::collect_sales_values(record, item_page(), cat, options);
        Text pairs = item_pairs();
        shelf::convert_properties(record, pairs, item_page(), cat, options, draw);
        benchmark::DoNotOptimize(record.properties.data());
        properties = std::move(record.properties);
    }
    // The values at the catalogue's end must have been found, or the searches stopped early.
    if (properties.find("20000:28001;") == Text::npos ||
        properties.find("20021:28008;") == Text::npos)
        state.SkipWithError("the item's values were not found in the catalogue");
    // Throughput counts the whole catalogue once per item, so it reads as catalogue bytes searched
    // per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(cat.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Both phase-one steps for one item: what the job pays per item.
void BM_PropertyConversionPerItem(benchmark::State& state) { run_conversion(state, true); }
// The pair conversion alone.
void BM_ConvertPropertiesOnly(benchmark::State& state) { run_conversion(state, false); }

// Times only the sales-value collection, against the same cached catalogues and page.
void BM_CollectSalesValuesOnly(benchmark::State& state) {
    const Text& cat = catalogue(static_cast<std::size_t>(state.range(0)));
    const shelf::Options options;
    for (auto _ : state) {
        shelf::ItemRecord record;
        record.is_mall = true;
        shelf::collect_sales_values(record, item_page(), cat, options);
        benchmark::DoNotOptimize(record.sales_value_ids.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(cat.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Decimal units: 5 * MB is 5,000,000 bytes.
constexpr std::int64_t KB = 1000;
constexpr std::int64_t MB = 1000 * 1000;

}  // namespace

BENCHMARK(BM_PropertyConversionPerItem)
    ->Arg(100 * KB)
    ->Arg(MB)
    ->Arg(5 * MB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectSalesValuesOnly)
    ->Arg(100 * KB)
    ->Arg(MB)
    ->Arg(5 * MB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPropertiesOnly)
    ->Arg(100 * KB)
    ->Arg(MB)
    ->Arg(5 * MB)
    ->Unit(benchmark::kMillisecond);
