/*
 * Turns a request into a TransferSpec, runs it through `perform_transfer`, and copies the result
 * back. The address is rebuilt with an explicit port, and the header lines are built from the
 * request. Stored cookies are merged in before sending, and received Set-Cookie values are kept
 * afterwards. `exchange_full` returns its response. `exchange_plain` writes into the block and
 * moves its state from sending to done or failed.
 */
#include "net/http_exchange.h"

#include <string>

#include "net/cookie_store.h"
#include "net/detail/transfer.h"
#include "net/http_headers.h"
#include "net/url.h"

namespace shelf {

namespace {

using net_detail::TransferResult;
using net_detail::TransferSpec;

// A blank or whitespace-only method becomes GET.
Text upper_method(std::string_view method) {
    Text m = to_upper_ascii(trim_spaces(method));
    return m.empty() ? Text("GET") : m;
}

void add_lines(std::vector<std::string>& lines, std::string_view headers) {
    for (auto& [name, value] : header_fields(headers)) lines.push_back(name + ":" + value);
}

bool same_name(std::string_view pair, std::string_view name) {
    const auto eq = pair.find('=');
    return to_lower_ascii(trim_spaces(pair.substr(0, eq))) == to_lower_ascii(name);
}

// Adds the store's cookies for the address: into the request's Cookie line when it has one
// (pairs it already names win), else as a line of their own.
void add_stored_cookies(std::vector<std::string>& lines, std::string_view url) {
    const Text stored = system_cookie_store().cookie_header(url);
    if (stored.empty()) return;
    for (std::string& line : lines) {
        // Only the first line whose first seven characters read "cookie:" in any case gets merged;
        // the return below stops the search.
        if (to_lower_ascii(line.substr(0, 7)) != "cookie:") continue;
        const std::vector<Text> given = split_text(line.substr(7), ";");
        for (const Text& pair : split_text(stored, "; ")) {
            const Text name = pair.substr(0, pair.find('='));
            bool present = false;
            for (const Text& g : given) present = present || same_name(g, name);
            if (present) continue;
            while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
            line += "; " + pair;
        }
        return;
    }
    lines.push_back("Cookie: " + stored);
}

// Keeps each Set-Cookie of every response under the server that sent it, with the root path
// unless the cookie names its own.
void store_received(const TransferResult& transfer) {
    for (const auto& [url, value] : transfer.set_cookies) {
        std::string origin = url;
        if (auto scheme = origin.find("://"); scheme != std::string::npos) {
            origin = origin.substr(0, origin.find_first_of("/?#", scheme + 3));
        }
        system_cookie_store().set_cookie_from_header(origin + "/", value);
    }
}

}  // namespace

HttpResponse exchange_full(const HttpRequest& request, std::optional<Deadline> deadline) {
    HttpResponse response;
    // The scheme test is a substring match on the lowercased address, not a prefix check.
    const bool https = contains_text(to_lower_ascii(request.url), "https://");
    const Text host = url_host(request.url);
    const Text object = url_object(request.url, host);
    // An https address always connects to port 443, whatever port it names.
    const int port = https ? 443 : url_port(request.url);
    // An address with no host or an invalid port returns a default response without sending
    // anything.
    if (host.empty() || port <= 0 || port > 65535) return response;

    TransferSpec plan;
    plan.url = (https ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
    plan.method = upper_method(request.method);
    // The body is pointed to, not copied, so `request` must live until the transfer returns.
    if (plan.method == "POST") plan.post_body = &request.body;
    add_lines(plan.header_lines, full_request_headers(request));
    if (full_uses_stored_cookies(request)) add_stored_cookies(plan.header_lines, plan.url);
    plan.user_agent = full_user_agent(request.extra_headers);
    plan.proxy = request.proxy;
    plan.follow_redirects = request.follow_redirects;
    plan.deadline = deadline;
    plan.cancel = &request.cancel;
    plan.reply_kind = request.reply_kind;
    plan.shown_url = request.url;
    // Only this procedure treats a reply that arrives exactly at the deadline as timed out.
    plan.late_reply_times_out = true;

    TransferResult transfer = net_detail::perform_transfer(plan);
    response.outcome = transfer.outcome;
    response.retries = transfer.retries;
    // When the transfer does not complete, only `outcome` and `retries` are filled in.
    if (transfer.outcome != HttpOutcome::completed) return response;
    // Received cookies are stored here whether or not the request brought its own cookie text.
    store_received(transfer);
    response.status_code = transfer.status_code;
    response.body = std::move(transfer.body);
    response.raw_headers = std::move(transfer.raw_headers);
    // The cookie text comes only from the final response's headers, not from those of redirects.
    response.cookies = full_cookie_text(response.raw_headers);
    return response;
}

void exchange_plain(ExchangeBlock& block, std::optional<Deadline> deadline) {
    const HttpRequest& request = block.request;
    // The block's result is reset first, so a failed exchange never leaves an earlier result
    // behind.
    block.result = HttpResponse();
    const Text server = url_server(request.url, false);
    const Text object = url_object(request.url, server);
    const Text with_port = url_server(request.url, true);
    // The port defaults to 80. Digits after the colon are read until a non-digit, or until the
    // value has already passed 65535. For example, "h:8080" gives 8080, while "h:" gives 0 and
    // fails below.
    int port = 80;
    if (auto colon = with_port.find(':'); colon != Text::npos) {
        port = 0;
        for (char c : with_port.substr(colon + 1)) {
            if (c < '0' || c > '9' || port > 65535) break;
            port = port * 10 + (c - '0');
        }
    }
    const Text method = upper_method(request.method);
    // An "https://" address yields the server "https" without a port: nothing to connect to.
    if (server.empty() || port <= 0 || port > 65535 || (method != "GET" && method != "POST")) {
        block.state = ExchangeState::failed;
        return;
    }

    TransferSpec plan;
    // The address is always sent as http, with the parsed port made explicit.
    plan.url = "http://" + server + ":" + std::to_string(port) + object;
    plan.method = method;
    if (method == "POST") plan.post_body = &request.body;
    // The request's own Cookie line comes first, so add_stored_cookies merges into it instead of
    // adding a second line.
    add_lines(plan.header_lines, plain_cookie_line(request));
    add_lines(plan.header_lines, plain_request_headers(request));
    const bool automatic_cookies = plain_uses_stored_cookies(request);
    if (automatic_cookies) add_stored_cookies(plan.header_lines, plan.url);
    plan.user_agent = Text(PLAIN_USER_AGENT);
    // Whitespace-only proxy and credential values are treated as absent.
    if (!trim_spaces(request.proxy).empty()) plan.proxy = request.proxy;
    if (!trim_spaces(request.server_user).empty()) plan.server_user = request.server_user;
    if (!trim_spaces(request.server_password).empty()) {
        plan.server_password = request.server_password;
    }
    plan.deadline = deadline;
    plan.cancel = &request.cancel;
    plan.reply_kind = request.reply_kind;
    plan.shown_url = request.url;

    // The state becomes sending just before the blocking transfer begins.
    block.state = ExchangeState::sending;
    TransferResult transfer = net_detail::perform_transfer(plan);
    block.result.outcome = transfer.outcome;
    block.result.retries = transfer.retries;
    if (transfer.outcome != HttpOutcome::completed) {
        block.state = ExchangeState::failed;
        return;
    }
    if (automatic_cookies) store_received(transfer);
    HttpResponse& result = block.result;
    result.status_code = transfer.status_code;
    result.body = std::move(transfer.body);
    // The cookies are read from `raw_headers` before the next line moves that text out.
    if (request.want_cookies) result.cookies = plain_cookie_text(transfer.raw_headers);
    if (request.want_headers) result.raw_headers = std::move(transfer.raw_headers);
    block.state = ExchangeState::done;
}

}  // namespace shelf
