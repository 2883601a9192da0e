/*
 * Keeps cookies in memory behind one mutex and mirrors those with an expiry to a Netscape-format
 * cookie file. A change that involves a cookie with an expiry rewrites the whole file, while
 * session cookies live only in memory. Set-Cookie headers are parsed into cookies, and domain and
 * path matching choose what cookie_header sends. Expired cookies are purged on access. The
 * process-wide store opens lazily from default_cookie_file unless install_system_cookie_file names
 * another file first, and an empty file path keeps a store in memory only.
 */
#include "net/cookie_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "text/ini_profile.h"
#include "text/file_io.h"

namespace shelf {

namespace {

struct UrlParts {
    bool secure = false;
    Text host;
    Text path = "/";
};

UrlParts split_url(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    if (starts_with_text(rest, "https://", true)) {
        parts.secure = true;
        rest.remove_prefix(8);
    } else if (starts_with_text(rest, "http://", true)) {
        rest.remove_prefix(7);
    }
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    authority = authority.substr(0, authority.find(':'));
    parts.host = to_lower_ascii(authority);
    if (end != std::string_view::npos && rest[end] == '/') {
        std::string_view path = rest.substr(end);
        path = path.substr(0, path.find_first_of("?#"));
        parts.path = Text(path);
    }
    return parts;
}

// Cookie names and values are bytes, not GBK text: a value may end in half a double-byte
// character, and that byte must not take the separator after it along. These split and trim
// byte by byte.
std::vector<std::string_view> split_bytes(std::string_view bytes, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = bytes.find(separator);
        pieces.push_back(bytes.substr(0, at));
        // An input without the separator, even an empty one, still yields one piece, so the first
        // piece always exists.
        if (at == std::string_view::npos) return pieces;
        bytes.remove_prefix(at + 1);
    }
}

Text trim_blanks(std::string_view bytes) {
    const std::size_t begin = bytes.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return Text(bytes.substr(begin, bytes.find_last_not_of(" \t") - begin + 1));
}

bool is_ip_address(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool domain_matches(std::string_view host, const Cookie& cookie) {
    if (host == cookie.domain) return true;
    if (cookie.host_only || is_ip_address(host)) return false;
    return host.size() > cookie.domain.size() &&
           host.substr(host.size() - cookie.domain.size()) == cookie.domain &&
           host[host.size() - cookie.domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
    // The cookie path must be a prefix ending at a slash: "/a" matches "/a" and "/a/b" but not
    // "/ab", and "/a/" matches "/a/b". The cookie path must not be empty, which add_cookie and
    // parse_file ensure.
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

Text default_path(std::string_view request_path) {
    if (request_path.empty() || request_path[0] != '/') return "/";
    const auto last = request_path.rfind('/');
    if (last == 0) return "/";
    // Returns the request path up to its last slash: "/a/b" gives "/a", while "/a" and "" give
    // "/".
    return Text(request_path.substr(0, last));
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool same_key(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

bool fits_file(const Cookie& c) {
    for (const Text* field : {&c.name, &c.value, &c.domain, &c.path}) {
        // A tab, CR or LF would break the tab-separated, one-line-per-cookie format, so such a
        // cookie is left out of the file.
        if (field->find_first_of("\t\r\n") != Text::npos) return false;
    }
    return true;
}

Text serialise(const std::vector<Cookie>& cookies) {
    std::ostringstream out;
    out << "# Netscape HTTP Cookie File\n";
    for (const Cookie& c : cookies) {
        // Session cookies are never written. The fields are domain (dot-prefixed for domain
        // cookies), subdomain flag, path, secure flag, expiry, name and value.
        if (!c.expires || !fits_file(c)) continue;
        if (c.http_only) out << "#HttpOnly_";
        out << (c.host_only ? "" : ".") << c.domain << '\t' << (c.host_only ? "FALSE" : "TRUE")
            << '\t' << c.path << '\t' << (c.secure ? "TRUE" : "FALSE") << '\t' << *c.expires << '\t'
            << c.name << '\t' << c.value << '\n';
    }
    return out.str();
}

std::vector<Cookie> parse_file(std::string_view bytes, std::int64_t now) {
    std::vector<Cookie> cookies;
    constexpr std::string_view HTTP_ONLY = "#HttpOnly_";
    for (std::string_view line : split_bytes(bytes, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        Cookie c;
        // The HttpOnly prefix is taken off before the comment test, so such lines are not skipped
        // as comments.
        if (line.starts_with(HTTP_ONLY)) {
            c.http_only = true;
            line.remove_prefix(HTTP_ONLY.size());
        }
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string_view> f = split_bytes(line, '\t');
        if (f.size() != 7) continue;
        c.domain = to_lower_ascii(f[0]);
        c.host_only = f[1] != "TRUE";
        if (!c.domain.empty() && c.domain[0] == '.') {
            c.domain.erase(0, 1);
            c.host_only = false;
        }
        c.path = f[2].empty() ? Text("/") : Text(f[2]);
        c.secure = f[3] == "TRUE";
        const Text expires_text(f[4]);
        char* end = nullptr;
        const long long expires = std::strtoll(expires_text.c_str(), &end, 10);
        // An expiry that is not wholly a decimal number, or is already past, drops the line.
        if (end == expires_text.c_str() || *end != '\0' || expires <= now) continue;
        c.expires = expires;
        c.name = f[5];
        c.value = f[6];
        if (c.name.empty() || c.domain.empty()) continue;
        cookies.push_back(std::move(c));
    }
    return cookies;
}

}  // namespace

CookieStore::CookieStore(std::filesystem::path file) : file_(std::move(file)) {}

void CookieStore::purge_expired_locked(std::int64_t now) const {
    // Only cookies with an expiry can expire; session cookies stay until they are removed, cleared
    // or reopened.
    std::erase_if(cookies_, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
}

bool CookieStore::save_locked() const {
    // No file means a memory-only store, and saving counts as success.
    if (file_.empty()) return true;
    std::error_code ec;
    const auto folder = file_.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        // The file holds login cookies: keep the folder we create private to the user.
        if (!std::filesystem::create_directories(folder, ec)) return false;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    // Private from its creation: a change of permissions afterwards would leave a moment in
    // which others could read the login cookies.
    return write_file_atomic(file_, serialise(cookies_), WriteDurability::synced,
                             FileAccess::owner_only);
}

bool CookieStore::add_cookie(Cookie cookie) {
    cookie.domain = to_lower_ascii(trim_spaces(cookie.domain));
    if (!cookie.domain.empty() && cookie.domain[0] == '.') {
        cookie.domain.erase(0, 1);
        cookie.host_only = false;
    }
    if (cookie.name.empty() || cookie.domain.empty()) return false;
    if (cookie.path.empty() || cookie.path[0] != '/') cookie.path = "/";

    std::lock_guard lock(mutex_);
    const auto now = now_seconds();
    purge_expired_locked(now);
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const Cookie& c) { return same_key(c, cookie); });
    // Records whether the stored cookie is in the file, so replacing it with a session cookie
    // still rewrites the file without it.
    const bool was_persistent = it != cookies_.end() && it->expires.has_value();
    // An expiry at or before now deletes: an expires of 0 removes the cookie with the same name,
    // domain and path, and the call still returns true.
    if (cookie.expires && *cookie.expires <= now) {
        if (it != cookies_.end()) cookies_.erase(it);
        if (was_persistent) save_locked();
        return true;
    }
    const bool persistent = cookie.expires.has_value();
    if (it != cookies_.end()) {
        *it = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
    // The file is rewritten only when its content can change; a session cookie replacing a session
    // cookie touches memory only. The save result is not passed on.
    if (persistent || was_persistent) save_locked();
    return true;
}

bool CookieStore::remove_cookie(std::string_view name, std::string_view domain,
                                std::string_view path) {
    Text wanted_domain = to_lower_ascii(domain);
    if (!wanted_domain.empty() && wanted_domain[0] == '.') wanted_domain.erase(0, 1);
    std::lock_guard lock(mutex_);
    // Name, domain and path must match exactly. Only a leading dot of domain is dropped, and the
    // path is not normalised.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == name && c.domain == wanted_domain && c.path == path;
    });
    if (it == cookies_.end()) return false;
    const bool persistent = it->expires.has_value();
    cookies_.erase(it);
    if (persistent) save_locked();
    return true;
}

bool CookieStore::set_cookie_from_header(std::string_view url, std::string_view header_value) {
    const UrlParts origin = split_url(url);
    // No host name begins with a dot; such a cookie could never be sent back.
    if (origin.host.empty() || origin.host.front() == '.') return false;
    const std::vector<std::string_view> parts = split_bytes(header_value, ';');
    // parts[0] exists because split_bytes always returns a piece. A first piece without "="
    // rejects the header.
    const auto eq = parts[0].find('=');
    if (eq == std::string_view::npos) return false;

    Cookie cookie;
    cookie.name = trim_blanks(parts[0].substr(0, eq));
    cookie.value = trim_blanks(parts[0].substr(eq + 1));
    cookie.domain = origin.host;
    cookie.path = default_path(origin.path);
    std::optional<std::int64_t> max_age;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const Text attribute = trim_blanks(parts[i]);
        const auto a_eq = attribute.find('=');
        const Text key = to_lower_ascii(trim_blanks(attribute.substr(0, a_eq)));
        // Attributes without "=", such as Secure, get an empty value, and attribute names compare
        // without case.
        const Text value = a_eq == Text::npos ? Text() : trim_blanks(attribute.substr(a_eq + 1));
        if (key == "expires") {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when != -1) cookie.expires = static_cast<std::int64_t>(when);
        } else if (key == "max-age") {
            char* end = nullptr;
            const long long seconds = std::strtoll(value.c_str(), &end, 10);
            // Max-Age must be wholly an integer. It is applied after the loop, so it wins over
            // Expires in either order.
            if (end != value.c_str() && *end == '\0') max_age = seconds;
        } else if (key == "domain" && !value.empty()) {
            Text domain = to_lower_ascii(value);
            if (domain[0] == '.') domain.erase(0, 1);
            Cookie probe;
            probe.domain = domain;
            probe.host_only = false;
            // A server may widen a cookie to its own parent domain, never to another site.
            if (domain.empty() || domain.front() == '.' || !domain_matches(origin.host, probe))
                return false;
            // Besides matching the origin, a domain without any dot is accepted only as the host
            // itself, so host "a.example" with Domain=example fails. A failing Domain attribute
            // rejects the whole header rather than being ignored.
            if (domain.find('.') == Text::npos && domain != origin.host) return false;
            cookie.domain = domain;
            cookie.host_only = false;
        } else if (key == "path" && !value.empty() && value[0] == '/') {
            cookie.path = value;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.http_only = true;
        }
    }
    // Max-Age 0 or less sets expiry 0, which add_cookie treats as a deletion; Max-Age 3600 gives
    // now plus an hour.
    if (max_age) cookie.expires = *max_age <= 0 ? 0 : now_seconds() + *max_age;
    // An empty value is how this system's servers delete a cookie.
    if (cookie.value.empty()) cookie.expires = 0;
    if (cookie.name.empty()) return false;
    return add_cookie(std::move(cookie));
}

Text CookieStore::cookie_header(std::string_view url) const {
    const UrlParts target = split_url(url);
    std::lock_guard lock(mutex_);
    purge_expired_locked(now_seconds());
    std::vector<const Cookie*> matching;
    for (const Cookie& c : cookies_) {
        if (c.secure && !target.secure) continue;
        if (!domain_matches(target.host, c) || !path_matches(target.path, c.path)) continue;
        matching.push_back(&c);
    }
    // Longer paths come first. stable_sort keeps stored order among equal lengths, so a cookie at
    // "/a" comes before one at "/".
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    Text header;
    for (const Cookie* c : matching) {
        if (!header.empty()) header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}

std::vector<Cookie> CookieStore::all_cookies() const {
    std::lock_guard lock(mutex_);
    purge_expired_locked(now_seconds());
    return cookies_;
}

void CookieStore::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    // With a file, clearing also rewrites it with the header line only.
    save_locked();
}

bool CookieStore::load() {
    std::lock_guard lock(mutex_);
    if (file_.empty()) return true;
    std::error_code ec;
    // A missing file is an empty jar, not a failure, unless the existence check itself failed.
    if (!std::filesystem::exists(file_, ec)) return !ec;
    const std::optional<std::string> bytes = read_whole_file(file_);
    if (!bytes) return false;
    const auto now = now_seconds();
    for (Cookie& loaded : parse_file(*bytes, now)) {
        auto it = std::find_if(cookies_.begin(), cookies_.end(),
                               [&](const Cookie& c) { return same_key(c, loaded); });
        // Loading merges: a file entry replaces a held cookie with the same name, domain and path,
        // and other held cookies are kept. reopen clears first.
        if (it != cookies_.end()) {
            *it = std::move(loaded);
        } else {
            cookies_.push_back(std::move(loaded));
        }
    }
    return true;
}

std::filesystem::path CookieStore::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

bool CookieStore::reopen(std::filesystem::path file) {
    {
        std::lock_guard lock(mutex_);
        cookies_.clear();
        file_ = std::move(file);
    }
    // The lock is released before load, which takes the same mutex itself.
    return load();
}

namespace {

std::mutex& system_store_mutex() {
    static std::mutex m;
    return m;
}
std::atomic<bool> system_store_ready{false};

CookieStore& system_store_object() {
    static CookieStore store;
    return store;
}

}  // namespace

CookieStore& system_cookie_store() {
    // Double-checked: the acquire load pairs with the release store, so a thread that sees the
    // flag also sees the reopened store.
    if (!system_store_ready.load(std::memory_order_acquire)) {
        std::lock_guard lock(system_store_mutex());
        if (!system_store_ready.load(std::memory_order_relaxed)) {
            system_store_object().reopen(default_cookie_file());
            system_store_ready.store(true, std::memory_order_release);
        }
    }
    return system_store_object();
}

bool install_system_cookie_file(const std::filesystem::path& file) {
    std::lock_guard lock(system_store_mutex());
    const bool ok = system_store_object().reopen(file);
    system_store_ready.store(true, std::memory_order_release);
    return ok;
}

std::filesystem::path default_cookie_file() {
    std::filesystem::path base;
    // Only absolute paths are used: XDG_DATA_HOME first, then HOME/.local/share. With neither, the
    // path is empty, which makes the store memory-only.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "shelfmirror" / "cookies.txt";
}

}  // namespace shelf
