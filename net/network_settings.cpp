#include "net/network_settings.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "net/detail/transfer.h"
#include "text/ini_profile.h"
#include "text/platform.h"
#include "text/file_io.h"
#include "text/settings_encoding.h"

namespace shelf {

namespace {

// HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT, hosts possibly in brackets (IPv6), ports digits
// or empty.
bool valid_connect_to(std::string_view entry) {
    auto take_host = [&](std::string_view& rest) -> bool {
        if (!rest.empty() && rest[0] == '[') {
            const auto close = rest.find(']');
            if (close == std::string_view::npos) return false;
            rest.remove_prefix(close + 1);
        } else {
            rest.remove_prefix(std::min(rest.find(':'), rest.size()));
        }
        if (rest.empty() || rest[0] != ':') return false;
        rest.remove_prefix(1);
        return true;
    };
    auto take_port = [&](std::string_view& rest, bool last) -> bool {
        const auto end = last ? rest.size() : std::min(rest.find(':'), rest.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return false;
        }
        if (end > 5) return false;
        rest.remove_prefix(end);
        if (last) return true;
        if (rest.empty() || rest[0] != ':') return false;
        rest.remove_prefix(1);
        return true;
    };
    std::string_view rest = entry;
    return take_host(rest) && take_port(rest, false) && take_host(rest) && take_port(rest, true);
}

// "user:password@host" -> "user:***@host": a password never reaches a log or a message.
std::size_t userinfo_end(std::string_view proxy) {
    const auto scheme = proxy.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t slash = proxy.find('/', start);
    const std::string_view authority = proxy.substr(start, slash == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : slash - start);
    const auto at = authority.rfind('@');
    return at == std::string_view::npos ? std::string_view::npos : start + at;
}

bool host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
}

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const net_detail::InstalledNetwork> current =
        std::make_shared<net_detail::InstalledNetwork>(
            net_detail::InstalledNetwork{std::make_shared<const NetworkSettings>(), {}});
};

Installed& installed() {
    static Installed state;
    return state;
}

// The bundle the library trusts by default, so that an extra CA adds to it.
std::string system_ca_bundle() {
    // A system with a certificate store of its own (Windows) gives them here: a CA bundle
    // given to the TLS library replaces that store, so the bundle must carry them.
    if (std::string pem = platform::system_root_certificates(); !pem.empty()) return pem;
    net_detail::ensure_curl_ready();
    CURL* probe = curl_easy_init();
    if (!probe) return {};
    char* path = nullptr;
    std::string bundle;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
        if (auto bytes = read_whole_file(path)) bundle = std::move(*bytes);
    }
    curl_easy_cleanup(probe);
    return bundle;
}

}  // namespace

namespace {
// The key, the value as written, what to write instead, and that the default stands: a value
// such as "1,5" must not pass for a setting that was taken.
Text invalid_key_warning(std::string_view key, const Text& value, long long low, long long high) {
    const std::string range = high > 0 ? std::to_string(low) + " - " + std::to_string(high)
                                       : std::string("1 \xD2\xD4\xC9\xCF");  // "1 以上"
    // "network.ini 的 KEY 无效：VALUE；请写 RANGE 之间的整数（不带逗号），现使用默认值"
    return "network.ini \xB5\xC4 " + Text(key) + " \xCE\xDE\xD0\xA7\xA3\xBA" + value +
           "\xA3\xBB\xC7\xEB\xD0\xB4 " + range +
           " \xB5\xC4\xD5\xFB\xCA\xFD\xA3\xA8\xB2\xBB\xB4\xF8\xB6\xBA\xBA\xC5\xA3\xA9\xA3\xAC"
           "\xCF\xD6\xCA\xB9\xD3\xC3\xC4\xAC\xC8\xCF\xD6\xB5";
}
// "network.ini 的 give_up_after_failures 无效：" VALUE "；请写 0 - 1000 之间的整数：…"
Text give_up_warning(const Text& value) {
    return "network.ini \xB5\xC4 give_up_after_failures \xCE\xDE\xD0\xA7\xA3\xBA" + value +
           "\xA3\xBB\xC7\xEB\xD0\xB4 0 - 1000 \xD6\xAE\xBC\xE4\xB5\xC4"
           "\xD5\xFB\xCA\xFD\xA3\xBA\xC1\xAC\xD0\xF8\xCA\xA7\xB0\xDC\xD5"
           "\xE2\xC3\xB4\xB6\xE0\xB4\xCE\xB5\xC4\xD6\xF7\xBB\xFA\xD4\xDA"
           "\xB1\xBE\xB4\xCE\xC8\xCE\xCE\xF1\xD6\xD0\xB2\xBB\xD4\xD9\xB7"
           "\xC3\xCE\xCA\xA3\xAC"
           "0 \xB1\xED\xCA\xBE\xB4\xD3\xB2\xBB\xB7\xC5\xC6\xFA";
}
}  // namespace

