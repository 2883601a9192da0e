#include "maker/client_identifier.h"

#include "text/platform.h"

namespace shelf {

namespace {

// Salting keeps the identifier from being the well-known MD5 of the bare machine id.
constexpr std::string_view CLIENT_ID_SALT = "shelf-mirror-client|";

}  // namespace

Text derive_client_identifier(std::string_view machine_id_text, std::string_view user) {
    return to_upper_ascii(md5_hex(Text(CLIENT_ID_SALT) + Text(machine_id_text) + "|" + Text(user)));
}

Text client_identifier() { return derive_client_identifier(platform::machine_identity(), platform::user_name()); }

}  // namespace shelf
