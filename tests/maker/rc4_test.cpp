/*
 * Checks the RC4 routine against published keystream bytes at several offsets and against classic
 * key and plaintext pairs in both directions. It also checks that an Rc4 object continues one
 * keystream across calls to apply.
 */
#include "maker/rc4.h"

#include <gtest/gtest.h>

#include "text/gbk_text.h"

namespace shelf {
namespace {

// Enciphering zero bytes returns the keystream itself, because XOR with zero leaves each keystream
// byte unchanged.
Bytes keystream(std::string_view key, std::size_t length) { return rc4(key, Bytes(length, '\0')); }

// Takes two hex digits at a time. A trailing odd digit is ignored.
Bytes unhex(std::string_view hex) {
    Bytes out;
    for (std::size_t n = 0; n + 1 < hex.size(); n += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(n, 2)), nullptr, 16));
    return out;
}

struct KeystreamVector {
    const char* key_hex;
    std::size_t offset;
    const char* stream_hex;
};

// RFC 6229, section 2: keystream bytes at the given offsets.
class Rc4Rfc6229 : public ::testing::TestWithParam<KeystreamVector> {};

TEST_P(Rc4Rfc6229, KeystreamMatchesPublishedBytes) {
    const KeystreamVector& v = GetParam();
    const Bytes expected = unhex(v.stream_hex);
    // Generates offset plus expected length bytes and compares the tail. Offset 240 with 16
    // expected bytes generates 256.
    const Bytes stream = keystream(unhex(v.key_hex), v.offset + expected.size());
    EXPECT_EQ(stream.substr(v.offset), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Rc4Rfc6229,
    ::testing::Values(KeystreamVector{"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
                      KeystreamVector{"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
                      KeystreamVector{"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
                      KeystreamVector{"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
                      KeystreamVector{"0102030405060708090a0b0c0d0e0f10", 0,
                                      "9ac7cc9a609d1ef7b2932899cde41b97"},
                      KeystreamVector{"0102030405060708090a0b0c0d0e0f10", 16,
                                      "5248c4959014126a6e8a84f11d1a9e1c"}));

TEST(Rc4, ClassicKeyPlaintextVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher_hex;
    };
    for (const Case& c :
         {Case{"Key", "Plaintext", "bbf316e8d940af0ad3"}, Case{"Wiki", "pedia", "1021bf0420"},
          Case{"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(rc4(c.key, c.plain), unhex(c.cipher_hex));
        // Enciphering the ciphertext with the same key must restore the plaintext.
        EXPECT_EQ(rc4(c.key, unhex(c.cipher_hex)), c.plain);
    }
}

TEST(Rc4, StreamContinuesAcrossCalls) {
    Rc4 stream("Secret");
    const Bytes first = stream.apply("Attack");
    // The second call continues the keystream where the first stopped, so the two parts equal the
    // one-shot result.
    const Bytes rest = stream.apply(" at dawn");
    EXPECT_EQ(first + rest, rc4("Secret", "Attack at dawn"));
}

}  // namespace
}  // namespace shelf
