#pragma once

// The bodies the simulator serves, written from the world. Pure functions of the world and
// the settings: the same seed gives the same bytes. Marketplace pages are GBK; the detail
// interface and the property tool answer UTF-8 JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "services/market_sim/world.h"

namespace shelf::sim {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "text/html; charset=gbk";
    std::multimap<std::string, std::string> headers;
    /// When set, only this many bytes of the body are sent and then the connection is
    /// closed (the headers still announce the whole length).
    std::optional<std::size_t> cut_after;
    /// When set, the body is sent chunked and followed by filler bytes until this many bytes
    /// in all have gone; 0 sends filler until the client goes away or the simulator stops.
    std::optional<std::size_t> endless_after;
};

/// Marks that hand-written items may hold in their texts; in every GBK page they become:
/// FAULT_BAD_GBK two byte pairs that are no GBK characters (a lead byte with a bad second
/// byte, and 0xFF 0xFF), FAULT_STRAY_BYTE one 0xFF (it takes the next byte for its second),
/// FAULT_NUL a zero byte.
inline constexpr const char* FAULT_BAD_GBK = "{bad_gbk}";
inline constexpr const char* FAULT_STRAY_BYTE = "{stray_byte}";
inline constexpr const char* FAULT_NUL = "{nul}";
inline constexpr const char* BAD_GBK_BYTES = "\x81\x7F\xFF\xFF";

/// Name of the cookie the login page sets and the members-only shop asks for.
inline constexpr const char* LOGIN_COOKIE = "sim_login";
/// Ids that listing pages show only outside the item area (side bar, footer); a correct
/// listing never lists them.
inline constexpr std::int64_t DECOY_TOP_ID = 99990001;
inline constexpr std::int64_t DECOY_BOTTOM_ID = 99990002;

class PageWriter {
public:
    PageWriter(const World& world, const SimConfig& config);

    /// The item page source: what the item pages show and what every item-source provider
    /// returns. UTF-8 (convert with `gbk`).
    std::string item_page(const Item& item) const;
    std::string sku_info(const Item& item) const;
    std::string mobile_detail(const Item& item) const;      ///< UTF-8 JSON
    std::string description_reply(const Item& item) const;  ///< marketplace interface
    std::string mall_description_script(const Item& item) const;
    std::string mobile_description(const Item& item) const;
    /// The property catalogue in the property tool's JSON form (UTF-8).
    std::string catalogue_json(const Category& category) const;
    std::string listing_page(const Shop& shop, std::int64_t scid, int page, bool logged_in) const;
    std::string login_page() const;
    std::string open_api_document(const Item& item) const;
    std::string login_cookie_value() const;

    /// UTF-8 to GBK. The marks FAULT_BAD_GBK and FAULT_NUL of a (fixture) text become bytes
    /// that are not GBK and a zero byte.
    static std::string gbk(const std::string& utf8);

    /// Address of the SKU-information request as the item page states it (no scheme).
    std::string sib_address(const Item& item) const;
    std::string host_of_shop(const Shop& shop) const;

private:
    const World& world_;
    const SimConfig& config_;
};

/// JSON string body escaping: quote, backslash and control characters; also "/" as "\/"
/// when `escape_slash` (the catalogue's form).
std::string json_escape(const std::string& text, bool escape_slash = false);

}  // namespace shelf::sim
