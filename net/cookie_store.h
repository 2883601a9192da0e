#pragma once

// The application's cookie store: process-wide, shared by every request procedure and by the
// desktop app's login browser (which forwards the cookies it sees through `add_cookie`).
// Session cookies live in memory until the process ends; cookies with an expiry are also
// kept in a per-user file, rewritten atomically after every change.
//
// Every member function is thread-safe.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

struct Cookie {
    Text name;
    Text value;
    Text domain;  ///< lower case, without a leading dot
    Text path = "/";
    bool host_only = true;  ///< false: sent to `domain` and every host below it
    bool secure = false;    ///< sent over https only
    bool http_only = false;
    /// Unix time (seconds, UTC) at which the cookie expires; none for a session cookie.
    std::optional<std::int64_t> expires;
};

class CookieStore {
public:
    /// A store in memory; persistent cookies are written to `file` when it is not empty
    /// (call `load` to read what an earlier process left there).
    explicit CookieStore(std::filesystem::path file = {});

    /// Adds a cookie, replacing one with the same name, domain and path. A cookie whose expiry
    /// has passed deletes that cookie instead. A domain may be given with a leading dot
    /// (then `host_only` becomes false). Returns false for a cookie without name or domain.
    bool add_cookie(Cookie cookie);
    /// Removes the cookie with that name, domain and path; true when there was one.
    bool remove_cookie(std::string_view name, std::string_view domain, std::string_view path);

    /// Stores the cookie of one Set-Cookie header value ("name=value; attr; ...") received
    /// from `url`. A domain attribute that does not cover the address's host is refused. An
    /// empty value deletes the cookie, as it does in every cookie text of this system.
    bool set_cookie_from_header(std::string_view url, std::string_view header_value);

    /// The Cookie header value for a request to `url`: "a=1; b=2", longest paths first;
    /// empty when none applies. Secure cookies go to https addresses only.
    Text cookie_header(std::string_view url) const;

    /// A copy of every live cookie.
    std::vector<Cookie> all_cookies() const;
    /// Forgets every cookie (and empties the file).
    void clear();

    /// Reads the persistent cookies of the file, keeping the cookies already held that the
    /// file does not replace. False when the file exists but cannot be read; a missing file
    /// is an empty store.
    bool load();
    /// The file persistent cookies go to (empty: memory only).
    std::filesystem::path file() const;
    /// Forgets every cookie held in memory, switches to `file` (empty: memory only) and loads
    /// it; the old file is left as it is.
    bool reopen(std::filesystem::path file);

private:
    bool save_locked() const;
    void purge_expired_locked(std::int64_t now) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    mutable std::vector<Cookie> cookies_;
};

/// The process-wide store used by every request procedure. Its file is
/// `default_cookie_file()` and it is loaded on first use unless `install_system_cookie_file`
/// ran before.
CookieStore& system_cookie_store();

/// Points the process-wide store at `file` (empty: memory only), forgetting the cookies it
/// holds, and loads the file. Meant for start-up and tests (call it before the first request
/// so that the default file is never read).
bool install_system_cookie_file(const std::filesystem::path& file);

/// $XDG_DATA_HOME/shelfmirror/cookies.txt, or ~/.local/share/shelfmirror/cookies.txt.
std::filesystem::path default_cookie_file();

}  // namespace shelf
