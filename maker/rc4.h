#pragma once

// RC4 stream cipher. The maker service uses it in both directions; the cipher is ours so that
// it does not depend on a crypto library's legacy provider.

#include <array>
#include <cstdint>
#include <string_view>

#include "text/gbk_text.h"

namespace shelf {

/// One RC4 keystream. Not thread-safe; each user makes its own.
class Rc4 {
public:
    /// Schedules `key` (1 to 256 bytes; an empty key is treated as one zero byte).
    explicit Rc4(std::string_view key);
    /// Next keystream byte.
    std::uint8_t next();
    /// XORs `data` with the next keystream bytes.
    Bytes apply(std::string_view data);

private:
    std::array<std::uint8_t, 256> state_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

/// Enciphers or deciphers `data` with a fresh keystream of `key` (RC4 is its own inverse).
Bytes rc4(std::string_view key, std::string_view data);

}  // namespace shelf
