/*
 * Implements both ends of the maker protocol. Daily RC4 keys are derived from MD5 digests of a
 * label, the date and, for replies, the client identifier. A credential entry is the key and
 * secret, each rotated right, joined by "." and enciphered to hexadecimal; decoding reverses every
 * step and validates the result. Queries are built with the request key of one date, and the reply
 * must be decoded with the reply key of that same date.
 */
#include "maker/maker_protocol.h"

#include <chrono>

#include "maker/rc4.h"

namespace shelf {

namespace {

// Labels keep the request key and the reply key of one day apart; they are not secrets.
constexpr std::string_view REQUEST_KEY_LABEL = "maker-request|";
constexpr std::string_view REPLY_KEY_LABEL = "maker-reply|";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Text date_label(const ServiceDate& date) { return date_text(date.year, date.month, date.day); }

}  // namespace

ServiceDate service_date_of(const LocalTime& time) { return {time.year, time.month, time.day}; }

// The arithmetic goes through sys_days, so shifting the first of a month by -1 gives the last day
// of the previous month, leap days included.
ServiceDate shift_service_date(const ServiceDate& date, int days) {
    using namespace std::chrono;
    const year_month_day ymd{year{date.year}, month{static_cast<unsigned>(date.month)},
                             day{static_cast<unsigned>(date.day)}};
    const year_month_day shifted{sys_days{ymd} + std::chrono::days{days}};
    return {static_cast<int>(shifted.year()),
            static_cast<int>(static_cast<unsigned>(shifted.month())),
            static_cast<int>(static_cast<unsigned>(shifted.day()))};
}

std::array<ServiceDate, 3> accepted_service_dates(const ServiceDate& today) {
    return {today, shift_service_date(today, -1), shift_service_date(today, 1)};
}

Bytes request_key(const ServiceDate& date) {
    return md5_hex(Text(REQUEST_KEY_LABEL) + date_label(date));
}

// The client identifier is part of the key, so entries enciphered for one identifier decipher to
// different bytes under another identifier's key.
Bytes reply_key(const ServiceDate& date, std::string_view client_identifier) {
    return md5_hex(Text(REPLY_KEY_LABEL) + date_label(date) + "|" + Text(client_identifier));
}

bool is_hex_text(std::string_view text) {
    // Odd lengths are refused because every byte is written as two digits.
    if (text.empty() || text.size() % 2 != 0) return false;
    for (char c : text)
        if (!is_hex_digit(c)) return false;
    return true;
}

Text encipher_hex(std::string_view key, std::string_view plain) {
    return bytes_to_hex(rc4(key, plain));
}

std::optional<Bytes> decipher_hex(std::string_view key, std::string_view hex) {
    if (!is_hex_text(hex)) return std::nullopt;
    // RC4 is symmetric, so deciphering is the same call on the decoded bytes.
    return rc4(key, hex_to_bytes(hex));
}

Text rotate_text_left(std::string_view text, std::size_t count) {
    // The early return avoids a modulo by zero. Example: "abcdef" with count 8 gives n = 2 and
    // "cdefab".
    if (text.empty()) return {};
    const std::size_t n = count % text.size();
    return Text(text.substr(n)) + Text(text.substr(0, n));
}

Text rotate_text_right(std::string_view text, std::size_t count) {
    if (text.empty()) return {};
    // Rotating right by c is the same as rotating left by size - c % size. When c % size is 0 this
    // asks for a left rotation of the full size, which wraps to 0 there. Example: size 6, count 2
    // gives left 4, so "abcdef" becomes "efabcd".
    return rotate_text_left(text, text.size() - count % text.size());
}

bool is_client_identifier(std::string_view text) {
    if (text.size() != CLIENT_IDENTIFIER_LENGTH) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool is_credential_text(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!is_ascii_alnum(c)) return false;
    return true;
}

bool is_valid_credential(const ApiCredential& credential) {
    return is_credential_text(credential.key, CREDENTIAL_KEY_LENGTH) &&
           is_credential_text(credential.secret, CREDENTIAL_SECRET_LENGTH);
}

Text encode_credential_entry(const ApiCredential& credential, const ServiceDate& date,
                             std::string_view client_identifier) {
    // Example: key "ABCDEFGH" rotated right by 3 becomes "FGHABCDE". The secret is rotated by 11,
    // and the result is "FGHABCDE." followed by the rotated secret before enciphering.
    const Text plain = rotate_text_right(credential.key, KEY_ROTATION) +
                       Text(CREDENTIAL_PART_SEPARATOR) +
                       rotate_text_right(credential.secret, SECRET_ROTATION);
    return encipher_hex(reply_key(date, client_identifier), plain);
}

std::optional<ApiCredential> decode_credential_entry(std::string_view entry,
                                                     const ServiceDate& date,
                                                     std::string_view client_identifier) {
    const std::optional<Bytes> plain = decipher_hex(reply_key(date, client_identifier), entry);
    if (!plain) return std::nullopt;
    // A valid key holds only letters and digits, so the first "." is the separator. A wrong key
    // yields arbitrary bytes, which the validity check below rejects.
    const std::size_t dot = plain->find(CREDENTIAL_PART_SEPARATOR);
    if (dot == Bytes::npos) return std::nullopt;
    ApiCredential credential{
        rotate_text_left(std::string_view(*plain).substr(0, dot), KEY_ROTATION),
        rotate_text_left(std::string_view(*plain).substr(dot + 1), SECRET_ROTATION)};
    if (!is_valid_credential(credential)) return std::nullopt;
    return credential;
}

bool is_decimal_id(std::string_view text) {
    if (text.empty() || text.size() > MAX_DECIMAL_ID_LENGTH) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

Text category_archive_name(std::string_view category_id) { return Text(category_id) + ".txt.zip"; }

Text category_data_file_name(std::string_view category_id) { return Text(category_id) + ".txt"; }

std::optional<Text> category_of_archive_name(std::string_view archive_name) {
    constexpr std::string_view SUFFIX = ".txt.zip";
    // Rejects a bare ".txt.zip" with nothing before it.
    if (archive_name.size() <= SUFFIX.size() || !archive_name.ends_with(SUFFIX))
        return std::nullopt;
    const std::string_view category = archive_name.substr(0, archive_name.size() - SUFFIX.size());
    if (!is_decimal_id(category)) return std::nullopt;
    return Text(category);
}

Text credential_pool_query(std::string_view client_identifier, const ServiceDate& date) {
    // A 32-character identifier enciphers to 64 hexadecimal characters, which need no escaping in
    // the query.
    return Text(CREDENTIAL_POOL_FILE) + "?un=" + encipher_hex(request_key(date), client_identifier);
}

Text category_archive_query(std::string_view category_id, const ServiceDate& date) {
    return Text(CATEGORY_ARCHIVE_FILE) +
           "?un=" + encipher_hex(request_key(date), category_archive_name(category_id));
}

Text missing_category_query(std::string_view item_id, std::string_view category_id) {
    // The ids are inserted as given; the callers in the service client check is_decimal_id first.
    return Text(MISSING_CATEGORY_FILE) + "?id=" + Text(item_id) + "&cid=" + Text(category_id);
}

}  // namespace shelf