bool proxy_parses(std::string_view proxy) {
    std::string_view rest = proxy;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        const Text name = to_lower_ascii(rest.substr(0, scheme));
        if (name != "http" && name != "https" && name != "socks4" && name != "socks4a" &&
            name != "socks5" && name != "socks5h")
            return false;
        rest.remove_prefix(scheme + 3);
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        if (at == 0) return false;
        rest.remove_prefix(at + 1);
    }
    if (rest.empty()) return false;
    std::string_view port;
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : rest.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
    } else {
        const auto colon = rest.find(':');
        const std::string_view host = rest.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), host_character)) return false;
        rest.remove_prefix(host.size());
    }
    if (rest.empty()) return true;
    port = rest.substr(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    return ec == std::errc() && end == port.data() + port.size() && n >= 1 && n <= 65535;
}

Text proxy_refusal(const NetworkSettingsLoad& load, const std::filesystem::path& file) {
    if (load.usable()) return {};
    if (load.unreadable_text) {
        return utf8_to_gbk(file.string() +
                           " 不是 GBK 或 UTF-8 文本（可能是 UTF-16），无法读取。请另存为 GBK 或 "
                           "UTF-8；改正之前不发送任何请求。");
    }
    // FILE " 的 proxy 无法识别：" VALUE "。请写成 http://主机:端口 或 socks5h://主机:端口（主机前可加
    // 用户名:密码@），或删去这一行；改正之前不发送任何请求。"
    return utf8_to_gbk(file.string()) +
           " \xB5\xC4 proxy \xCE\xDE\xB7\xA8\xCA\xB6\xB1\xF0\xA3\xBA" + load.unparsed_proxy +
           "\xA1\xA3\xC7\xEB\xD0\xB4\xB3\xC9 http://\xD6\xF7\xBB\xFA:\xB6\xCB\xBF\xDA \xBB\xF2 "
           "socks5h://\xD6\xF7\xBB\xFA:\xB6\xCB\xBF\xDA\xA3\xA8\xD6\xF7\xBB\xFA\xC7\xB0\xBF\xC9\xBC\xD3 "
           "\xD3\xC3\xBB\xA7\xC3\xFB:\xC3\xDC\xC2\xEB@\xA3\xA9\xA3\xAC\xBB\xF2\xC9\xBE\xC8\xA5\xD5\xE2"
           "\xD2\xBB\xD0\xD0\xA3\xBB\xB8\xC4\xD5\xFD\xD6\xAE\xC7\xB0\xB2\xBB\xB7\xA2\xCB\xCD\xC8\xCE"
           "\xBA\xCE\xC7\xEB\xC7\xF3\xA1\xA3";
}

Text proxy_for_display(std::string_view proxy) {
    const std::size_t at = userinfo_end(proxy);
    if (at == std::string_view::npos) return Text(proxy);
    const auto scheme = proxy.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::string_view userinfo = proxy.substr(start, at - start);
    const auto colon = userinfo.find(':');
    if (colon == std::string_view::npos) return Text(proxy);
    return Text(proxy.substr(0, start + colon + 1)) + "***" + Text(proxy.substr(at));
}

