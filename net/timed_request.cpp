/*
 * Two fetch helpers with a deadline. timed_request runs exchange_plain and copies from its block
 * only what a finished exchange produced. timed_request_full normalizes the address and the
 * method, runs exchange_full and turns a time-out into a fixed message body. Both return the body
 * by value and also hand the whole response through `out` when it is given.
 */
#include "net/timed_request.h"

#include <chrono>

#include "net/http_exchange.h"

namespace shelf {

// "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"
const std::string_view TIMED_REQUEST_TIMEOUT_MESSAGE =
    "\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8\xA3\xAC\xD6\xB8\xB6\xA8\xCD\xF8\xD5\xBE\xB2\xBB\xC4\xDC"
    "\xB7\xC3\xCE\xCA\xA3\xAC\xBB\xF2\xD5\xDF\xC4\xE3\xB5\xC4\xCD\xF8\xC2\xE7\xB3\xF6\xCF\xD6"
    "\xCE\xCA\xCC\xE2\xA3\xAC\xC4\xE3\xBF\xC9\xD2\xD4\xB0\xD1\xB2\xCE\xCA\xFD\xD6\xD0\xB5\xC4"
    "\xA3\xA2\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8\xA3\xA2\xB5\xC4\xD6\xB5\xC9\xE8\xD6\xC3\xB3\xA4"
    "\xD2\xBB\xD0\xA9\xA1\xA3";

namespace {

// A timeout of 0 or below takes the default: (0, 90) gives 90 s, and (5, 90) gives 5 s.
std::chrono::milliseconds deadline_span(int timeout_seconds, int default_seconds) {
    return std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : default_seconds);
}

}  // namespace

Bytes timed_request(const HttpRequest& request, HttpResponse* out) {
    const auto deadline = std::chrono::steady_clock::now() +
                          deadline_span(request.timeout_seconds, TIMED_REQUEST_DEFAULT_SECONDS);
    ExchangeBlock block;
    block.request = request;
    exchange_plain(block, deadline);
    HttpResponse result;
    // Outcome and retry count are passed on in every state, so a caller can tell a time-out from a
    // failure even when the body is empty.
    result.outcome = block.result.outcome;
    result.retries = block.result.retries;
    if (block.state == ExchangeState::done) {
        result.status_code = block.result.status_code;
        result.body = std::move(block.result.body);
        if (request.want_cookies) result.cookies = std::move(block.result.cookies);
        if (request.want_headers) result.raw_headers = std::move(block.result.raw_headers);
    }
    // The body is copied before `result` is moved into `out`, since the move would leave it empty.
    Bytes body = result.body;
    if (out) *out = std::move(result);
    return body;
}

Bytes timed_request_full(const HttpRequest& request, HttpResponse* out) {
    HttpResponse result;
    if (trim_spaces(request.url).empty()) {
        // `out` still receives a default response, so it never keeps values from an earlier call.
        if (out) *out = result;
        return {};
    }
    HttpRequest exchange = request;
    if (!starts_with_text(exchange.url, "http://") && !starts_with_text(exchange.url, "https://")) {
        exchange.url = "http://" + exchange.url;
    }
    // The method is trimmed and compared in upper case: " post " becomes POST, and any other
    // method, PUT included, becomes GET.
    exchange.method = to_upper_ascii(trim_spaces(request.method)) == "POST" ? "POST" : "GET";

    const auto span = deadline_span(request.timeout_seconds, TIMED_REQUEST_FULL_DEFAULT_SECONDS);
    // An exchange that ends only as the deadline is reached counts as timed out
    // (`exchange_full` tells so).
    HttpResponse response = exchange_full(exchange, std::chrono::steady_clock::now() + span);
    // On a time-out only the outcome and the message are set; status, retries, headers and cookies
    // keep their defaults.
    if (response.outcome == HttpOutcome::timed_out) {
        result.outcome = HttpOutcome::timed_out;
        result.body = Bytes(TIMED_REQUEST_TIMEOUT_MESSAGE);
    } else {
        result.outcome = response.outcome;
        result.status_code = response.status_code;
        result.retries = response.retries;
        result.body = std::move(response.body);
        if (request.want_headers) result.raw_headers = std::move(response.raw_headers);
        if (request.want_cookies) result.cookies = std::move(response.cookies);
    }
    Bytes body = result.body;
    if (out) *out = std::move(result);
    return body;
}

}  // namespace shelf
