// The maker service's reply decoder: the credential pool reply as it arrives, and reply
// entries enciphered by this harness from fuzzed plain texts so that the deciphered side of
// the decoder is reached too. Fields: flags, raw reply, plain entries (one per line).

#include "fuzz/fuzz_support.h"
#include "maker/maker_protocol.h"
#include "maker/maker_service.h"
#include "maker/version_notice.h"

namespace {

using namespace shelf;

constexpr std::string_view CLIENT = "0123456789ABCDEF0123456789ABCDEF";

void check_result(const CredentialPoolResult& result, std::size_t entries) {
    FUZZ_CHECK(result.pool.size() + result.skipped == entries || result.pool.empty());
    FUZZ_CHECK(result.ok() == !result.pool.empty());
    if (result.ok()) FUZZ_CHECK(result.pool.size() >= MIN_POOL_ENTRIES);
    for (const ApiCredential& credential : result.pool) FUZZ_CHECK(is_valid_credential(credential));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 3);
    const unsigned flags = shelf::fuzz::flags_of(f[0]);
    const ServiceDate date{2015 + static_cast<int>(flags % 16), 1 + static_cast<int>(flags % 12),
                           1 + static_cast<int>(flags % 28)};

    const std::string_view raw = f[1];
    check_result(decode_credential_pool(raw, date, CLIENT), split_text(raw, ",").size());

    // Entries enciphered with the reply key: each plain text "key.secret" (both rotated) must
    // decode exactly when its parts form a valid credential, and encode back to itself.
    const std::vector<Text> plains = split_text(f[2], "\n");
    Text reply;
    for (const Text& plain : plains) {
        if (!reply.empty()) reply += ",";
        reply += encipher_hex(reply_key(date, CLIENT), plain);
    }
    const CredentialPoolResult result = decode_credential_pool(reply, date, CLIENT);
    check_result(result, plains.size());
    std::size_t next = 0;
    for (const Text& plain : plains) {
        const auto credential =
            decode_credential_entry(encipher_hex(reply_key(date, CLIENT), plain), date, CLIENT);
        if (!credential) continue;
        FUZZ_CHECK(decipher_hex(reply_key(date, CLIENT),
                                encode_credential_entry(*credential, date, CLIENT)) == plain);
        if (result.ok()) {
            FUZZ_CHECK(next < result.pool.size() && result.pool[next] == *credential);
            ++next;
        }
        // Another day's key never gives a credential.
        FUZZ_CHECK(!decode_credential_entry(encode_credential_entry(*credential, date, CLIENT),
                                            shift_service_date(date, 1), CLIENT));
    }
    if (result.ok()) FUZZ_CHECK(next == result.pool.size());
    (void)check_version_notice(raw, result.pool);

    // The protocol's small pieces: hex ciphers and rotations invert each other.
    FUZZ_CHECK(decipher_hex(request_key(date), encipher_hex(request_key(date), raw)) ==
                   std::optional<Bytes>(Bytes(raw)) ||
               raw.empty());
    const auto plain = decipher_hex(request_key(date), raw);
    if (plain) FUZZ_CHECK(encipher_hex(request_key(date), *plain) == to_upper_ascii(raw));
    FUZZ_CHECK(rotate_text_left(rotate_text_right(raw, flags), flags) == raw);
    if (const auto category = category_of_archive_name(raw)) {
        FUZZ_CHECK(category_archive_name(*category) == raw && is_decimal_id(*category));
    }
    return 0;
}
