#pragma once

// Internal to the text layer: the GBK (code page 936) tables behind the code-page
// conversions and the regular-expression engines. Built once from the system's code page 936.

#include <cstdint>
#include <string>
#include <string_view>

namespace shelf::gbk_codec {

/// Code units for bytes that do not form a valid GBK character are placed in a private
/// plane so that they stay distinct from every real character and map back to their bytes:
/// a lone byte b >= 0x80 becomes PRIVATE_BASE + b, an undefined pair (lead, trail) becomes
/// PRIVATE_BASE + (lead << 8 | trail).
inline constexpr char32_t PRIVATE_BASE = 0xF0000;
inline constexpr char32_t PRIVATE_END = 0x100000;

/// The code point of the pair (lead >= 0x80, trail != 0), or a private unit when code page
/// 936 does not define it.
char32_t pair_to_unit(unsigned char lead, unsigned char trail);

/// True when `unit` stands for a defined GBK double-byte character.
inline bool is_unicode_unit(char32_t unit) { return unit < PRIVATE_BASE; }

/// The GBK pair (lead << 8 | trail) of a BMP code point, or 0 when GBK lacks it.
/// ASCII is not covered (it maps to itself); the euro sign gives 0x80 (a single byte).
std::uint16_t unicode_to_gbk(char32_t code_point);

/// Appends the GBK bytes of one code unit produced by the decoders of this layer: ASCII as
/// itself, private units as their original bytes, characters through the table; anything
/// else as "?".
void append_unit_bytes(std::string& out, char32_t unit);

/// Length in bytes (1 or 2) of the character starting at `i` (the text model's rule: a byte
/// >= 0x80 followed by a non-zero byte forms one character).
inline std::size_t char_length(std::string_view text, std::size_t i) {
    return (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() && text[i + 1] != 0)
               ? 2
               : 1;
}

}  // namespace shelf::gbk_codec
