/*
 * The client side of the maker service: it builds queries from the protocol functions, sends them
 * as GET requests, and checks the replies. Every failed or non-200 request yields an empty body.
 * Callers treat that the same as a bad reply: the pool decoder reports failure and the archive
 * fetch returns empty.
 */
#include "maker/maker_service.h"

#include "net/http_types.h"
#include "net/timed_request.h"

namespace shelf {

namespace {

// A whitespace-only entry becomes empty, which then fails is_hex_text and is counted as skipped.
std::string_view strip_blanks(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\r\n";
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

bool looks_like_zip(std::string_view bytes) {
    // A local file header, or the end record of an archive without members.
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
           bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

}  // namespace

CredentialPoolResult decode_credential_pool(std::string_view reply, const ServiceDate& date,
                                            std::string_view client_identifier) {
    CredentialPoolResult result;
    for (const Text& entry : split_text(reply, POOL_ENTRY_SEPARATOR)) {
        if (auto credential = decode_credential_entry(strip_blanks(entry), date, client_identifier))
            result.pool.push_back(std::move(*credential));
        else
            ++result.skipped;
    }
    // The pool is all or nothing: below the minimum, even the valid entries are dropped. The
    // skipped count is kept.
    if (result.pool.size() < MIN_POOL_ENTRIES) {
        result.pool.clear();
        result.error = Text(POOL_LOAD_FAILED);
    }
    return result;
}

Text maker_service_base_of(const NetworkSettings& settings) {
    std::string_view base = settings.maker_service_base;
    while (base.ends_with('/')) base.remove_suffix(1);
    return Text(base) + Text(MAKER_API_PATH);
}

MakerService::MakerService(Text service_base, Text client_id, const Clock& clock)
    : service_base_(std::move(service_base)), client_id_(std::move(client_id)), clock_(&clock) {}

Bytes MakerService::get(const Text& query, const CancelToken& cancel) const {
    HttpRequest request;
    request.url = service_base_ + query;
    request.cancel = cancel;
    HttpResponse response;
    // The plain runner speaks HTTP only; a service behind a TLS front ("https://" base, port
    // 443, routed by connect_to) is asked through the full runner with the same deadline.
    const bool https = service_base_.starts_with("https://");
    if (https) request.timeout_seconds = TIMED_REQUEST_DEFAULT_SECONDS;
    Bytes body = https ? timed_request_full(request, &response) : timed_request(request, &response);
    // A transport failure, a non-200 status or a completed empty reply all return empty Bytes, so
    // callers cannot tell them apart.
    if (response.outcome != HttpOutcome::completed || response.status_code != 200) return {};
    return body;
}

CredentialPoolResult MakerService::fetch_credential_pool() const {
    // One date for the request and the decoding of its reply, even across midnight.
    const ServiceDate date = service_date_of(clock_->now_local());
    const Bytes reply = get(credential_pool_query(client_id_, date), CancelToken());
    return decode_credential_pool(reply, date, client_id_);
}

Bytes MakerService::fetch_category_archive(std::string_view category_id,
                                           const CancelToken& cancel) const {
    // A non-numeric category is refused before any request is sent.
    if (!is_decimal_id(category_id)) return {};
    const ServiceDate date = service_date_of(clock_->now_local());
    Bytes reply = get(category_archive_query(category_id, date), cancel);
    // Any body that does not start like a zip archive, such as an error page, is returned as
    // empty.
    if (!looks_like_zip(reply)) return {};
    return reply;
}

void MakerService::report_missing_category(std::string_view item_id, std::string_view category_id,
                                           const CancelToken& cancel) const {
    if (!is_decimal_id(item_id) || !is_decimal_id(category_id)) return;
    get(missing_category_query(item_id, category_id), cancel);
}

CredentialPoolResult fetch_credential_pool() {
    // The service base comes from the current network settings; the other constructor arguments
    // take their defaults.
    return MakerService(maker_service_base_of(*network_settings())).fetch_credential_pool();
}

}  // namespace shelf
