#pragma once

// Helpers shared by the fuzz targets: splitting one input into fields, and checks that stop
// the run (libFuzzer then saves the input as a crash; the replay test fails).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace shelf::fuzz {

/// Separator of the fields of one input (ASCII unit separator: rare in every text fuzzed).
inline constexpr char FIELD_SEPARATOR = '\x1F';

/// The input split at every FIELD_SEPARATOR into at least `count` fields (missing ones are
/// empty; the last one takes the rest, separators included).
inline std::vector<std::string_view> fields(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t cut = rest.find(FIELD_SEPARATOR);
        if (cut == std::string_view::npos) break;
        out.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    out.push_back(rest);
    while (out.size() < count) out.emplace_back();
    return out;
}

/// The first byte of a field as flags (0 when empty).
inline unsigned flags_of(std::string_view field) {
    return field.empty() ? 0u : static_cast<unsigned char>(field[0]);
}

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace shelf::fuzz

#define FUZZ_CHECK(condition)                                                  \
    do {                                                                       \
        if (!(condition)) ::shelf::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (false)
