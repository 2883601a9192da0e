#pragma once

// The wire protocol between the program and the maker service, shared by the client
// (maker/maker_service.h) and the server (services/maker_service/). maker/PROTOCOL.md
// describes it in prose. Everything here is pure and safe to call from several threads.

#include <array>
#include <optional>
#include <string_view>

#include "maker/credential.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// Path of the service's files below `MAKER_SERVICE_BASE`.
inline constexpr std::string_view MAKER_API_PATH = "/cvtk_api/";
inline constexpr std::string_view CREDENTIAL_POOL_FILE = "353logo.php";
inline constexpr std::string_view CATEGORY_ARCHIVE_FILE = "down.php";
inline constexpr std::string_view MISSING_CATEGORY_FILE = "mem.php";

inline constexpr std::size_t CLIENT_IDENTIFIER_LENGTH = 32;
inline constexpr std::size_t CREDENTIAL_KEY_LENGTH = 8;
inline constexpr std::size_t CREDENTIAL_SECRET_LENGTH = 32;
/// Item and category numbers: decimal digits only, at most this many (they fit in 64 bits).
inline constexpr std::size_t MAX_DECIMAL_ID_LENGTH = 19;

/// On the wire the key travels rotated right by KEY_ROTATION characters and the secret by
/// SECRET_ROTATION; the receiver rotates them left by the same amounts.
inline constexpr std::size_t KEY_ROTATION = 3;
inline constexpr std::size_t SECRET_ROTATION = 11;

/// Separator of the entries in the credential pool reply, and of key and secret in one entry.
inline constexpr std::string_view POOL_ENTRY_SEPARATOR = ",";
inline constexpr std::string_view CREDENTIAL_PART_SEPARATOR = ".";

/// A calendar date of the local clock; the cipher keys change with it.
struct ServiceDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const ServiceDate&) const = default;
};

ServiceDate service_date_of(const LocalTime& time);
/// The date `days` days later (earlier when negative), across months and years.
ServiceDate shift_service_date(const ServiceDate& date, int days);
/// The request dates a service whose clock reads `today` accepts, in the order it tries them:
/// today, yesterday, tomorrow. A client that built its request just before midnight, or on
/// a clock a little ahead, is still understood.
std::array<ServiceDate, 3> accepted_service_dates(const ServiceDate& today);

/// RC4 key of the `un` parameter on `date`.
Bytes request_key(const ServiceDate& date);
/// RC4 key of the credential entries sent to `client_identifier` for a request of `date`.
Bytes reply_key(const ServiceDate& date, std::string_view client_identifier);

/// True when `text` is a non-empty, even-length run of hexadecimal digits (either case).
bool is_hex_text(std::string_view text);
/// RC4 with `key`, written as upper-case hexadecimal (two characters per byte).
Text encipher_hex(std::string_view key, std::string_view plain);
/// The inverse of `encipher_hex`; nullopt unless `hex` passes `is_hex_text`.
std::optional<Bytes> decipher_hex(std::string_view key, std::string_view hex);

/// `text` rotated left by `count` characters ("abcdef", 2 gives "cdefab"); count wraps.
Text rotate_text_left(std::string_view text, std::size_t count);
/// `text` rotated right by `count` characters ("abcdef", 2 gives "efabcd"); count wraps.
Text rotate_text_right(std::string_view text, std::size_t count);

/// 32 upper-case hexadecimal characters.
bool is_client_identifier(std::string_view text);
/// Exactly `length` ASCII letters and digits.
bool is_credential_text(std::string_view text, std::size_t length);
/// An 8-character key and a 32-character secret, letters and digits only.
bool is_valid_credential(const ApiCredential& credential);

/// One entry of the credential pool reply.
Text encode_credential_entry(const ApiCredential& credential, const ServiceDate& date,
                             std::string_view client_identifier);
/// Decodes one reply entry; nullopt when it is not hexadecimal, does not decipher into
/// "key.secret", or the parts are not a valid credential (for example a wrong key).
std::optional<ApiCredential> decode_credential_entry(std::string_view entry,
                                                     const ServiceDate& date,
                                                     std::string_view client_identifier);

/// 1 to MAX_DECIMAL_ID_LENGTH decimal digits.
bool is_decimal_id(std::string_view text);
/// "50012345" gives "50012345.txt.zip".
Text category_archive_name(std::string_view category_id);
/// "50012345" gives "50012345.txt", the archive's one member.
Text category_data_file_name(std::string_view category_id);
/// The category of a valid archive name ("50012345.txt.zip" gives "50012345"); nullopt for
/// anything else, so no other name can reach a path.
std::optional<Text> category_of_archive_name(std::string_view archive_name);

/// "353logo.php?un=" + the enciphered client identifier (64 hexadecimal characters).
Text credential_pool_query(std::string_view client_identifier, const ServiceDate& date);
/// "down.php?un=" + the enciphered archive name.
Text category_archive_query(std::string_view category_id, const ServiceDate& date);
/// "mem.php?id=" + item + "&cid=" + category.
Text missing_category_query(std::string_view item_id, std::string_view category_id);

}  // namespace shelf
