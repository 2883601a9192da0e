#pragma once

// The item source: the text from which the basics stage scrapes title, category, prices and
// SKUs. Three providers answer for it; the credential's key chooses one by its last two
// characters. The client returns the reply bytes as they come and parses nothing.

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "maker/credential.h"
#include "net/cancel_token.h"
#include "net/http_types.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

enum class ItemSourceProvider {
    item_fetch_service,  ///< key ends with "99": POST to ITEM_GET_SERVICE + "/item_get"
    private_address,     ///< key ends with "88": GET to the deciphered prefix + item id
    open_interface,      ///< any other key: the signed "taobao.item.get" request
};

/// The provider that `credential` selects (only the key's last two characters count).
ItemSourceProvider provider_of(const ApiCredential& credential);

/// The field list of the item request, sent exactly (repeated names and trailing space
/// included).
extern const std::string_view ITEM_GET_FIELDS;

using QueryParameters = std::vector<std::pair<Text, Text>>;

/// "year-MM-dd HH:mm:ss" of `t` (every part after the year with two digits).
Text open_interface_timestamp(const LocalTime& t);

/// The signed open-interface address: `parameters` followed by app_key, format, sign_method,
/// v ("2.0"), method, session and timestamp; sorted by name (byte order), parameters with an
/// empty name or value dropped, signed with the upper-case MD5 of secret + every name and
/// value + secret, and appended as "&sign=". Values are inserted as they are (no
/// percent-encoding). Empty `format` means "xml", empty `sign_method` "md5". Empty when `key`
/// or `secret` is empty.
Text build_open_interface_url(std::string_view gateway_host, std::string_view key,
                              std::string_view secret, std::string_view session,
                              std::string_view format, std::string_view sign_method,
                              std::string_view method, const QueryParameters& parameters,
                              const LocalTime& now);

/// `address` with every byte of its query that a server would read differently
/// percent-encoded (spaces, "+", "%", "#", controls, non-ASCII), "=" and "&" kept as the
/// separators. The signature is always computed on the raw values.
Text sendable_address(std::string_view address);

/// The body of the item-fetch request: "_id=" + id + "&m=" + lower-case MD5(id + secret).
Text item_fetch_body(std::string_view item_id, std::string_view secret);

// The private provider's address prefix is a setting: the key `private_source_cipher` of
// network.ini ([NET]) holds the RC4 cipher of the prefix under the provider credential's
// secret, as comma-separated hexadecimal byte values ("1F,A0,..."). No address is built in.

inline constexpr std::string_view PRIVATE_SOURCE_KEY = "private_source_cipher";

/// The setting's text for `prefix` under `secret`.
Text encipher_private_prefix(std::string_view prefix, std::string_view secret);
/// The prefix, or empty when the text is not hexadecimal bytes or does not decipher to an
/// http or https address (a wrong secret).
Text decipher_private_prefix(std::string_view cipher_text, std::string_view secret);
/// The setting from `options_folder`/network.ini; empty when absent.
Text read_private_source_cipher(const std::filesystem::path& options_folder);

/// Fetches item sources. Keeps no state between calls; several threads may call at once.
class ItemApiClient {
public:
    /// `hosts`: the service addresses; `private_source_cipher`: see above;
    /// `request_timeout_seconds`: deadline of each request (0: the runner's default).
    ItemApiClient(NetworkSettings hosts, Text private_source_cipher,
                  int request_timeout_seconds = 0);

    /// The reply body of the provider `credential` selects, or empty bytes when the request
    /// fails (a private-address request past its deadline gives the runner's time-out text).
    /// `outcome`, when given, tells how the exchange ended.
    Bytes fetch_item_source(std::string_view item_id, const ApiCredential& credential,
                            const Clock& clock, const CancelToken& cancel,
                            HttpOutcome* outcome = nullptr) const;

private:
    NetworkSettings hosts_;
    Text private_source_cipher_;
    int request_timeout_seconds_ = 0;
};

}  // namespace shelf
