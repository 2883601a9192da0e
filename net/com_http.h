#pragma once

// The two exchanges the listing builders and the description-picture downloads use. Each runs
// on the calling thread with per-phase time-outs (15 s by default: connecting, and silence
// while sending or receiving) and honours `request.cancel`.

#include "net/http_types.h"

namespace shelf {

/// A plain exchange: Referer (`referer`, else `url`), Accept, Accept-Language, Content-Type and
/// the given cookies. With `want_cookies`, the received pairs are appended to `out->cookies`
/// (which the caller may pre-fill). Returns the body; empty bytes on any failure.
Bytes fetch_simple(const HttpRequest& request, HttpResponse* out = nullptr);

/// An exchange that sends the cookie store's cookies for the address's domain merged with
/// `request.cookies`, and writes the merged cookies back to the store. An address without
/// "http" in front gets "http://". `request.cookies` and `request.extra_headers` are in-out:
/// they come back merged and completed. `out` receives `raw_headers`, `cookies` (the merged
/// text) and `location`. Returns the body; empty bytes on any failure.
Bytes fetch_with_system_cookies(HttpRequest& request, HttpResponse* out = nullptr);

/// The last two labels of the address's host ("a.b.shop.example" → "shop.example"), or the
/// host itself when it has a single label.
Text cookie_domain(std::string_view url);
/// Every cookie the store holds for "http://" + `domain` ("https://" when `secure_channel`), as
/// "a=1; b=2"; empty when none.
Text read_system_cookies(std::string_view domain, bool secure_channel = false);
/// Merges cookie texts: pairs of `updates` replace pairs of `base` with the same name (any
/// case) or are appended; pairs with an empty value are dropped. Result "a=1; b=2;".
Text merge_cookies(std::string_view base, std::string_view updates);
/// Stores every pair of `cookies` for "http://" + `domain` as a session cookie.
void write_system_cookies(std::string_view domain, std::string_view cookies);

}  // namespace shelf
