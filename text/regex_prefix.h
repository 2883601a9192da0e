#pragma once

// A fast pre-filter for the regex engines: most patterns of this system begin with a literal
// text ("name_alias\":\"红色\",\"pid\":..."), and every match must begin with it. Finding that
// text with a skipping search is far cheaper than letting the matcher try every position of a
// large subject, so searches jump straight to the places where a match can begin.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace shelf::regex_detail {

/// The literal text every match of `pattern` (Boost's Perl syntax, as the engines compile it)
/// must begin with; empty when the pattern does not begin with a literal, or when an
/// alternation at the top level could bypass it. Conservative: anything unusual gives empty.
std::u32string required_prefix(const std::u32string& pattern);

/// Finds a literal text in a sequence of code units (Horspool), optionally folding ASCII case
/// the way the engines do.
class PrefixFinder {
public:
    PrefixFinder() = default;
    PrefixFinder(std::u32string prefix, bool fold_case);

    bool empty() const { return prefix_.empty(); }
    /// Index of the first occurrence at or after `from`, or `npos`.
    std::size_t find(const char32_t* text, std::size_t size, std::size_t from) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    char32_t unit(char32_t c) const;

    std::u32string prefix_;
    bool fold_ = false;
    std::array<std::uint32_t, 256> skip_{};
};

}  // namespace shelf::regex_detail
