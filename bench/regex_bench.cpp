// The regular-expression hot path: catalogue lookups over a large GBK text, as the sales
// property conversion runs them for every value of every item.

#include <benchmark/benchmark.h>

#include <string>

#include "text/gbk_text.h"
#include "text/regex.h"

namespace {

using shelf::Text;

const Text COLOUR = "\xD1\xD5\xC9\xAB";          // 颜色
const Text SIZE = "\xB3\xDF\xC2\xEB";            // 尺码
const Text TARGET = "\xBE\xFA\xC2\xCC\xC9\xAB";  // 军绿色

// Builds one value entry with sort_order set to vid % 97. Its key order matches the lookup
// pattern.
Text entry(const Text& alias, long pid, const Text& name, long vid) {
    return "{\"name_alias\":\"" + alias + "\",\"pid\":" + std::to_string(pid) +
           ",\"prop_name\":\"" + name + "\",\"sort_order\":" + std::to_string(vid % 97) +
           ",\"status\":\"normal\",\"vid\":" + std::to_string(vid) + "}";
}

// About 1 MB of catalogue entries with Chinese and ASCII values; the looked-up value is the
// last entry (or absent).
Text catalogue(bool with_target) {
    Text text = "{\"is_color_prop\":true,\"values\":[";
    const Text names[] = {"\xBA\xEC\xC9\xAB", "\xC0\xB6\xC9\xAB", "XL", "\xBB\xC6\xC9\xAB", "L",
                          "\xCE\xE5\xB2\xCA"};
    // Entries alternate by parity: odd i gives the colour pid 1627207 with COLOUR, and even i
    // gives 20509 with SIZE. Each alias has its index appended, so no filler equals TARGET.
    for (long i = 0; text.size() < 1'000'000; ++i) {
        text += entry(names[i % 6] + std::to_string(i), i % 2 ? 1627207 : 20509,
                      i % 2 ? COLOUR : SIZE, 28000 + i) +
                ",";
    }
    // Without the target, the text ends with a trailing comma followed by the closing brackets.
    if (with_target) text += entry(TARGET, 1627207, COLOUR, 90554);
    text += "]}";
    return text;
}

// The lazy groups capture the pid digits, and then ":" plus the vid digits up to the closing
// brace.
Text lookup_pattern() {
    return "name_alias\":\"" + TARGET + "\",\"pid\":(\\d*?),\"prop_name\":\"" + COLOUR +
           "\",\"sort_order\":.*?,\"status\":\".*?\",\"vid\"(:\\d*?)}";
}

void BM_ComLookup(benchmark::State& state, bool with_target) {
    const Text subject = catalogue(with_target);
    shelf::RegexFacade re;
    re.compile(lookup_pattern());
    for (auto _ : state) {
        const int n = re.execute(subject);
        // Exactly one match is expected when the target is present and none when it is absent.
        if (n != (with_target ? 1 : 0)) state.SkipWithError("unexpected match count");
        benchmark::DoNotOptimize(n);
    }
    // For the target's vid 90554, the checked group must read ":90554", because the pattern's
    // second group includes the colon.
    if (with_target && re.submatch_text(1, 2) != ":90554") state.SkipWithError("wrong group");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

// Two subjects in turn: every search decodes its subject again.
void BM_ComLookupColdSubject(benchmark::State& state) {
    // The second subject differs only by a trailing space, so alternating between the two means
    // each search gets a subject other than the previous one.
    const Text subjects[] = {catalogue(true), catalogue(true) + " "};
    shelf::RegexFacade re;
    re.compile(lookup_pattern());
    std::size_t k = 0;
    for (auto _ : state) {
        const int n = re.execute(subjects[k++ % 2]);
        if (n != 1) state.SkipWithError("unexpected match count");
    }
    // Throughput uses the first subject's size, which is one byte less than the second's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subjects[0].size()));
}

void BM_PerlLookup(benchmark::State& state, bool with_target) {
    const Text subject = catalogue(with_target);
    const shelf::PerlRegex re(lookup_pattern());
    for (auto _ : state) {
        const auto found = re.find_all(subject);
        if (found.size() != (with_target ? 1u : 0u)) state.SkipWithError("unexpected matches");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

void BM_TextsBetweenAll(benchmark::State& state) {
    const Text subject = catalogue(true);
    for (auto _ : state) {
        // Collects the text between every "vid": key and the next closing brace, across the whole
        // catalogue.
        const auto found = shelf::texts_between_all(subject, "\"vid\":", "}");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

// A pattern that backtracks without end must give up within milliseconds.
void BM_RunawayPattern(benchmark::State& state) {
    // The subject holds no 'y', so no match is possible and any nonzero count is an error. The
    // three lengths show how the give-up time grows with input size.
    const Text subject(static_cast<std::size_t>(state.range(0)), 'x');
    shelf::RegexFacade re;
    re.compile("(x+x+)+y");
    for (auto _ : state) {
        if (re.execute(subject) != 0) state.SkipWithError("runaway pattern matched");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

void BM_TextBetween(benchmark::State& state) {
    const Text subject = catalogue(true);
    for (auto _ : state) {
        // Starts from the target's unique vid text, which sits at the catalogue's end.
        benchmark::DoNotOptimize(shelf::text_between(subject, "\"vid\":90554", "}"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ComLookup, hit_at_end, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComLookup, miss, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComLookupColdSubject)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PerlLookup, hit_at_end, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PerlLookup, miss, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextsBetweenAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunawayPattern)->Arg(1000)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBetween)->Unit(benchmark::kMillisecond);
