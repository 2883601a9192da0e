// The passes the job runs over the whole package text when it ends (promotion tables,
// hyperlinks) and the package write, over packages of 100 and 1000 items with 50 KB
// descriptions.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "config/options.h"
#include "engine/item_record.h"
#include "engine/package_writer.h"
#include "engine/stages/description_stage.h"
#include "text/gbk_text.h"

namespace {

using shelf::Text;

// The loop below stops at the first append that reaches 50,000 bytes, so each description ends
// somewhat over this size.
constexpr std::size_t DESCRIPTION_BYTES = 50 * 1000;

// A description as the package carries it: quotes doubled, paragraphs of Chinese text with
// pictures, a link every few paragraphs and a promotion table every few kilobytes.
Text description(long item) {
    // The quotes are doubled as in the package text, and the Chinese text is converted to GBK like
    // the real fields.
    const Text paragraph = shelf::utf8_to_gbk(
        "<p style=\"\"margin:0;\"\">青岚夏季新款纯棉连衣裙，舒适透气，做工精细。"
        "<img src=\"\"http://img.example/imgextra/i1/TB1x.jpg\"\" /></p>");
    // The item number in the link makes each item's description differ.
    const Text link = "<a href=\"\"http://shop.example/item.htm?id=" + std::to_string(item) +
                      "\"\" target=\"\"_blank\"\">" + shelf::utf8_to_gbk("相关推荐") + "</a>";
    const Text table =
        "<table width=\"\"750\"\"><tr><td><a href=\"\"http://shop.example/\"\">"
        "<img src=\"\"http://img.example/promo.jpg\"\" /></a></td></tr></table>";
    Text d;
    // Round k always appends a paragraph, adds a link when k is 0, 5, 10 and so on, and adds a
    // table when k is 0, 40, 80 and so on. Every description therefore opens with a paragraph, a
    // link and a table.
    for (long k = 0; d.size() < DESCRIPTION_BYTES; ++k) {
        d += paragraph;
        if (k % 5 == 0) d += link;
        if (k % 40 == 0) d += table;
    }
    return d;
}

// Only the id (52000000 plus `item`), the mall flag (set for even items), the title suffix and the
// description vary; the other fields are the same fixed strings for every record.
shelf::ItemRecord record(long item) {
    shelf::ItemRecord r;
    r.item_id = std::to_string(52000000 + item);
    r.is_mall = item % 2 == 0;
    r.title = shelf::utf8_to_gbk("青岚 夏季纯棉连衣裙 ") + std::to_string(item);
    r.category_id = "50010850";
    r.location_state = shelf::utf8_to_gbk("浙江");
    r.location_city = shelf::utf8_to_gbk("杭州");
    r.price = "99.00";
    r.quantity = "40";
    r.sku_combination = "99.00:10::1627207:28320;20509:28314;99.00:30::1627207:28341;20509:28315;";
    r.sales_value_ids = "1627207:28320;1627207:28341;20509:28314;20509:28315;";
    r.properties = r.sales_value_ids + "20021:105255;";
    r.description = description(item);
    r.wireless_description = "<wapDesc><txt>" + shelf::utf8_to_gbk("手机描述") + "</txt></wapDesc>";
    r.subtitle = shelf::utf8_to_gbk("卖点");
    r.picture_entries = "0123456789abcdef0123456789abcdef:1:0:|;";
    return r;
}

const Text& package_text(std::size_t items) {
    // Each item count is built once and shared by all the benchmarks. References into a `std::map`
    // stay valid when later sizes are inserted.
    static std::map<std::size_t, Text> made;
    auto it = made.find(items);
    if (it == made.end()) {
        Text text;
        for (std::size_t i = 0; i < items; ++i)
            text += shelf::package_row(record(static_cast<long>(i)), shelf::PackageFormat::v5,
                                       "mall.example");
        it = made.emplace(items, std::move(text)).first;
    }
    return it->second;
}

// Bytes are iterations times the package size and items are iterations times the item count.
// `package_MB` divides by 1e6, so 50,000,000 bytes report 50.
void set_counters(benchmark::State& state, const Text& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["package_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_WithoutPromotionTables(benchmark::State& state) {
    const Text& text = package_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Text out = shelf::without_promotion_tables(text);
        // The result goes to `DoNotOptimize` so the pass cannot be dropped as unused.
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, text);
}

void BM_LinksRemoved(benchmark::State& state) {
    const Text& text = package_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The remove mode is given an empty replacement address.
        Text out = shelf::with_links_handled(text, shelf::LinkHandling::remove, "");
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, text);
}

void BM_LinksReplaced(benchmark::State& state) {
    const Text& text = package_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Text out =
            shelf::with_links_handled(text, shelf::LinkHandling::replace, "http://my.example/");
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, text);
}

void BM_PackageRows(benchmark::State& state) {
    const auto items = static_cast<long>(state.range(0));
    std::vector<shelf::ItemRecord> records;
    // The records are built before the timed loop, so only row formatting and concatenation are
    // measured.
    for (long i = 0; i < items; ++i) records.push_back(record(i));
    for (auto _ : state) {
        Text text;
        for (const auto& r : records)
            text += shelf::package_row(r, shelf::PackageFormat::v5, "mall.example");
        benchmark::DoNotOptimize(text.data());
    }
    // The counters use the cached text built from the same records. The first call for a size
    // builds that text here, outside the timed loop.
    set_counters(state, package_text(static_cast<std::size_t>(items)));
}

void BM_PackageWrite(benchmark::State& state) {
    const Text& text = package_text(static_cast<std::size_t>(state.range(0)));
    // The process id in the folder name keeps separate benchmark processes from sharing one file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("shelf-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        const Text file = shelf::package_file_text(text, shelf::PackageFormat::v5);
        // Every iteration overwrites the same file. After `SkipWithError` the loop is left at
        // once.
        if (!shelf::write_package_file(dir / "package.csv", file)) {
            state.SkipWithError("package write failed");
            break;
        }
    }
    // The folder is removed even when a write failed.
    std::filesystem::remove_all(dir);
    set_counters(state, text);
}

// What the job does at its end with both passes on: tables, links, file text, write.
void BM_WholeEndOfJob(benchmark::State& state) {
    const Text& text = package_text(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("shelf-bench-all-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        // The steps follow the job's order: the link pass runs on the text that the table pass
        // left.
        Text out = shelf::without_promotion_tables(text);
        out = shelf::with_links_handled(out, shelf::LinkHandling::remove, "");
        const Text file = shelf::package_file_text(out, shelf::PackageFormat::v5);
        if (!shelf::write_package_file(dir / "package.csv", file)) {
            state.SkipWithError("package write failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
    set_counters(state, text);
}

}  // namespace

// Each benchmark runs at 100 and 1000 items and reports times in milliseconds.
BENCHMARK(BM_WithoutPromotionTables)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinksRemoved)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinksReplaced)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageRows)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageWrite)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeEndOfJob)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