NetworkSettingsLoad parse_network_settings(std::string_view file_bytes) {
    NetworkSettingsLoad load;
    NetworkSettings& s = load.settings;
    auto text_key = [&](std::string_view key, Text& field) {
        auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, key);
        if (value && !trim_spaces(*value).empty()) field = trim_spaces(*value);
    };
    text_key("maker_service_base", s.maker_service_base);
    text_key("login_page_url", s.login_page_url);
    text_key("item_host", s.item_host);
    text_key("mall_item_host", s.mall_item_host);
    text_key("sku_info_host", s.sku_info_host);
    text_key("mobile_api_host", s.mobile_api_host);
    text_key("open_api_gateway", s.open_api_gateway);
    text_key("open_platform_host", s.open_platform_host);
    text_key("category_service", s.category_service);
    text_key("item_get_service", s.item_get_service);
    while (!s.maker_service_base.empty() && s.maker_service_base.back() == '/') {
        s.maker_service_base.pop_back();
    }

    if (auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, "connect_to")) {
        for (const Text& piece : split_text(replace_all(*value, "\t", " "), " ")) {
            if (piece.empty()) continue;
            if (valid_connect_to(piece)) {
                s.connect_to.push_back(piece);
            } else {
                // "network.ini 的 connect_to 条目无效，已忽略："
                load.warnings.push_back(
                    "network.ini \xB5\xC4 connect_to \xCC\xF5\xC4\xBF\xCE\xDE\xD0\xA7\xA3\xAC"
                    "\xD2\xD1\xBA\xF6\xC2\xD4\xA3\xBA" +
                    piece);
            }
        }
    }
    auto size_key = [&](std::string_view key, std::size_t& field) {
        auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, key);
        if (!value) return;
        const Text trimmed = trim_spaces(*value);
        if (trimmed.empty()) return;
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
        if (ec == std::errc() && end == trimmed.data() + trimmed.size() && n > 0) {
            field = n;
            return;
        }
        load.warnings.push_back(invalid_key_warning(key, trimmed, 1, 0));
    };
    auto int_key = [&](std::string_view key, int& field, int high) {
        auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, key);
        if (!value) return;
        const Text trimmed = trim_spaces(*value);
        if (trimmed.empty()) return;
        int n = 0;
        const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
        if (ec == std::errc() && end == trimmed.data() + trimmed.size() && n >= 0 && n <= high) {
            field = n;
            return;
        }
        load.warnings.push_back(invalid_key_warning(key, trimmed, 0, high));
    };
    int_key("max_requests_per_second", s.max_requests_per_second, MAX_REQUESTS_PER_SECOND_LIMIT);
    int_key("request_jitter_ms", s.request_jitter_ms, MAX_WAIT_MS);
    int_key("retries", s.retries, MAX_RETRIES);
    int_key("retry_backoff_ms", s.retry_backoff_ms, MAX_WAIT_MS);
    if (auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, "give_up_after_failures")) {
        const Text trimmed = trim_spaces(*value);
        int n = 0;
        const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
        if (ec == std::errc() && end == trimmed.data() + trimmed.size() && n >= 0 &&
            n <= MAX_GIVE_UP_AFTER_FAILURES) {
            s.give_up_after_failures = n;
        } else if (!trimmed.empty()) {
            load.warnings.push_back(give_up_warning(trimmed));
        }
    }
    if (auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, "proxy")) {
        const Text trimmed = trim_spaces(*value);
        if (proxy_parses(trimmed)) {
            s.proxy = trimmed;
        } else if (!trimmed.empty()) {
            // Not a warning: going direct would send traffic around the proxy the user set.
            load.unparsed_proxy = proxy_for_display(trimmed);
        }
    }
    text_key("no_proxy", s.no_proxy);
    size_key("max_body_bytes", s.max_body_bytes);
    size_key("max_picture_bytes", s.max_picture_bytes);
    if (auto value = ini_get(file_bytes, NETWORK_SETTINGS_SECTION, "ca_file")) {
        const Text trimmed = trim_spaces(*value);
        if (!trimmed.empty()) s.ca_file = platform::path_from_utf8(gbk_to_utf8(trimmed));
    }
    return load;
}

