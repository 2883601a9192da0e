// The item-page stage's extractions over large pages: every marker search and pattern runs
// over the whole item source, so the cost grows with the page.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "engine/item_stages.h"
#include "engine/stages/item_basics.h"
#include "text/gbk_text.h"

namespace {

using shelf::Text;

// A mall item page of about `bytes` bytes in the simulator's shape: head markers first, the
// sales values and the SKU script at the end, a style block and gallery filler in between.
Text item_page_of_size(std::size_t bytes) {
    // The head holds the markers that the extractions find near the start of the page.
    Text p = shelf::utf8_to_gbk(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n"
        "<title>青岚 夏季纯棉连衣裙 &amp;quot;新款&quot;-tmall.com天猫</title>\n"
        "<script>\nvar g_config = {\n    shopId:\"2000001\",\n    itemId:\"52000001\",\n"
        "    pageType:\"mall\"\n};\n</script>\n</head>\n"
        "<body>\n<div class=\"crumbs\"><a href=\"//list.example/browse/item%5f50010850"
        "&amp;from=detail\">类目</a></div>\n"
        "<div class=\"tm-header\"><a class=\"tm-logo\" href=\"//mall.example/\">天猫Tmall</a>"
        "</div>\n<div class=\"tb-detail-hd\">\n<h1>青岚 夏季纯棉连衣裙</h1>\n<p>\t\t\t卖点"
        "\t\t</p>\n</div>\n<input type=\"hidden\" name=\"region\" value=\"浙江杭州\" />\n"
        "<ul id=\"J_UlThumb\">\n");
    const Text filler = shelf::utf8_to_gbk(
        "<li><a href=\"#\"><img src=\"//img.example/bao/uploaded/i1/000/TB1filler.jpg_60x60q90."
        "jpg\" /></a></li>\n<div class=\"tm-style\">.tm-price{color:#c40000;} 样式说明</div>\n");
    while (p.size() + 3000 < bytes) p += filler;
    p += "</ul>\n";
    // The tail holds the sales values and the SKU script, so these extractions must reach the end
    // of the page.
    p += shelf::utf8_to_gbk(
        "<ul class=\"J_TSaleProp\" data-pid=\"1627207\">\n"
        "<li data-value=\"1627207:28320\" title=\"红色\">\n<a href=\"#\"><span>红色</span></a>\n"
        "</li>\n<li data-value=\"1627207:28341\" title=\"黑色\">\n<a href=\"#\"><span>黑色</span>"
        "</a>\n</li>\n</ul>\n<ul class=\"J_TSaleProp\" data-pid=\"20509\">\n"
        "<li data-value=\"20509:28314\" title=\"S\">\n<a href=\"#\"><span>S</span></a>\n</li>\n"
        "<li data-value=\"20509:28315\" title=\"M\">\n<a href=\"#\"><span>M</span></a>\n</li>\n"
        "</ul>\n<script>\nTShop.Setup({\"api\":{\"descUrl\":\"//desc.example/i7/52000001/desc.htm"
        "?var=desc\",\"isMall\":true},\n\"itemDO\":{\"categoryId\":\"50010850\",\"itemId\":"
        "\"52000001\",\"quantity\":40,\"reservePrice\":\"99.00\",\"title\":\"青岚\"},\n"
        "\"valItemInfo\":{\"skuMap\":{\";1627207:28320;20509:28314;\":{\"price\":\"99.00\","
        "\"priceCent\":9900,\"skuId\":\"1\",\"stock\":10},\";1627207:28320;20509:28315;\":"
        "{\"price\":\"99.00\",\"priceCent\":9900,\"skuId\":\"2\",\"stock\":10},"
        "\";1627207:28341;20509:28314;\":{\"price\":\"99.00\",\"priceCent\":9900,\"skuId\":\"3\","
        "\"stock\":10},\";1627207:28341;20509:28315;\":{\"price\":\"99.00\",\"priceCent\":9900,"
        "\"skuId\":\"4\",\"stock\":10}}}\n});\n</script>\n"
        "<div class=\"footer\">商品详情以页面为准</div>\n</body>\n</html>\n");
    return p;
}

const Text& page(std::size_t bytes) {
    // Each page size is built once per process, and references stay valid when later sizes are
    // added to the map.
    static std::map<std::size_t, Text> made;
    auto it = made.find(bytes);
    if (it == made.end()) it = made.emplace(bytes, item_page_of_size(bytes)).first;
    return it->second;
}

const Text& detail_reply() {
    // The detail reply is built once and does not depend on the page size.
    static const Text reply = shelf::utf8_to_gbk(
        "{\"data\":{\"props\":{\"groupProps\":[{\"基本信息\":[{\"name\":\"品牌\",\"value\":"
        "\"青岚\"},{\"name\":\"材质\",\"value\":\"棉\"},{\"name\":\"风格\",\"value\":\"简约\"},"
        "{\"name\":\"颜色分类\",\"value\":\"红色,黑色\"}]}]},\"descInfo\":{}}}");
    return reply;
}

void set_counters(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    // Each iteration counts as one item.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The whole pure part of the stage for one item (what runs after the three requests).
void BM_ApplyItemBasics(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    shelf::BasicsReplies replies;
    // The source text is prepared once, outside the timed loop; `BM_ItemSourceText` times that
    // step on its own.
    replies.item_source = shelf::item_source_text(source);
    replies.detail_reply = detail_reply();
    shelf::ItemWork work;
    for (auto _ : state) {
        // Each iteration starts from empty work with only the item id set, so nothing from the
        // previous iteration carries over.
        work = shelf::ItemWork{};
        work.record.item_id = "52000001";
        shelf::apply_item_basics(work, replies);
        benchmark::DoNotOptimize(work.record.sku_combination.data());
    }
    // The page's fields sit at both ends of the page: all of them must have been read.
    if (work.record.title.empty() || work.record.category_id.empty() ||
        work.record.sku_combination.empty() || work.property_pairs.empty())
        state.SkipWithError("the page's fields were not all extracted");
    set_counters(state, source.size());
}

void BM_ItemSourceText(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Text text = shelf::item_source_text(source);
        benchmark::DoNotOptimize(text.data());
    }
    set_counters(state, source.size());
}

void BM_ExtractTitleAndCategory(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // `DoNotOptimize` keeps the discarded mall check from being dropped.
        benchmark::DoNotOptimize(shelf::is_mall_source(source));
        Text title = shelf::extract_title(source);
        Text category = shelf::extract_category_id(source);
        benchmark::DoNotOptimize(title.data());
        benchmark::DoNotOptimize(category.data());
    }
    set_counters(state, source.size());
}

void BM_MallSkuCombination(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Text skus = shelf::mall_sku_combination(source);
        benchmark::DoNotOptimize(skus.data());
    }
    set_counters(state, source.size());
}

void BM_MarketSkus(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto skus = shelf::market_skus(source);
        benchmark::DoNotOptimize(skus.data());
    }
    set_counters(state, source.size());
}

void BM_ProductionDates(benchmark::State& state) {
    const Text& source = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto dates = shelf::production_dates(source, true);
        // Only the `end` field of the result is kept.
        benchmark::DoNotOptimize(dates.end.data());
    }
    set_counters(state, source.size());
}

// Sizes are decimal: `100 * KB` is 100,000 bytes and `MB` is 1,000,000.
constexpr std::int64_t KB = 1000;
constexpr std::int64_t MB = 1000 * 1000;

}  // namespace

// Each benchmark runs on pages of 100 KB and 1 MB.
BENCHMARK(BM_ApplyItemBasics)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemSourceText)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTitleAndCategory)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MallSkuCombination)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketSkus)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductionDates)->Arg(100 * KB)->Arg(MB)->Unit(benchmark::kMillisecond);
