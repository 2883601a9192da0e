#pragma once

// Network settings of the process: service addresses, host names of the marketplace
// interfaces, routing of host names to other addresses (tests and the offline demo), and an
// extra trusted CA. Read from "network.ini" in the options folder (GBK, CR LF, section
// [NET]; a UTF-8 file is read as UTF-8, see text/settings_encoding.h); every key is optional
// and the defaults are those of `NetworkSettings`.
//
// The installed settings are read by every request of the process, whatever thread sends it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view NETWORK_SETTINGS_FILE = "network.ini";
inline constexpr std::string_view NETWORK_SETTINGS_SECTION = "NET";
/// A CA file is read only when it is a regular file of at most this many bytes.
inline constexpr std::uintmax_t MAX_CA_FILE_BYTES = 1024 * 1024;

struct NetworkSettings {
    /// Base address of the maker's service (scheme and host, no trailing "/").
    Text maker_service_base = "http://maker.shelfmirror.example";
    /// Routing entries HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT (empty HOST or PORT matches
    /// any), tried in order.
    std::vector<Text> connect_to;
    /// Extra CA bundle (PEM) trusted for TLS besides the system's; empty for none.
    std::filesystem::path ca_file;
    /// The most bytes a reply body may have: pages and interfaces, and pictures. A longer
    /// body ends the exchange as a broken connection would.
    std::size_t max_body_bytes = 64 * 1024 * 1024;
    std::size_t max_picture_bytes = 32 * 1024 * 1024;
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

    // Pacing: requests to one host leave at most this many per second, counted over every
    // thread of the process (0: no limit), each after a random extra wait of up to
    // `request_jitter_ms`.
    int max_requests_per_second = 0;
    int request_jitter_ms = 0;
    /// An idempotent request that failed on the way or got a 5xx/429 reply is sent again up to
    /// this many times, after `retry_backoff_ms` (doubling each time, with jitter).
    int retries = 0;
    int retry_backoff_ms = 500;
    /// With `retries` above 0, a host whose requests failed this many times in a row within one
    /// job (every worker, retries included) is given up for the rest of the job; 0: never.
    int give_up_after_failures = 10;
    /// Proxy in curl's syntax ("http://host:port", "socks5h://user:password@host:port", ...);
    /// empty: direct. May hold a password: show it only through `proxy_for_display`.
    Text proxy;
    /// Hosts that bypass the proxy: comma-separated names (a name covers its subdomains), "*"
    /// for every host.
    Text no_proxy;
};

/// Upper bounds of the pacing and retry keys; a larger value is refused when loading.
inline constexpr int MAX_REQUESTS_PER_SECOND_LIMIT = 1000;
inline constexpr int MAX_RETRIES = 10;
inline constexpr int MAX_WAIT_MS = 60000;
inline constexpr int MAX_GIVE_UP_AFTER_FAILURES = 1000;

/// Whether `proxy` is a proxy address: an optional scheme (http, https, socks4, socks4a,
/// socks5, socks5h; none means http), optional "user:password@", a host (a name, an IPv4
/// address or an IPv6 one in brackets) and an optional port 1..65535, nothing after but "/".
bool proxy_parses(std::string_view proxy);
/// `proxy` with its password replaced by "***", for logs and messages.
Text proxy_for_display(std::string_view proxy);

/// Problems met while loading: a CA file that is no regular file or too large (it is then
/// dropped), a size limit that is no positive number, and the like: anything unusable keeps
/// its default. Only a proxy line that does not parse makes the whole settings unusable.
struct NetworkSettingsLoad {
    NetworkSettings settings;
    std::vector<Text> warnings;  ///< GBK texts, one per problem
    /// A `proxy` line that does not parse, as `proxy_for_display` shows it; empty when there
    /// is none. Such settings must not be installed: the user asked for a proxy, and going
    /// direct instead would send every request around it. The front end refuses to start
    /// (`proxy_refusal`) until the line is fixed or removed.
    Text unparsed_proxy;

    /// The file is neither GBK nor UTF-8 (UTF-16 as some editors save it, or binary): none of
    /// its lines can be read, a `proxy` line among them, so the settings must not be used.
    bool unreadable_text = false;

    bool usable() const { return unparsed_proxy.empty() && !unreadable_text; }
    /// The file was UTF-8 and was read as such (text/settings_encoding.h); the front end says so.
    bool from_utf8 = false;
};

/// Why the settings of `load` cannot be used (GBK, for the desktop app), naming the key, what
/// to write instead and the file: "FILE 的 proxy 无法识别：VALUE。请写成
/// http://主机:端口 或 socks5h://主机:端口（主机前可加 用户名:密码@），或删去这一行；改正之前
/// 不发送任何请求。" Empty when the settings are usable.
Text proxy_refusal(const NetworkSettingsLoad& load, const std::filesystem::path& file);

/// Reads `folder`/network.ini; a missing file gives the defaults.
NetworkSettingsLoad load_network_settings(const std::filesystem::path& options_folder);
/// Pure form, on the file's bytes.
NetworkSettingsLoad parse_network_settings(std::string_view file_bytes);

/// Why `file` cannot serve as the CA file without reading it (GBK, naming the file): it is
/// no regular file (a device, a pipe, a folder) or larger than MAX_CA_FILE_BYTES. Empty when
/// it may be read, or when it does not exist (reading then fails on its own).
Text ca_file_problem(const std::filesystem::path& file);

/// Installs the settings for every later request of the process (thread-safe; requests
/// already under way keep the settings they started with). Returns false, keeping the old
/// settings, when the CA file cannot be read (`ca_file_problem` is checked first, so a device
/// is never read), or holds no certificate.
bool install_network_settings(const NetworkSettings& settings);
/// The settings in force (the defaults until something is installed).
std::shared_ptr<const NetworkSettings> network_settings();

}  // namespace shelf