NetworkSettingsLoad load_network_settings(const std::filesystem::path& options_folder) {
    const auto path = options_folder / NETWORK_SETTINGS_FILE;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    auto bytes = read_whole_file(path);
    if (!bytes) {
        NetworkSettingsLoad load;
        // "无法读取 network.ini，使用默认网络设置"
        load.warnings.push_back(
            "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1 network.ini\xA3\xAC\xCA\xB9\xD3\xC3\xC4\xAC\xC8\xCF"
            "\xCD\xF8\xC2\xE7\xC9\xE8\xD6\xC3");
        return load;
    }
    // UTF-16 (with its byte-order mark, or NUL bytes between ASCII letters) reads as no key
    // at all: a proxy set there would silently go unused.
    if (bytes->starts_with("\xFF\xFE") || bytes->starts_with("\xFE\xFF") ||
        bytes->find('\0') != std::string::npos) {
        NetworkSettingsLoad load;
        load.unreadable_text = true;
        return load;
    }
    const SettingsText text = settings_text(*bytes);
    NetworkSettingsLoad load = parse_network_settings(text.text);
    load.from_utf8 = text.from_utf8;
    if (!load.settings.ca_file.empty() && load.settings.ca_file.is_relative()) {
        load.settings.ca_file = options_folder / load.settings.ca_file;
    }
    if (!load.settings.ca_file.empty()) {
        // A device or a huge file would stall start-up reading it: the key is dropped, the
        // rest of the file stands.
        if (Text problem = ca_file_problem(load.settings.ca_file); !problem.empty()) {
            load.warnings.push_back(std::move(problem));
            load.settings.ca_file.clear();
        }
    }
    return load;
}

Text ca_file_problem(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) return {};
    const Text name = utf8_to_gbk(file.string());
    if (!std::filesystem::is_regular_file(status)) {
        // "network.ini 的 ca_file 不是普通文件，已忽略："
        return "network.ini \xB5\xC4 ca_file \xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE"
               "\xA3\xAC\xD2\xD1\xBA\xF6\xC2\xD4\xA3\xBA" +
               name;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > MAX_CA_FILE_BYTES) {
        // "network.ini 的 ca_file 大于 N 字节，已忽略："
        return "network.ini \xB5\xC4 ca_file \xB4\xF3\xD3\xDA " +
               std::to_string(MAX_CA_FILE_BYTES) +
               " \xD7\xD6\xBD\xDA\xA3\xAC\xD2\xD1\xBA\xF6\xC2\xD4\xA3\xBA" + name;
    }
    return {};
}

bool install_network_settings(const NetworkSettings& settings) {
    auto next = std::make_shared<net_detail::InstalledNetwork>();
    next->settings = std::make_shared<const NetworkSettings>(settings);
    if (!settings.ca_file.empty()) {
        if (!ca_file_problem(settings.ca_file).empty()) return false;
        auto extra = read_whole_file(settings.ca_file);
        if (!extra || extra->find("-----BEGIN CERTIFICATE-----") == Bytes::npos) return false;
        next->ca_bundle = system_ca_bundle();
        if (!next->ca_bundle.empty() && next->ca_bundle.back() != '\n') next->ca_bundle += '\n';
        next->ca_bundle += *extra;
    }
    std::lock_guard lock(installed().mutex);
    installed().current = std::move(next);
    return true;
}

std::shared_ptr<const NetworkSettings> network_settings() {
    return net_detail::installed_network()->settings;
}

namespace net_detail {
std::shared_ptr<const InstalledNetwork> installed_network() {
    std::lock_guard lock(installed().mutex);
    return installed().current;
}
}  // namespace net_detail

}  // namespace shelf
