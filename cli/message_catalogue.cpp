/*
 * Parses a compiled catalogue into a map from original text to translation. Every word and string
 * it reads is checked against the buffer, and the first bad entry rejects the whole buffer.
 */
#include "cli/message_catalogue.h"

#include <cstdint>

namespace shelf::cli {

std::optional<MessageCatalogue> MessageCatalogue::parse(std::string_view bytes) {
    constexpr std::uint32_t MAGIC = 0x950412DE;
    auto word_at = [&](std::size_t offset, bool swapped) -> std::optional<std::uint32_t> {
        // offset is compared before subtracting, so a large offset cannot wrap the size check.
        if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + k]));
            value |= swapped ? byte << (8 * (3 - k)) : byte << (8 * k);
        }
        return value;
    };
    const std::optional<std::uint32_t> magic = word_at(0, false);
    if (!magic) return std::nullopt;
    bool swapped = false;
    if (*magic != MAGIC) {
        // The magic is tried little-endian, then big-endian, and the byte order found is used for
        // every later word.
        if (word_at(0, true) != MAGIC) return std::nullopt;
        swapped = true;
    }
    // Words 8, 12 and 16 hold the string count and the offsets of the original and translation
    // tables.
    const auto count = word_at(8, swapped);
    const auto originals = word_at(12, swapped);
    const auto translations = word_at(16, swapped);
    if (!count || !originals || !translations) return std::nullopt;
    // A string's entry: its length, then its offset.
    auto string_at = [&](std::uint32_t table, std::uint32_t index) -> std::optional<std::string_view> {
        // Computed in size_t so that a large index cannot wrap 32-bit arithmetic.
        const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
        const auto length = word_at(entry, swapped);
        const auto offset = word_at(entry + 4, swapped);
        if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset < *length)
            return std::nullopt;
        return bytes.substr(*offset, *length);
    };
    MessageCatalogue catalogue;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto english = string_at(*originals, i);
        const auto translated = string_at(*translations, i);
        if (!english || !translated) return std::nullopt;
        // The entry of the empty text is the catalogue's header; plural forms keep their first.
        if (english->empty()) continue;
        // Keeps the text up to the first NUL; for a plural entry that is the singular, and the
        // first translated form.
        const std::string_view singular = english->substr(0, english->find('\0'));
        catalogue.texts_.emplace(std::string(singular),
                                 std::string(translated->substr(0, translated->find('\0'))));
    }
    return catalogue;
}

std::string_view MessageCatalogue::translate(std::string_view english) const {
    const auto it = texts_.find(english);
    // An empty translation falls back to english; the view points into the catalogue or into the
    // caller's string.
    return it == texts_.end() || it->second.empty() ? english : std::string_view(it->second);
}

std::string language_of_locale(std::string_view locale) {
    // For example "zh-CN.UTF-8" gives "zh_CN", while "C.UTF-8" is cut to "C", which then gives
    // empty.
    std::string language(locale.substr(0, locale.find_first_of(".@")));
    for (char& c : language)
        if (c == '-') c = '_';
    if (language == "C" || language == "POSIX") return {};
    return language;
}

}  // namespace shelf::cli
