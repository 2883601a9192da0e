#pragma once

// Network settings of the process: service addresses, host names of the marketplace
// interfaces, routing of host names to other addresses (tests and the offline demo), and an
// extra trusted CA. Read from "network.ini" in the options folder (GBK, CR LF, section
// [NET]); every key is optional and the defaults are those of `NetworkSettings`.
//
// The installed settings are read by every request of the process, whatever thread sends it.

#include <filesystem>
#include <memory>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view NETWORK_SETTINGS_FILE = "network.ini";
inline constexpr std::string_view NETWORK_SETTINGS_SECTION = "NET";

struct NetworkSettings {
    /// Base address of the maker's service (scheme and host, no trailing "/").
    Text maker_service_base = "http://maker.shelfmirror.example";
    /// Routing entries HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT (empty HOST or PORT matches
    /// any), tried in order.
    std::vector<Text> connect_to;
    /// Extra CA bundle (PEM) trusted for TLS besides the system's; empty for none.
    std::filesystem::path ca_file;
    /// The page the login browser opens.
    Text login_page_url = "https://login.shop.example/member/login.htm";

    // Host names of the marketplace interfaces.
    Text item_host = "item.shop.example";
    Text mall_item_host = "detail.shop.example";
    Text sku_info_host = "sku.shop.example";
    Text mobile_api_host = "m.shop.example";
    Text open_api_gateway = "gw.shop.example";
    Text open_platform_host = "open.shop.example";
    // Base addresses (scheme and host) of outside services.
    Text category_service = "http://category.shelfmirror.example";
    Text item_get_service = "http://itemget.shelfmirror.example";
};

/// Problems met while loading: unreadable CA file and the like. Loading never fails as a
/// whole: anything unusable keeps its default.
struct NetworkSettingsLoad {
    NetworkSettings settings;
    std::vector<Text> warnings;  ///< GBK texts, one per problem
};

/// Reads `folder`/network.ini; a missing file gives the defaults.
NetworkSettingsLoad load_network_settings(const std::filesystem::path& options_folder);
/// Pure form, on the file's bytes.
NetworkSettingsLoad parse_network_settings(std::string_view file_bytes);

/// Installs the settings for every later request of the process (thread-safe; requests
/// already under way keep the settings they started with). Returns false, keeping the old
/// settings, when the CA file cannot be read or holds no certificate.
bool install_network_settings(const NetworkSettings& settings);
/// The settings in force (the defaults until something is installed).
std::shared_ptr<const NetworkSettings> network_settings();

}  // namespace shelf
