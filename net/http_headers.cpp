/*
 * Builds the header text the request procedures send and parses values out of raw response
 * headers. Each procedure has its own variant: the full one, the plain one, and a fixed "com" set.
 * Header text is CRLF-separated. `header_fields` splits it into name and value pairs, and the
 * cookie and Location readers scan it line by line.
 */
#include "net/http_headers.h"

#include <string>

namespace shelf {

namespace {

constexpr std::string_view CRLF = "\r\n";

Text upper_method(std::string_view method) {
    Text m = to_upper_ascii(trim_spaces(method));
    return m.empty() ? Text("GET") : m;
}

// Appends one header line, first ending an unterminated last line so the new line never
// runs into it.
void append_line(Text& headers, std::string_view line) {
    if (!headers.empty() && !ends_with_text(headers, CRLF)) headers += CRLF;
    headers += line;
}

// The text after `marker` (any case) up to the next ";" or, when there is none, to the end.
// A cookie sent without attributes has no ";", and its pair must not be lost.
Text pair_after(std::string_view line, std::string_view marker) {
    // The position is treated as 1-based, and anything below 1 means the marker is absent.
    const int at = find_text(line, marker, 1, true);
    if (at < 1) return {};
    auto rest = line.substr(static_cast<std::size_t>(at - 1) + marker.size());
    // For example, marker "Set-Cookie:" on "Set-Cookie: a=1; Path=/" gives " a=1".
    return Text(rest.substr(0, rest.find(';')));
}

std::vector<Text> header_lines(std::string_view raw) { return split_text(raw, CRLF); }

}  // namespace

Text full_user_agent(std::string_view extra_headers) {
    if (contains_text(extra_headers, "User-Agent:", true)) {
        // The value is whatever lies between "User-Agent:" and the next CRLF, trimmed of spaces.
        return trim_spaces(text_between(extra_headers, "User-Agent:", "\r\n"));
    }
    return Text(FULL_USER_AGENT);
}

bool full_uses_stored_cookies(const HttpRequest& request) {
    // https requests never carry the no-cookies flag.
    if (contains_text(to_lower_ascii(request.url), "https://")) return true;
    return trim_spaces(request.cookies).empty();
}

Text full_request_headers(const HttpRequest& request) {
    Text h = request.extra_headers;
    // This is a substring test, so any header containing "Accept", Accept-Language included, stops
    // the default Accept line from being added.
    if (!contains_text(h, "Accept", true)) {
        append_line(h, "Accept: " + Text(FULL_ACCEPT) + "\r\n");
    }
    // The marker is removed and no Referer is added. Without the marker, the request's own address
    // becomes the Referer.
    if (contains_text(h, REFERER_NO_MARKER, true)) {
        h = replace_all(h, REFERER_NO_MARKER, "", true);
    } else if (!contains_text(h, "Referer", true)) {
        append_line(h, "Referer: " + request.url + "\r\n");
    }
    if (!contains_text(h, "Accept-Language", true)) append_line(h, "Accept-Language: zh-cn\r\n");

    const Text method = upper_method(request.method);
    if (method == "POST") {
        // A POST with an empty body returns here, so it gets neither content headers nor the
        // Cookie line.
        if (request.body.empty()) return h;
        if (!contains_text(h, "Content-Type", true)) {
            append_line(h, "Content-Type: " + Text(FORM_CONTENT_TYPE) + "\r\n");
        }
        if (!contains_text(h, "Content-Length", true)) {
            append_line(h, "Content-Length: " + std::to_string(request.body.size()) + "\r\n");
        }
    }
    // The extra blank line this adds is dropped later by `header_fields`, because it has no colon.
    if (!request.cookies.empty()) append_line(h, "Cookie: " + request.cookies + "\r\n\r\n");
    return h;
}

bool plain_uses_stored_cookies(const HttpRequest& request) {
    return trim_spaces(request.cookies).empty() || request.store_cookies;
}

Text plain_request_headers(const HttpRequest& request) {
    Text h = request.extra_headers;
    // These tests include ": ", so "Accept-Language: " does not count as an Accept header.
    if (!contains_text(h, "Accept: ", true))
        append_line(h, "Accept: " + Text(PLAIN_ACCEPT) + "\r\n");
    if (!contains_text(h, "Referer: ", true)) append_line(h, "Referer: " + request.url + "\r\n");
    if (!contains_text(h, "Accept-Language: ", true)) append_line(h, "Accept-Language: zh-cn\r\n");
    if (upper_method(request.method) == "POST" && !request.body.empty()) {
        if (!contains_text(h, "Content-Type: ", true)) {
            append_line(h, "Content-Type: " + Text(FORM_CONTENT_TYPE) + "\r\n");
        }
        // Content-Length is always appended for a plain POST with a body, even if the extra
        // headers already have one.
        append_line(h, "Content-Length: " + std::to_string(request.body.size()) + "\r\n");
    }
    return h;
}

Text plain_cookie_line(const HttpRequest& request) {
    if (trim_spaces(request.cookies).empty()) return {};
    return "Cookie: " + request.cookies + "\r\n";
}

// The fixed header set has no CRLF after its last line.
Text com_default_headers(std::string_view url) {
    return "Referer: " + Text(url) +
           "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + Text(COM_USER_AGENT) +
           "\r\nAccept: " + Text(COM_DEFAULT_ACCEPT) +
           "\r\nContent-Type: " + Text(FORM_CONTENT_TYPE);
}

std::vector<std::pair<Text, Text>> header_fields(std::string_view headers) {
    std::vector<std::pair<Text, Text>> fields;
    for (const Text& line : header_lines(headers)) {
        const auto colon = line.find(':');
        // Lines without a colon, or starting with one, are skipped. The value keeps its leading
        // space, so joining name, ":" and value rebuilds the line as given.
        if (colon == Text::npos || colon == 0) continue;
        fields.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    return fields;
}

Text full_cookie_text(std::string_view raw_headers) {
    Text cookies;
    if (!contains_text(raw_headers, "Set-Cookie: ", true)) return cookies;
    for (const Text& line : header_lines(raw_headers)) {
        if (!contains_text(line, "Set-Cookie: ", true)) continue;
        // The 12 skipped characters are the length of "Set-Cookie: ". For example, "Set-Cookie:
        // b=; Path=/" adds "b=;".
        const std::string_view rest = line.size() > 12 ? std::string_view(line).substr(12) : "";
        cookies += Text(rest.substr(0, rest.find(';'))) + ";";
    }
    return cookies;
}

Text plain_cookie_text(std::string_view raw_headers, std::string_view existing) {
    Text cookies(existing);
    if (!contains_text(raw_headers, "Set-Cookie:")) return cookies;
    for (const Text& line : header_lines(raw_headers)) {
        if (!contains_text(line, "Set-Cookie")) continue;
        // A pair whose text after the first "=" is empty up to the ";" is skipped. For example,
        // "Set-Cookie: a=; Path=/" adds nothing, while "Set-Cookie: a=1" adds "a=1".
        if (pair_after(line, "=").empty()) continue;  // a deleted cookie
        if (!cookies.empty()) cookies += "; ";
        cookies += trim_spaces(pair_after(line, "Set-Cookie:"));
    }
    return cookies;
}

Text com_cookie_text(std::string_view raw_headers) {
    Text cookies;
    for (const Text& line : header_lines(raw_headers)) {
        if (!contains_text(line, "Set-Cookie")) continue;
        // Every pair, including one with an empty value, is followed by "; ".
        cookies += trim_spaces(pair_after(line, "Set-Cookie:")) + "; ";
    }
    return cookies;
}

Text location_of(std::string_view raw_headers) {
    Text location;
    for (const Text& line : header_lines(raw_headers)) {
        if (!contains_text(line, "Location:")) continue;
        Text rest = line;
        // The nine characters of "Location:" are erased at their 1-based position, and the rest is
        // trimmed. When several lines match, the last one wins.
        rest.erase(static_cast<std::size_t>(find_text(line, "Location:") - 1), 9);
        location = trim_spaces(rest);
    }
    return location;
}

}  // namespace shelf
