#pragma once

// Many words found in one pass (an Aho–Corasick automaton over GBK bytes) in a field's text as
// `for_each_text_unit` reads it: a hit starts and ends on whole characters, never reaches
// across markup, and ASCII letters match in either case. Hits do not overlap: at each place
// the longest word wins, and the text after a hit is searched on from its end.

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/gbk_text.h"
#include "text/text_units.h"

namespace shelf {

/// A word's place in the field, in bytes of the field as it stands.
struct WordHit {
    std::size_t begin = 0;
    std::size_t end = 0;
    int word = 0;  ///< index in the words the matcher was built from
    bool operator==(const WordHit&) const = default;
};

/// Words longer than this many bytes are ignored.
inline constexpr std::size_t MAX_WORD_BYTES = 120;

/// Immutable once built; safe to share between threads.
class WordMatcher {
public:
    /// `words` in GBK as typed (a quote is one quote); `masks[k]` says for which fields
    /// `words[k]` counts (see `find`). Empty words are ignored; so are repeats (the first wins,
    /// letter case of ASCII aside).
    WordMatcher(const std::vector<Text>& words, const std::vector<std::uint32_t>& masks);

    const std::vector<Text>& words() const { return words_; }
    bool empty() const { return states_ <= 1; }

    /// Every hit in `text` of the words whose mask has a bit of `mask`, in order.
    std::vector<WordHit> find(std::string_view text, TextForm form, std::uint32_t mask) const;

private:
    std::vector<Text> words_;
    std::vector<std::uint32_t> masks_;
    std::vector<std::uint32_t> lengths_;     ///< in decoded bytes
    std::vector<std::int32_t> next_;         ///< states × 256, every transition resolved
    std::vector<std::int32_t> word_at_;      ///< the word a state completes, or −1
    std::vector<std::int32_t> output_link_;  ///< the next shorter state that completes a word
    std::size_t states_ = 0;
};

}  // namespace shelf
