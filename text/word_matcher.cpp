/*
 * Builds a byte-level automaton over the GBK form of a word list and searches field text with it,
 * one text unit at a time. The constructor decodes each word through for_each_text_unit and
 * lower-cases its ASCII letters. It threads the word into a trie of 256-wide rows, then resolves
 * every transition and output link breadth first. find feeds the same units through that table and
 * records where each character began, so a hit maps back to field bytes. It then keeps the longest
 * non-overlapping hits. entity_code maps entity names to GBK codes through the same UTF-8
 * conversion.
 */
#include "text/word_matcher.h"

#include <algorithm>
#include <array>
#include <deque>

namespace shelf {

namespace {

// The GBK code of one character given in UTF-8, 0 when GBK has none.
std::uint16_t gbk_code_of_utf8(std::string_view utf8) {
    const Text gbk = utf8_to_gbk(utf8);
    // A lone "?" is how the conversion marks a character GBK lacks, so it counts as a code only
    // when the input itself was "?".
    if (gbk.size() == 1 && (gbk[0] != '?' || utf8 == "?"))
        return static_cast<unsigned char>(gbk[0]);
    if (gbk.size() == 2) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(gbk[0]) << 8 |
                                          static_cast<unsigned char>(gbk[1]));
    }
    return 0;
}

std::string utf8_of(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

struct NamedEntity {
    std::string_view name;
    std::uint32_t code_point;
};
// The entities descriptions and titles are seen to hold. A no-break space reads as a space.
constexpr NamedEntity NAMED[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
    {"nbsp", ' '},     {"middot", 0xB7},  {"mdash", 0x2014}, {"ndash", 0x2013},  {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"hellip", 0x2026}, {"times", 0xD7},
    {"deg", 0xB0},     {"ensp", ' '},     {"emsp", 0x3000},
};

std::uint8_t fold(std::uint8_t byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte - 'A' + 'a') : byte;
}

}  // namespace

std::uint16_t entity_code(std::string_view name) {
    if (name.size() >= 2 && name[0] == '#') {
        std::uint32_t cp = 0;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::size_t from = hex ? 2 : 1;
        // A name of "#x" alone has no digits to parse.
        if (from >= name.size()) return 0;
        for (std::size_t k = from; k < name.size(); ++k) {
            const char c = name[k];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            // This is checked after every digit, so a long digit string stops before the 32-bit
            // value can wrap.
            if (cp > 0x10FFFF) return 0;
        }
        // Zero and surrogate halves are not characters and give no code.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return gbk_code_of_utf8(utf8_of(cp));
    }
    for (const NamedEntity& entity : NAMED) {
        // Names match exactly and case-sensitively. An unknown name gives 0, which ends any word
        // at that unit.
        if (entity.name == name) return gbk_code_of_utf8(utf8_of(entity.code_point));
    }
    return 0;
}

WordMatcher::WordMatcher(const std::vector<Text>& words, const std::vector<std::uint32_t>& masks) {
    // State 0 is the root, and a 0 in a row means no child yet. No trie edge ever points to the
    // root, since new states start at 1, so 0 is free for that mark.
    next_.assign(256, 0);
    word_at_.assign(1, -1);
    output_link_.assign(1, -1);
    states_ = 1;
    words_ = words;
    masks_.assign(words.size(), 0);
    lengths_.assign(words.size(), 0);
    for (std::size_t w = 0; w < words.size(); ++w) {
        // The word as the text's units give it: doubled quotes and entities are typed as the
        // characters they stand for.
        Text decoded;
        bool usable = true;
        for_each_text_unit(words[w], TextForm::plain, [&](const TextUnit& unit) {
            // A unit without a GBK code (an unknown entity, a stray byte) could never match, since
            // find resets on such units, so the whole word is dropped.
            if (unit.code == 0) usable = false;
            if (unit.code >= 0x100) {
                decoded += static_cast<char>(unit.code >> 8);
                decoded += static_cast<char>(unit.code & 0xFF);
            } else {
                decoded += static_cast<char>(fold(static_cast<std::uint8_t>(unit.code)));
            }
        });
        if (!usable || decoded.empty() || decoded.size() > MAX_WORD_BYTES) continue;
        std::int32_t state = 0;
        for (const char c : decoded) {
            const std::size_t slot =
                static_cast<std::size_t>(state) * 256 + static_cast<unsigned char>(c);
            if (next_[slot] == 0) {
                next_[slot] = static_cast<std::int32_t>(states_++);
                next_.resize(states_ * 256, 0);
                word_at_.push_back(-1);
                output_link_.push_back(-1);
            }
            state = next_[slot];
        }
        // A repeat never takes the state, so only the first word's index is ever reported; the
        // repeat keeps mask and length 0.
        if (word_at_[static_cast<std::size_t>(state)] >= 0) continue;  // a repeat
        word_at_[static_cast<std::size_t>(state)] = static_cast<std::int32_t>(w);
        // Words past the end of masks count for every field.
        masks_[w] = w < masks.size() ? masks[w] : ~0u;
        lengths_[w] = static_cast<std::uint32_t>(decoded.size());
    }
    // Breadth first: every missing transition goes where the failure link's would, so the
    // search never walks links; each state keeps its nearest shorter state that ends a word.
    std::vector<std::int32_t> failure(states_, 0);
    std::deque<std::int32_t> queue;
    for (std::size_t c = 0; c < 256; ++c) {
        if (next_[c] != 0) queue.push_back(next_[c]);
    }
    while (!queue.empty()) {
        const std::int32_t state = queue.front();
        queue.pop_front();
        const std::size_t s = static_cast<std::size_t>(state);
        const std::int32_t f = failure[s];
        // Failure states are shallower and so were dequeued earlier, which makes their output
        // links final before this read.
        output_link_[s] = word_at_[static_cast<std::size_t>(f)] >= 0
                              ? f
                              : output_link_[static_cast<std::size_t>(f)];
        for (std::size_t c = 0; c < 256; ++c) {
            std::int32_t& target = next_[s * 256 + c];
            const std::int32_t via_failure = next_[static_cast<std::size_t>(f) * 256 + c];
            if (target != 0) {
                failure[static_cast<std::size_t>(target)] = via_failure;
                queue.push_back(target);
            } else {
                // The failure state's row is already resolved, so copying its entry gives the full
                // fall-back in one step.
                target = via_failure;
            }
        }
    }
}

