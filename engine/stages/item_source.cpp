/*
 * Fetches an item's source text through one of three providers, chosen by the last two characters
 * of the credential's key. For the open interface it builds a signed query (parameters sorted,
 * empty ones dropped, MD5 over the secret-wrapped pairs) and percent-encodes only the query before
 * sending. The fetch service gets a POST body carrying an MD5 check value. The private provider's
 * address prefix is deciphered with RC4 from a stored hexadecimal setting. ItemApiClient holds
 * only the hosts, that cipher text and the timeout, and fetch_item_source picks the provider
 * afresh on each call.
 */
#include "engine/stages/item_source.h"

#include <algorithm>
#include <cstdio>

#include "maker/rc4.h"
#include "net/http_types.h"
#include "net/timed_request.h"
#include "text/ini_profile.h"

namespace shelf {

const std::string_view ITEM_GET_FIELDS =
    "prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,"
    "input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,"
    "has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,"
    "postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty,item_weight,"
    "item_size,features,food_security,wireless_desc ";

ItemSourceProvider provider_of(const ApiCredential& credential) {
    const std::string_view key = credential.key;
    // "99" is tested before "88"; any other ending, including a key shorter than two characters,
    // selects the open interface.
    if (ends_with_text(key, "99")) return ItemSourceProvider::item_fetch_service;
    if (ends_with_text(key, "88")) return ItemSourceProvider::private_address;
    return ItemSourceProvider::open_interface;
}

Text open_interface_timestamp(const LocalTime& t) {
    // 48 bytes leave room for six int fields and their separators.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

Text build_open_interface_url(std::string_view gateway_host, std::string_view key,
                              std::string_view secret, std::string_view session,
                              std::string_view format, std::string_view sign_method,
                              std::string_view method, const QueryParameters& parameters,
                              const LocalTime& now) {
    if (key.empty() || secret.empty()) return {};
    QueryParameters all = parameters;
    all.emplace_back("app_key", Text(key));
    all.emplace_back("format", format.empty() ? Text("xml") : Text(format));
    all.emplace_back("sign_method", sign_method.empty() ? Text("md5") : Text(sign_method));
    all.emplace_back("v", "2.0");
    all.emplace_back("method", Text(method));
    all.emplace_back("session", Text(session));
    all.emplace_back("timestamp", open_interface_timestamp(now));

    // stable_sort keeps parameters of the same name in their given order. Empty parameters are
    // dropped after sorting, so an empty session never reaches the query or the signature.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::erase_if(all, [](const auto& p) { return p.first.empty() || p.second.empty(); });

    Text signed_text(secret);
    Text query;
    for (const auto& [name, value] : all) {
        // Example: parameters a=1 and b=2 with secret s give the signed text "sa1b2s".
        signed_text += name + value;
        if (!query.empty()) query += '&';
        query += name + "=" + value;
    }
    signed_text += secret;
    query += "&sign=" + to_upper_ascii(md5_hex(signed_text));
    return "http://" + Text(gateway_host) + "/router/rest?" + query;
}

Text sendable_address(std::string_view address) {
    const std::size_t query = address.find('?');
    // Without a '?' there is no query to encode, so the address is returned as given.
    if (query == std::string_view::npos) return Text(address);
    static constexpr char HEX[] = "0123456789ABCDEF";
    Text out(address.substr(0, query + 1));
    // Only bytes after the first '?' are encoded; host and path pass unchanged. Example: a space
    // becomes "%20", "+" becomes "%2B" and byte 0xB0 becomes "%B0".
    for (std::size_t i = query + 1; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                          c == '=' || c == '&' || c == ',' || c == ':';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

Text item_fetch_body(std::string_view item_id, std::string_view secret) {
    // The item id goes into the body unencoded, and the same raw id feeds the MD5.
    return "_id=" + Text(item_id) + "&m=" + md5_hex(Text(item_id) + Text(secret));
}

Text encipher_private_prefix(std::string_view prefix, std::string_view secret) {
    const Text hex = bytes_to_hex(rc4(secret, prefix));
    Text out;
    // Hex digits are grouped in pairs, one per byte, and joined by commas; a lone trailing digit
    // would be dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (!out.empty()) out += ',';
        out.append(hex, i, 2);
    }
    return out;
}

Text decipher_private_prefix(std::string_view cipher_text, std::string_view secret) {
    Text hex;
    for (char c : cipher_text) {
        // Commas and blanks only separate bytes; any other non-hex character rejects the whole
        // text.
        if (c == ',' || c == ' ' || c == '\t') continue;
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return {};
        hex += c;
    }
    // An empty text or an odd digit count cannot form whole bytes.
    if (hex.empty() || hex.size() % 2 != 0) return {};
    const Text prefix = rc4(secret, hex_to_bytes(hex));
    const bool http =
        starts_with_text(prefix, "http://", true) || starts_with_text(prefix, "https://", true);
    // A wrong secret gives noise: refuse anything that is not a plain printable address.
    const bool printable = std::all_of(prefix.begin(), prefix.end(), [](char c) {
        // Every byte must lie in 0x21..0x7E, so a prefix with a space or a non-ASCII byte is
        // refused too.
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return http && printable ? prefix : Text();
}

Text read_private_source_cipher(const std::filesystem::path& options_folder) {
    return trim_spaces(read_profile_string(options_folder / NETWORK_SETTINGS_FILE,
                                           NETWORK_SETTINGS_SECTION, PRIVATE_SOURCE_KEY));
}

ItemApiClient::ItemApiClient(NetworkSettings hosts, Text private_source_cipher,
                             int request_timeout_seconds)
    : hosts_(std::move(hosts)),
      private_source_cipher_(std::move(private_source_cipher)),
      request_timeout_seconds_(request_timeout_seconds) {}

Bytes ItemApiClient::fetch_item_source(std::string_view item_id, const ApiCredential& credential,
                                       const Clock& clock, const CancelToken& cancel,
                                       HttpOutcome* outcome) const {
    HttpResponse response;
    // Preset to failed so that the early empty returns below, which send nothing, report failure.
    if (outcome) *outcome = HttpOutcome::failed;
    HttpRequest request;
    request.cancel = cancel;
    request.timeout_seconds = request_timeout_seconds_;
    auto take = [&](Bytes body) {
        // take runs only after timed_request has filled `response`, so the outcome copied is that
        // of the request just made.
        if (outcome) *outcome = response.outcome;
        return body;
    };
    switch (provider_of(credential)) {
        case ItemSourceProvider::item_fetch_service:
            request.url = hosts_.item_get_service + "/item_get";
            request.method = "POST";
            request.body = item_fetch_body(item_id, credential.secret);
            return take(timed_request(request, &response));
        case ItemSourceProvider::private_address: {
            const Text prefix = decipher_private_prefix(private_source_cipher_, credential.secret);
            // A setting that does not decipher sends no request at all.
            if (prefix.empty()) return {};
            request.url = prefix + Text(item_id);
            // This provider uses timed_request_full; the other two use timed_request.
            return take(timed_request_full(request, &response));
        }
        case ItemSourceProvider::open_interface: {
            const QueryParameters parameters = {{"fields", Text(ITEM_GET_FIELDS)},
                                                {"num_iid", Text(item_id)}};
            // The empty session is dropped by the builder; the timestamp is the clock's local time
            // at this call.
            const Text url = build_open_interface_url(
                hosts_.open_api_gateway, credential.key, credential.secret, "", "xml", "md5",
                "taobao.item.get", parameters, clock.now_local());
            if (url.empty()) return {};
            // The signature inside `url` was computed on the raw values; encoding happens only
            // afterwards.
            request.url = sendable_address(url);
            return take(timed_request(request, &response));
        }
    }
    return {};
}

}  // namespace shelf
