// GBK conversion and marker search over a 10 MB text: the edges convert whole packages and
// logs, and every stage searches whole pages with these functions.

#include <benchmark/benchmark.h>

#include <string>

#include "text/gbk_text.h"

namespace {

using shelf::Text;

// The text is 10,000,000 bytes, counted in decimal.
constexpr std::size_t TEXT_BYTES = 10 * 1000 * 1000;

// Mixed Chinese and ASCII GBK text; the searched markers sit only at the very end.
const Text& gbk_text() {
    // The text is built once per process. The extra 200 reserved bytes cover the last piece's
    // overshoot and the end marker.
    static const Text text = [] {
        const Text piece = shelf::utf8_to_gbk(
            "<p class=\"desc\">青岚夏季新款纯棉连衣裙，舒适透气 Cotton dress 99.00 元</p>\n");
        Text t;
        t.reserve(TEXT_BYTES + 200);
        while (t.size() < TEXT_BYTES) t += piece;
        // The marker is appended after the loop, so every search below scans nearly the whole text
        // before finding it.
        t += shelf::utf8_to_gbk("<div id=\"END-MARKER\">结束标记</div>");
        return t;
    }();
    return text;
}

const std::string& utf8_text() {
    // The UTF-8 text is converted from the GBK text, so both conversions handle the same content.
    static const std::string text = shelf::gbk_to_utf8(gbk_text());
    return text;
}

void bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

void BM_GbkToUtf8(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = shelf::gbk_to_utf8(gbk_text());
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, gbk_text().size());
}

void BM_Utf8ToGbk(benchmark::State& state) {
    for (auto _ : state) {
        Text out = shelf::utf8_to_gbk(utf8_text());
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, utf8_text().size());
}

void BM_FindTextExactCase(benchmark::State& state) {
    const Text needle = "<div id=\"END-MARKER\">";
    // The search uses the default arguments, and the needle matches the marker byte for byte.
    for (auto _ : state) benchmark::DoNotOptimize(shelf::find_text(gbk_text(), needle));
    bytes(state, gbk_text().size());
}

void BM_FindTextIgnoreCase(benchmark::State& state) {
    // The needle's letters are in the opposite case from the marker's, so it matches only in the
    // case-ignoring mode that `true` selects.
    const Text needle = "<DIV ID=\"end-marker\">";
    for (auto _ : state) benchmark::DoNotOptimize(shelf::find_text(gbk_text(), needle, 1, true));
    bytes(state, gbk_text().size());
}

void BM_FindTextChineseNeedle(benchmark::State& state) {
    // The needle is converted to GBK so that it matches the marker's GBK bytes.
    const Text needle = shelf::utf8_to_gbk("结束标记");
    for (auto _ : state) benchmark::DoNotOptimize(shelf::find_text(gbk_text(), needle));
    bytes(state, gbk_text().size());
}

void BM_TextBetween(benchmark::State& state) {
    for (auto _ : state) {
        // The text found lies between the marker's attribute and the first "</div>" after it.
        Text out = shelf::text_between(gbk_text(), "id=\"END-MARKER\">", "</div>");
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, gbk_text().size());
}

}  // namespace

BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextExactCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextChineseNeedle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBetween)->Unit(benchmark::kMillisecond);
