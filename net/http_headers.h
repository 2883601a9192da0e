#pragma once

// The header text each request procedure sends, as pure functions, and the parsing of the
// cookie texts the procedures return. Tests check the exact bytes here.

#include <utility>
#include <vector>

#include "net/http_types.h"

namespace shelf {

/// User agent of `exchange_full` when the extra headers name none.
inline constexpr std::string_view FULL_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";
/// User agent of `exchange_plain`.
inline constexpr std::string_view PLAIN_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
/// User agent of `fetch_with_system_cookies`' default header block.
inline constexpr std::string_view COM_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)";

inline constexpr std::string_view FULL_ACCEPT =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";
inline constexpr std::string_view PLAIN_ACCEPT =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
inline constexpr std::string_view COM_DEFAULT_ACCEPT =
    "image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, image/pjpeg, "
    "application/x-ms-xbap, application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";
inline constexpr std::string_view FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";
/// Marker in extra headers that suppresses the automatic Referer line (and is deleted).
inline constexpr std::string_view REFERER_NO_MARKER = "RefererNo";

/// The header text `exchange_full` sends for `request`: the extra headers completed with
/// Accept, Referer (unless given or suppressed), Accept-Language and, by method, Content-Type,
/// Content-Length and Cookie lines.
Text full_request_headers(const HttpRequest& request);
/// The user agent `exchange_full` sends: the extra headers' User-Agent value, else the default.
Text full_user_agent(std::string_view extra_headers);
/// True when `exchange_full` adds the store's cookies and keeps received ones automatically.
bool full_uses_stored_cookies(const HttpRequest& request);

/// The header text `exchange_plain` sends (its Cookie line is separate, see below).
Text plain_request_headers(const HttpRequest& request);
/// The Cookie line `exchange_plain` adds ("Cookie: ...\r\n"), empty when none.
Text plain_cookie_line(const HttpRequest& request);
/// True when `exchange_plain` adds the store's cookies and keeps received ones automatically.
bool plain_uses_stored_cookies(const HttpRequest& request);

/// `fetch_with_system_cookies`' header block used when the request brings none.
Text com_default_headers(std::string_view url);

/// Header lines of a header text as (name, value) pairs: a text without CR LF is one line;
/// lines without ":" are skipped; the value keeps everything after the first ":".
std::vector<std::pair<Text, Text>> header_fields(std::string_view headers);

// Cookie texts taken from raw response headers.

/// `exchange_full`: every line with "Set-Cookie: " (any case) gives its pair and ";".
Text full_cookie_text(std::string_view raw_headers);
/// `exchange_plain` / `fetch_simple`: pairs with a non-empty value, joined by "; ", appended to
/// `existing` (a "; " goes between when `existing` is not empty).
Text plain_cookie_text(std::string_view raw_headers, std::string_view existing = {});
/// `fetch_with_system_cookies`: every Set-Cookie pair followed by "; ".
Text com_cookie_text(std::string_view raw_headers);
/// `fetch_with_system_cookies`: the redirect target named by the headers, empty when none.
Text location_of(std::string_view raw_headers);

}  // namespace shelf