std::vector<WordHit> WordMatcher::find(std::string_view text, TextForm form,
                                       std::uint32_t mask) const {
    std::vector<WordHit> hits;
    // Unit offsets are 32-bit, so longer fields are not searched.
    if (empty() || text.size() >= UINT32_MAX) return hits;
    // The latest characters' starts, in decoded bytes and in the field's bytes, to find where a
    // hit begins; a hit whose start falls inside a character is no hit.
    struct Start {
        std::uint64_t decoded;
        std::uint32_t raw;
    };
    // This must exceed MAX_WORD_BYTES (120). A word's first character is then at most 120
    // characters back and is still in the ring.
    constexpr std::size_t RING = 256;  // more characters than the longest word has bytes
    std::array<Start, RING> ring{};
    std::size_t ring_count = 0;
    std::size_t ring_head = 0;
    std::uint64_t position = 0;
    std::int32_t state = 0;
    const std::int32_t* next = next_.data();

    auto report = [&](std::int32_t s, std::uint32_t end) {
        for (; s > 0; s = output_link_[static_cast<std::size_t>(s)]) {
            const std::int32_t w = word_at_[static_cast<std::size_t>(s)];
            if (w < 0) continue;
            if ((masks_[static_cast<std::size_t>(w)] & mask) == 0) continue;
            const std::uint64_t start = position - lengths_[static_cast<std::size_t>(w)];
            for (std::size_t back = 0; back < ring_count; ++back) {
                const Start& at = ring[(ring_head + RING - 1 - back) % RING];
                // Starts only fall going back, so once one is below the word's start, that start
                // lies inside a character. Example: a word whose first byte matched the trail byte
                // of a two-byte character at decoded 0..1 asks for start 1, finds only 0, and is
                // dropped.
                if (at.decoded < start) break;
                if (at.decoded == start) {
                    hits.push_back({at.raw, end, w});
                    break;
                }
            }
        }
    };

    for_each_text_unit(text, form, [&](const TextUnit& unit) {
        if (unit.code == 0) {
            // Barriers and code-less units carry code 0. Clearing the state and the ring keeps any
            // hit from spanning them.
            state = 0;
            ring_count = 0;
            return;
        }
        ring[ring_head] = {position, unit.begin};
        ring_head = (ring_head + 1) % RING;
        if (ring_count < RING) ++ring_count;
        if (unit.code >= 0x100) {
            state = next[static_cast<std::size_t>(state) * 256 + (unit.code >> 8)];
            state = next[static_cast<std::size_t>(state) * 256 + (unit.code & 0xFF)];
            position += 2;
        } else {
            state = next[static_cast<std::size_t>(state) * 256 +
                         fold(static_cast<std::uint8_t>(unit.code))];
            ++position;
        }
        // Checked only once the character is whole: a hit never ends inside one.
        const std::size_t s = static_cast<std::size_t>(state);
        if (word_at_[s] >= 0 || output_link_[s] >= 0) report(state, unit.end);
    });
    if (hits.empty()) return hits;
    // Hits with the same start are ordered longer end first, and any hit starting before the last
    // kept end is skipped. Hits [0,4), [0,2) and [3,6) keep only [0,4).
    std::sort(hits.begin(), hits.end(), [](const WordHit& a, const WordHit& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<WordHit> chosen;
    std::size_t reached = 0;
    for (const WordHit& hit : hits) {
        if (!chosen.empty() && hit.begin < reached) continue;
        chosen.push_back(hit);
        reached = hit.end;
    }
    return chosen;
}

}  // namespace shelf
