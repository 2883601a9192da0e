// The picture stage's work on one picture: an 800×800 and a 3000×3000 JPEG squared to 800 on
// white, watermarked and re-encoded without metadata (CPU time per picture is the figure),
// and the same with the watermark alone on a description picture bounded to 750.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/stages/picture_processor.h"
#include "services/market_sim/real_pictures.h"

namespace {

// Each side's JPEG is generated once and cached in a function-local map, so the 800 and 3000 runs
// pay for generation only on first use. The returned reference stays valid because inserting into
// a std::map never moves existing nodes.
const std::string& jpeg(int side) {
    static std::map<int, std::string> made;
    auto it = made.find(side);
    if (it == made.end()) it = made.emplace(side, shelf::sim::real_jpeg(side, side, 120, 60, 30, true)).first;
    return it->second;
}

std::string watermark_file() {
    // The lambda runs only on the first call: it writes the watermark PNG into the temp folder
    // once, and every later call returns the same path without rewriting the file.
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / "shelf-bench-watermark.png";
        std::ofstream(file, std::ios::binary) << shelf::sim::real_png(200, 80, 200, 10, 10, true);
        return file.string();
    }();
    return path;
}

void BM_square_watermark_reencode(benchmark::State& state) {
    const std::string& input = jpeg(static_cast<int>(state.range(0)));
    shelf::PictureSettings settings;
    settings.active = true;
    settings.square = 800;
    settings.encoding = shelf::PictureEncoding::jpeg;
    settings.watermark = watermark_file();
    const auto processor = shelf::make_picture_processor(settings);
    // If the processor reports a watermark problem, the run is reported as an error instead of
    // timing pictures without a watermark.
    if (!processor->watermark_problem().empty()) state.SkipWithError("watermark not read");
    for (auto _ : state) {
        shelf::ProcessedPicture out = processor->process(input, shelf::PictureRole::main);
        // Any outcome other than processed flags the run, so the figure never times a path that
        // skipped the work.
        if (out.outcome != shelf::PictureOutcome::processed) state.SkipWithError("not processed");
        benchmark::DoNotOptimize(out.bytes.data());
    }
    // One item is one picture, so items per second reads as pictures per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(std::to_string(input.size() / 1024) + " KiB in");
}
BENCHMARK(BM_square_watermark_reencode)->Arg(800)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_description_bounded(benchmark::State& state) {
    const std::string& input = jpeg(static_cast<int>(state.range(0)));
    shelf::PictureSettings settings;
    settings.active = true;
    // Only the bound is set here (no square, encoding or watermark), with min_side 30 as the lower
    // limit.
    settings.max_side = 750;
    settings.min_side = 30;
    const auto processor = shelf::make_picture_processor(settings);
    for (auto _ : state) {
        shelf::ProcessedPicture out = processor->process(input, shelf::PictureRole::description);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_description_bounded)->Arg(800)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
