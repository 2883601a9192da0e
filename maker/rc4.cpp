/*
 * Implements the RC4 key schedule and keystream over a 256-byte permutation. apply XORs each byte
 * with the next keystream byte, so the same call enciphers and deciphers.
 */
#include "maker/rc4.h"

#include <utility>

namespace shelf {

Rc4::Rc4(std::string_view key) {
    static constexpr char ZERO_KEY[1] = {0};
    // The schedule takes the key index modulo the key length, which must not be zero.
    if (key.empty()) key = std::string_view(ZERO_KEY, 1);
    // Only the first 256 bytes can take part in the 256 swaps.
    if (key.size() > 256) key = key.substr(0, 256);
    for (std::size_t n = 0; n < state_.size(); ++n) state_[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    for (std::size_t n = 0; n < state_.size(); ++n) {
        j = static_cast<std::uint8_t>(j + state_[n] +
                                      static_cast<std::uint8_t>(key[n % key.size()]));
        std::swap(state_[n], state_[j]);
    }
}

std::uint8_t Rc4::next() {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    return state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
}

Bytes Rc4::apply(std::string_view data) {
    Bytes out(data);
    for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ next());
    return out;
}

Bytes rc4(std::string_view key, std::string_view data) { return Rc4(key).apply(data); }

}  // namespace shelf
