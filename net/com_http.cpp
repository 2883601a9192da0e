/*
 * Builds one TransferSpec per HttpRequest and runs it through perform_transfer on the calling
 * thread. Both exchanges send a fixed user agent and set headers through set_request_header, so a
 * later value replaces an earlier one. Each copies outcome and status into out first and returns
 * empty bytes unless the transfer completed. fetch_with_system_cookies also reads the process-wide
 * cookie store for the domain before the transfer and writes the merged cookies back after it.
 */
#include "net/com_http.h"

#include <algorithm>
#include <string>

#include "net/cookie_store.h"
#include "net/detail/transfer.h"
#include "net/http_headers.h"

namespace shelf {

namespace {

using net_detail::TransferResult;
using net_detail::TransferSpec;

// The request objects' default user agent (neither procedure names one of its own unless
// its header lines do).
constexpr std::string_view REQUEST_OBJECT_USER_AGENT =
    "Mozilla/4.0 (compatible; Win32; WinHttp.WinHttpRequest.5)";
constexpr long DEFAULT_PHASE_MS = 15000;

// One request header set by name: a later value for the same name replaces the earlier one.
void set_request_header(std::vector<std::string>& lines, std::string_view name,
                        std::string_view value) {
    // Names compare without case, so "cookie" replaces an earlier "Cookie" line. A stored line
    // without a colon is compared as a whole.
    const Text wanted = to_lower_ascii(name);
    std::string line = Text(name) + ":" + Text(value);
    for (std::string& existing : lines) {
        const auto colon = existing.find(':');
        if (to_lower_ascii(existing.substr(0, colon)) == wanted) {
            existing = std::move(line);
            return;
        }
    }
    lines.push_back(std::move(line));
}

// Phase time-outs in whole milliseconds: connecting, and silence while sending or receiving.
void set_phase_timeouts(TransferSpec& plan, long connect_ms, long idle_ms) {
    plan.connect_timeout_ms = connect_ms;
    // The idle limit is rounded up to whole seconds, with at least one: 1500 ms gives 2 s, 15000
    // ms gives 15 s, and 0 ms gives 1 s.
    plan.idle_timeout_seconds = std::max(1L, (idle_ms + 999) / 1000);
}

Text request_method(std::string_view method) {
    // A blank method means GET; other methods are trimmed and upper-cased, so " post " becomes
    // POST.
    Text m = to_upper_ascii(trim_spaces(method));
    return m.empty() ? Text("GET") : m;
}

}  // namespace

Bytes fetch_simple(const HttpRequest& request, HttpResponse* out) {
    TransferSpec plan;
    plan.url = request.url;
    plan.method = request_method(request.method);
    // The body is sent only for POST, and the plan points to it. request must therefore stay alive
    // during perform_transfer, which runs on this thread.
    if (plan.method == "POST") plan.post_body = &request.body;
    plan.proxy = request.proxy;
    plan.proxy_for_https = true;
    plan.proxy_user = request.proxy_user;
    plan.proxy_password = request.proxy_password;
    plan.user_agent = Text(REQUEST_OBJECT_USER_AGENT);
    set_request_header(plan.header_lines, "Referer",
                       " " + (request.referer.empty() ? request.url : request.referer));
    set_request_header(plan.header_lines, "Accept", " " + Text(PLAIN_ACCEPT));
    set_request_header(plan.header_lines, "Accept-Language", " zh-cn");
    set_request_header(plan.header_lines, "Content-Type", " " + Text(FORM_CONTENT_TYPE));
    if (!request.cookies.empty())
        set_request_header(plan.header_lines, "Cookie", " " + request.cookies);
    // timeout_seconds applies to both phases: 20 gives 20000 ms to connect and 20 s of allowed
    // silence. Zero or less gives the 15 s default.
    const long t = request.timeout_seconds > 0 ? request.timeout_seconds * 1000L : DEFAULT_PHASE_MS;
    set_phase_timeouts(plan, t, t);
    plan.cancel = &request.cancel;
    plan.reply_kind = request.reply_kind;

    TransferResult transfer = net_detail::perform_transfer(plan);
    if (out) {
        out->outcome = transfer.outcome;
        out->status_code = transfer.status_code;
    }
    // No cookies are taken from a transfer that did not complete; out then holds only outcome and
    // status.
    if (transfer.outcome != HttpOutcome::completed) return {};
    if (out && request.want_cookies) {
        out->cookies = plain_cookie_text(transfer.raw_headers, out->cookies);
    }
    return std::move(transfer.body);
}

Bytes fetch_with_system_cookies(HttpRequest& request, HttpResponse* out) {
    if (request.url.substr(0, 4) != "http") request.url = "http://" + request.url;
    const bool https = starts_with_text(request.url, "https://", true);

    TransferSpec plan;
    plan.url = request.url;
    plan.method = request_method(request.method);
    if (plan.method == "POST") plan.post_body = &request.body;
    plan.user_agent = Text(REQUEST_OBJECT_USER_AGENT);
    // A time-out of exactly 1 selects 60 s to connect and 30 s of silence, instead of 1 s for
    // each.
    if (request.timeout_seconds == 1) {
        set_phase_timeouts(plan, 60000, 30000);  // the request object's own defaults
    } else {
        const long t =
            request.timeout_seconds > 0 ? request.timeout_seconds * 1000L : DEFAULT_PHASE_MS;
        set_phase_timeouts(plan, t, t);
    }
    plan.proxy = request.proxy;
    plan.proxy_for_https = true;
    plan.proxy_user = request.proxy_user;
    plan.proxy_password = request.proxy_password;
    plan.follow_redirects = request.follow_redirects;
    plan.cancel = &request.cancel;
    plan.reply_kind = request.reply_kind;

    // Default headers fill extra_headers only when the caller gave none, and the filled text goes
    // back to the caller.
    if (request.extra_headers.empty()) request.extra_headers = com_default_headers(request.url);
    const Text domain = cookie_domain(request.url);
    // The store's cookies are the base and the caller's cookies are the updates, so the caller's
    // value wins for the same name.
    request.cookies = merge_cookies(read_system_cookies(domain, https), request.cookies);
    // Cookie is set before the extra headers, so a Cookie line among them replaces the merged one.
    if (!request.cookies.empty())
        set_request_header(plan.header_lines, "Cookie", " " + request.cookies);
    for (const auto& [name, value] : header_fields(request.extra_headers)) {
        set_request_header(plan.header_lines, name, value);
    }

    TransferResult transfer = net_detail::perform_transfer(plan);
    if (out) {
        out->outcome = transfer.outcome;
        out->status_code = transfer.status_code;
    }
    if (transfer.outcome != HttpOutcome::completed) return {};

    // Received cookies update the sent ones, and the result is stored for the domain, so the next
    // exchange with this domain sends them.
    const Text received = com_cookie_text(transfer.raw_headers);
    request.cookies = merge_cookies(request.cookies, received);
    write_system_cookies(domain, request.cookies);
    if (out) {
        out->raw_headers = transfer.raw_headers;
        out->cookies = request.cookies;
        out->location = location_of(transfer.raw_headers);
    }
    return std::move(transfer.body);
}

Text cookie_domain(std::string_view url) {
    std::size_t begin = 0;
    if (auto at = url.find("http://"); at != std::string_view::npos) {
        begin = at + 7;
    } else if (auto secure = url.find("https://"); secure != std::string_view::npos) {
        begin = secure + 8;
    }
    std::string_view host = url.substr(begin);
    host = host.substr(0, host.find('/'));
    host = host.substr(0, host.find(':'));
    const Text lower = to_lower_ascii(host);
    const auto last_dot = lower.rfind('.');
    if (last_dot == Text::npos) return lower;
    const auto second_dot = last_dot == 0 ? Text::npos : lower.rfind('.', last_dot - 1);
    if (second_dot == Text::npos) return lower;
    return lower.substr(second_dot + 1);
}

Text read_system_cookies(std::string_view domain, bool secure_channel) {
    // The store is asked for the root path of the domain, so cookies scoped to deeper paths are
    // not included.
    return system_cookie_store().cookie_header((secure_channel ? "https://" : "http://") +
                                               Text(domain) + "/");
}

Text merge_cookies(std::string_view base_text, std::string_view updates_text) {
    auto normalise = [](std::string_view text) {
        Text t = trim_spaces(text);
        // Both texts end in ";" after this, so a split always leaves one empty last piece.
        if (!t.empty() && t.back() != ';') t += ';';
        return t;
    };
    std::vector<Text> base = split_text(normalise(base_text), ";");
    // A trailing ";" leaves an empty last piece: appended pairs go before it.
    if (!base.empty() && base.back().empty()) base.pop_back();
    for (const Text& piece : split_text(normalise(updates_text), ";")) {
        const auto eq = piece.find('=');
        // Update pieces without "=" are ignored; base pieces without "=" pass through to the
        // result.
        if (eq == Text::npos) continue;
        const Text name = to_lower_ascii(trim_spaces(piece.substr(0, eq)));
        auto held = std::find_if(base.begin(), base.end(), [&](const Text& pair) {
            const auto pair_eq = pair.find('=');
            return pair_eq != Text::npos &&
                   to_lower_ascii(trim_spaces(pair.substr(0, pair_eq))) == name;
        });
        if (held != base.end()) {
            *held = piece;
        } else {
            base.push_back(piece);
        }
    }
    Text merged;
    for (const Text& piece : base) {
        const Text pair = trim_spaces(piece);
        // Pairs ending in "=" are dropped here, so an empty update deletes a pair: base "a=1; b=2"
        // with updates "B=3; a=" gives "B=3;".
        if (pair.empty() || pair.back() == '=') continue;
        merged += pair + "; ";
    }
    return trim_spaces(merged);
}

void write_system_cookies(std::string_view domain, std::string_view cookies) {
    CookieStore& store = system_cookie_store();
    const std::vector<Cookie> held = store.all_cookies();
    for (const Text& piece : split_text(cookies, ";")) {
        const auto eq = piece.find('=');
        if (eq == Text::npos) continue;
        Cookie cookie;
        cookie.name = trim_spaces(piece.substr(0, eq));
        cookie.value = trim_spaces(piece.substr(eq + 1));
        cookie.domain = to_lower_ascii(domain);
        if (cookie.name.empty()) continue;
        // A cookie that already reaches this domain under that name keeps its scope and
        // expiry (a login cookie must not turn into a session cookie of one host).
        bool updated = false;
        for (const Cookie& existing : held) {
            if (existing.name != cookie.name) continue;
            // An existing cookie reaches the domain when it is for that exact domain, or when it
            // is a domain cookie for a parent, such as "example" for "shop.example". Only cookies
            // at path "/" are considered.
            const bool reaches =
                existing.domain == cookie.domain ||
                (!existing.host_only && ends_with_text(cookie.domain, "." + existing.domain));
            if (!reaches || existing.path != "/") continue;
            if (existing.value != cookie.value) {
                Cookie changed = existing;
                changed.value = cookie.value;
                // Re-adding the changed copy replaces the stored cookie with the same name, domain
                // and path and keeps its other fields. An equal value needs no write.
                store.add_cookie(std::move(changed));
            }
            updated = true;
            break;
        }
        if (!updated) store.add_cookie(std::move(cookie));
    }
}

}  // namespace shelf
