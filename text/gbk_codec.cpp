/*
 * Builds, on first use, a shared pair of tables between GBK byte pairs and code units, and answers
 * lookups from them. Every pair with a lead of 0x80 or above starts as a private unit. Each pair
 * the system's code page 936 defines then overwrites its entry, as long as the mapping stays
 * one-to-one. The encode table reverses those defined pairs, so append_unit_bytes can turn any
 * decoded unit back into its bytes.
 */
#include "text/gbk_codec.h"

#include <array>
#include <memory>

#include "text/platform.h"

namespace shelf::gbk_codec {

namespace {

struct Tables {
    // Indexed by (lead - 0x80) << 8 | trail.
    std::array<char32_t, 128 * 256> decode{};
    // Indexed by BMP code point: lead << 8 | trail, or 0.
    std::array<std::uint16_t, 0x10000> encode{};

    Tables() {
        for (unsigned lead = 0x80; lead < 0x100; ++lead) {
            for (unsigned trail = 0; trail < 0x100; ++trail) {
                // Default for every pair. Example: lead 0xB0 with trail 0x41 gives PRIVATE_BASE +
                // 0xB041 = 0xFB041, unless a defined mapping overwrites it.
                decode[(lead - 0x80) << 8 | trail] = PRIVATE_BASE + (lead << 8 | trail);
            }
        }
        // Code page 936 as the system has it (glibc's iconv, or Windows itself): the two agree
        // on every defined pair.
        for (unsigned lead = 0x81; lead < 0xFF; ++lead) {
            for (unsigned trail = 0x40; trail < 0xFF; ++trail) {
                if (trail == 0x7F) continue;
                const char32_t cp = platform::code_page_936_pair(static_cast<unsigned char>(lead),
                                                                 static_cast<unsigned char>(trail));
                // Keep the mapping one-to-one so that decoding is lossless.
                if (cp < 0x80 || cp > 0xFFFF || encode[cp] != 0 || cp == 0x20AC) continue;
                decode[(lead - 0x80) << 8 | trail] = cp;
                encode[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
            }
        }
    }
};

const Tables& tables() {
    // Kept on the heap because the arrays total 256 KiB; the function-local static is initialised
    // once, even under concurrent first calls.
    static const auto instance = std::make_unique<const Tables>();
    return *instance;
}

}  // namespace

char32_t pair_to_unit(unsigned char lead, unsigned char trail) {
    return tables().decode[static_cast<std::size_t>(lead - 0x80) << 8 | trail];
}

std::uint16_t unicode_to_gbk(char32_t code_point) {
    if (code_point == 0x20AC) return 0x80;
    if (code_point < 0x80 || code_point > 0xFFFF) return 0;
    return tables().encode[code_point];
}

void append_unit_bytes(std::string& out, char32_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit >= PRIVATE_BASE && unit < PRIVATE_END) {
        // A value below 0x100 is a lone byte and gives one byte; otherwise lead then trail, e.g.
        // 0xFB041 gives 0xB0 0x41.
        char32_t bytes = unit - PRIVATE_BASE;
        if (bytes >= 0x100) out.push_back(static_cast<char>(bytes >> 8));
        out.push_back(static_cast<char>(bytes & 0xFF));
    } else if (std::uint16_t code = unicode_to_gbk(unit); code != 0) {
        if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    } else {
        out.push_back('?');
    }
}

}  // namespace shelf::gbk_codec
