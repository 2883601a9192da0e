#include "net/detail/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>
#include <random>
#include <tuple>

#include "net/failing_hosts.h"
#include "net/rate_limiter.h"
#include "text/platform.h"

namespace shelf::net_detail {

namespace {

// One multi handle and one easy handle per thread, reused by every transfer of that thread
// so that keep-alive connections are reused; released by release_thread_connections() or when
// the thread ends. Kept by pointer and cleaned up through the platform layer, not in a
// thread_local object: with mingw its destructor could run after the thread's storage is gone
// and clean up garbage.
struct ThreadCurl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool ready() {
        if (multi && easy) return true;
        ensure_curl_ready();
        if (!multi) multi = curl_multi_init();
        if (!easy) easy = curl_easy_init();
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 8L);
        return multi && easy;
    }
    void release() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

ThreadCurl*& thread_curl_slot() {
    thread_local ThreadCurl* handles = nullptr;
    return handles;
}

}  // namespace

static ThreadCurl& thread_curl() {
    ThreadCurl*& handles = thread_curl_slot();
    if (handles == nullptr) {
        handles = new ThreadCurl;
        platform::at_thread_exit(
            [](void* ended) {
                auto* curl = static_cast<ThreadCurl*>(ended);
                curl->release();
                delete curl;
            },
            handles);
    }
    return *handles;
}

namespace {

struct Collector {
    CURL* easy = nullptr;
    std::size_t body_limit = 0;
    bool over_limit = false;
    Bytes body;
    std::string raw_headers;
    std::vector<std::pair<std::string, std::string>> set_cookies;
};

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool has_header(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return starts_with_ci(line, name) && line.size() > name.size() && line[name.size()] == ':';
    });
}

std::string_view trim_view(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    // Past the limit the transfer stops at once: nothing more is read or kept.
    if (size * count > collector->body_limit - collector->body.size()) {
        collector->over_limit = true;
        return 0;
    }
    collector->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* collector = static_cast<Collector*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each response (redirect hops, interim 100) starts a new block; the last one stays.
    if (line.substr(0, 5) == "HTTP/") collector->raw_headers.clear();
    if (line.empty()) return size * count;
    collector->raw_headers.append(line);
    collector->raw_headers += "\r\n";
    if (starts_with_ci(line, "set-cookie:")) {
        char* url = nullptr;
        curl_easy_getinfo(collector->easy, CURLINFO_EFFECTIVE_URL, &url);
        collector->set_cookies.emplace_back(url ? url : "", trim_view(line.substr(11)));
    }
    return size * count;
}

struct SlistGuard {
    curl_slist* list = nullptr;
    ~SlistGuard() { curl_slist_free_all(list); }
    bool append(const std::string& item) {
        curl_slist* next = curl_slist_append(list, item.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

}  // namespace

void ensure_curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string encode_for_wire(std::string_view url) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {

// What one attempt left besides its result: enough to name the cause of a failure.
struct AttemptNotes {
    CURLcode code = CURLE_OK;
    long connect_code = 0;  ///< the proxy's answer to CONNECT
    bool over_limit = false;
    std::size_t body_limit = 0;
    bool through_proxy = false;
    std::string proxy;  ///< as configured (may hold a password)
};

/// Lower-cased host of an address ("http://[::1]:8/x" -> "[::1]").
std::string host_of_url(std::string_view url) {
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        rest = rest.substr(0, rest.find(']') + 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    std::string host(rest);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// The same matching as the library's no-proxy list: "*", or a name that is the host or one of
// its parent domains (a leading dot allowed).
bool bypasses_proxy(std::string_view url, std::string_view no_proxy) {
    if (no_proxy.empty()) return false;
    const std::string host = host_of_url(url);
    std::size_t start = 0;
    while (start <= no_proxy.size()) {
        const auto comma = std::min(no_proxy.find(',', start), no_proxy.size());
        std::string entry(trim_view(no_proxy.substr(start, comma - start)));
        start = comma + 1;
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.empty()) continue;
        if (host == entry) return true;
        if (host.size() > entry.size() && host.ends_with(entry) &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string shown_address(const TransferSpec& plan) {
    const std::string& url = plan.shown_url.empty() ? plan.url : plan.shown_url;
    return url.substr(0, url.find_first_of("?#"));
}

std::int64_t random_below(std::int64_t bound) {
    if (bound <= 0) return 0;
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(engine);
}

// Waits for the host's next turn and the jitter. A job paused meanwhile gives its turn up and
// takes a new one when it goes on, so a resumed job cannot burst. False when the request is
// cancelled or its job halted first.
bool take_turn(const std::string& host, const NetworkSettings& settings,
               const CancelToken* cancel, const RequestEvents* events) {
    using namespace std::chrono;
    for (;;) {
        if (events && events->hold && !events->hold()) return false;
        const auto turn =
            request_rate_limiter().wait_turn(host, settings.max_requests_per_second, cancel);
        if (!turn) return false;
        const auto jitter = milliseconds(random_below(settings.request_jitter_ms + 1));
        if (jitter.count() > 0 && !sleep_until_cancelled(steady_clock::now() + jitter, cancel))
            return false;
        const auto before_hold = steady_clock::now();
        if (events && events->hold && !events->hold()) return false;
        if (steady_clock::now() - before_hold < milliseconds(20)) return true;
    }
}

// "代理服务器 " PROXY WHAT
Text proxy_cause(const std::string& proxy, std::string_view what) {
    return "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 " + proxy_for_display(proxy) + Text(what);
}

std::pair<FailureCause, Text> cause_of(const TransferResult& result, const AttemptNotes& notes) {
    if (result.outcome == HttpOutcome::timed_out)
        return {FailureCause::timed_out, "\xC1\xAC\xBD\xD3\xB3\xAC\xCA\xB1"};  // 连接超时
    if (notes.over_limit)
        return {FailureCause::reply_too_large, "\xBB\xD8\xB8\xB4\xB9\xFD\xB4\xF3"};  // 回复过大
    constexpr std::string_view UNREACHABLE = " \xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3";  // " 无法连接"
    constexpr std::string_view REFUSED =
        " \xBE\xDC\xBE\xF8\xC1\xCB\xC7\xEB\xC7\xF3";  // " 拒绝了请求"
    switch (notes.code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {FailureCause::proxy_unreachable, proxy_cause(notes.proxy, UNREACHABLE)};
        case CURLE_COULDNT_CONNECT:
            // Through a proxy the connection the library makes is the one to the proxy.
            if (notes.through_proxy)
                return {FailureCause::proxy_unreachable, proxy_cause(notes.proxy, UNREACHABLE)};
            return {FailureCause::refused, "\xC1\xAC\xBD\xD3\xB1\xBB\xBE\xDC\xBE\xF8"};  // 连接被拒绝
        case CURLE_PROXY:
            return {FailureCause::proxy_refused, proxy_cause(notes.proxy, REFUSED)};
        case CURLE_COULDNT_RESOLVE_HOST:
            // 找不到主机名
            return {FailureCause::name_not_found, "\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xF7\xBB\xFA\xC3\xFB"};
        case CURLE_OPERATION_TIMEDOUT:
            return {FailureCause::timed_out, "\xC1\xAC\xBD\xD3\xB3\xAC\xCA\xB1"};  // 连接超时
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            // TLS 证书不受信任
            return {FailureCause::tls_not_trusted, "TLS \xD6\xA4\xCA\xE9\xB2\xBB\xCA\xDC\xD0\xC5\xC8\xCE"};
        case CURLE_SSL_CONNECT_ERROR:
            return {FailureCause::tls_failed, "TLS \xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC"};  // TLS 连接失败
        default:
            break;
    }
    if (notes.through_proxy && notes.connect_code >= 300)
        return {FailureCause::proxy_refused, proxy_cause(notes.proxy, REFUSED)};
    switch (notes.code) {
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return {FailureCause::broken, "\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF"};  // 连接中断
        default:
            break;
    }
    // "网络错误：" and the library's own words
    return {FailureCause::other, "\xCD\xF8\xC2\xE7\xB4\xED\xCE\xF3\xA3\xBA" +
                                     std::string(curl_easy_strerror(notes.code))};
}

// Why the attempt should be made again, or nothing when it stands: a cancel, a reply that is
// not 5xx or 429, and failures another try cannot mend (an untrusted certificate, a reply too
// large, a proxy that refuses).
std::optional<Text> retry_reason(const TransferResult& result, const AttemptNotes& notes) {
    if (result.outcome == HttpOutcome::cancelled) return std::nullopt;
    if (result.outcome == HttpOutcome::completed) {
        if (result.status_code != 429 && result.status_code < 500) return std::nullopt;
        // "服务器回复 " STATUS
        return "\xB7\xFE\xCE\xF1\xC6\xF7\xBB\xD8\xB8\xB4 " + std::to_string(result.status_code);
    }
    auto [cause, text] = cause_of(result, notes);
    switch (cause) {
        case FailureCause::tls_not_trusted:
        case FailureCause::tls_failed:
        case FailureCause::reply_too_large:
        case FailureCause::proxy_refused:
            return std::nullopt;
        default:
            return text;
    }
}

// The seconds a 429 or 503 reply asks for (a number or a date), capped; nothing when absent.
std::optional<std::chrono::milliseconds> retry_after(const TransferResult& result) {
    if (result.status_code != 429 && result.status_code != 503) return std::nullopt;
    std::string_view headers = result.raw_headers;
    while (!headers.empty()) {
        const auto end = std::min(headers.find("\r\n"), headers.size());
        const std::string_view line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + 2, headers.size()));
        if (!starts_with_ci(line, "retry-after:")) continue;
        const std::string value(trim_view(line.substr(12)));
        long long seconds = -1;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc() || p != value.data() + value.size()) {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when < 0) return std::nullopt;
            seconds = std::max<long long>(0, when - std::time(nullptr));
        }
        seconds = std::clamp<long long>(seconds, 0, MAX_WAIT_MS / 1000);
        return std::chrono::seconds(seconds);
    }
    return std::nullopt;
}

std::chrono::milliseconds retry_wait(const TransferResult& result, int backoff_ms, int attempt) {
    if (auto asked = retry_after(result)) return *asked;
    const std::int64_t base =
        std::min<std::int64_t>(static_cast<std::int64_t>(backoff_ms) << std::min(attempt, 20),
                               MAX_WAIT_MS);
    // Up to half again at random, so that workers that failed together do not return together.
    return std::chrono::milliseconds(std::min<std::int64_t>(base + random_below(base / 2 + 1),
                                                            MAX_WAIT_MS));
}

void report_failure(const TransferSpec& plan, const TransferResult& result,
                    const AttemptNotes& notes, const RequestEvents* events) {
    if (!events || !events->failed) return;
    if (result.outcome != HttpOutcome::failed && result.outcome != HttpOutcome::timed_out) return;
    // An address that is no address reached no network: the caller's own verdict says so.
    if (notes.code == CURLE_URL_MALFORMAT || notes.code == CURLE_UNSUPPORTED_PROTOCOL) return;
    RequestFailure failure;
    failure.address = shown_address(plan);
    failure.host = host_of_url(plan.shown_url.empty() ? plan.url : plan.shown_url);
    std::tie(failure.cause, failure.cause_text) = cause_of(result, notes);
    events->failed(failure);
}

TransferResult perform_attempt(const TransferSpec& plan, const InstalledNetwork& network,
                               AttemptNotes& notes) {
    TransferResult result;
    ThreadCurl& handles = thread_curl();
    if (!handles.ready()) {
        result.error = "no transfer handle";
        return result;
    }
    if (plan.cancel && plan.cancel->cancelled()) {
        result.outcome = HttpOutcome::cancelled;
        return result;
    }
    CURL* easy = handles.easy;
    CURLM* multi = handles.multi;

    curl_easy_reset(easy);
    Collector collector;
    collector.easy = easy;
    collector.body_limit = plan.reply_kind == ReplyKind::picture
                               ? network.settings->max_picture_bytes
                               : network.settings->max_body_bytes;
    const std::string url = encode_for_wire(plan.url);
    const bool is_https = starts_with_ci(url, "https://");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collector);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, plan.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    if (plan.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        const Bytes* body = plan.post_body;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "");
    } else if (plan.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (plan.method != "GET" && !plan.method.empty()) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    SlistGuard headers;
    for (const std::string& line : plan.header_lines) headers.append(line);
    // The library's own defaults would add lines the caller did not ask for.
    if (!has_header(plan.header_lines, "Accept")) headers.append("Accept:");
    if (plan.method == "POST" && !has_header(plan.header_lines, "Content-Type")) {
        headers.append("Content-Type:");
    }
    headers.append("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (!plan.user_agent.empty() && !has_header(plan.header_lines, "User-Agent")) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, plan.user_agent.c_str());
    }

    // A proxy named by the request wins; otherwise network.ini's. An empty proxy also keeps
    // proxy variables of the environment out.
    const bool use_proxy = !plan.proxy.empty() && (!is_https || plan.proxy_for_https);
    const NetworkSettings& settings = *network.settings;
    std::string proxy;
    if (use_proxy) {
        proxy = "http://" + plan.proxy;
    } else if (plan.proxy.empty() && !settings.proxy.empty()) {
        proxy = settings.proxy;
        notes.through_proxy = !bypasses_proxy(url, settings.no_proxy);
    }
    notes.proxy = proxy;
    if (use_proxy) notes.through_proxy = true;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, use_proxy ? "" : settings.no_proxy.c_str());
    if (use_proxy && !plan.proxy_user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, plan.proxy_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, plan.proxy_password.c_str());
    }
    if (!plan.server_user.empty() || !plan.server_password.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, plan.server_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, plan.server_password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH,
                         static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    SlistGuard routes;
    for (const Text& entry : settings.connect_to) routes.append(entry);
    if (routes.list) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, routes.list);
    if (!network.ca_bundle.empty()) {
        curl_blob blob{const_cast<char*>(network.ca_bundle.data()), network.ca_bundle.size(),
                       CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        // An https:// proxy is checked against the same CAs. Set only then: the library
        // otherwise keeps a second parsed copy of the bundle per connection.
        if (starts_with_ci(proxy, "https://"))
            curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
    if (plan.connect_timeout_ms > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, plan.connect_timeout_ms);
    }
    if (plan.idle_timeout_seconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, plan.idle_timeout_seconds);
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        result.error = "cannot start the transfer";
        return result;
    }
    CancelToken::Registration wake;
    if (plan.cancel) wake = plan.cancel->on_cancel([multi] { curl_multi_wakeup(multi); });

    bool finished = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                code = message->data.result;
            }
        }
        if (finished) break;
        if (plan.cancel && plan.cancel->cancelled()) {
            result.outcome = HttpOutcome::cancelled;
            break;
        }
        int wait_ms = 1000;
        if (plan.deadline) {
            const auto left = *plan.deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                result.outcome = HttpOutcome::timed_out;
                break;
            }
            const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            wait_ms = static_cast<int>(std::min<long long>(left_ms, wait_ms));
        }
        curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
    wake = CancelToken::Registration();
    // Removing an unfinished transfer closes its connection; a finished one stays cached.
    curl_multi_remove_handle(multi, easy);
    if (finished && plan.late_reply_times_out && plan.deadline &&
        std::chrono::steady_clock::now() >= *plan.deadline) {
        result.outcome = HttpOutcome::timed_out;
        return result;
    }
    notes.code = code;
    notes.over_limit = collector.over_limit;
    notes.body_limit = collector.body_limit;
    if (finished && code != CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &notes.connect_code);
    }

    if (finished && code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        result.outcome = HttpOutcome::completed;
        result.status_code = static_cast<int>(status);
        result.effective_url = effective ? effective : "";
        result.body = std::move(collector.body);
        result.raw_headers = std::move(collector.raw_headers);
        result.set_cookies = std::move(collector.set_cookies);
    } else if (finished) {
        result.outcome = HttpOutcome::failed;
        result.error = curl_easy_strerror(code);
        if (collector.over_limit) {
            result.error = "reply larger than " + std::to_string(collector.body_limit) + " bytes";
            const RequestEvents* events = request_events();
            if (events != nullptr && events->cut_off)
                events->cut_off(plan.shown_url.empty() ? plan.url : plan.shown_url,
                                collector.body_limit);
        }
    }
    return result;
}

// Whether an attempt counts against its host in the job's retry budget: it got no reply, or a
// 5xx/429 one. A cancel says nothing about the host; a reply cut at its size limit is about
// that reply, not the host.
std::optional<bool> host_failed(const TransferResult& result, const AttemptNotes& notes) {
    switch (result.outcome) {
        case HttpOutcome::cancelled:
            return std::nullopt;
        case HttpOutcome::completed:
            return result.status_code == 429 || result.status_code >= 500;
        case HttpOutcome::failed:
        case HttpOutcome::timed_out:
            if (notes.over_limit) return std::nullopt;
            if (notes.code == CURLE_URL_MALFORMAT || notes.code == CURLE_UNSUPPORTED_PROTOCOL)
                return std::nullopt;
            return true;
    }
    return std::nullopt;
}

// A Retry-After holds the whole host, so that the other workers wait too instead of
// hammering a server that asked for a pause.
void hold_host_if_asked(const std::string& host, const TransferResult& result) {
    if (const auto asked = retry_after(result); asked && asked->count() > 0)
        request_rate_limiter().hold_until(host, std::chrono::steady_clock::now() + *asked);
}

// Feeds the job's budget; true when the host is given up now or was already.
bool spend_budget(const std::string& host, const TransferResult& result,
                  const AttemptNotes& notes, const RequestEvents* events) {
    if (!events || !events->failing_hosts) return false;
    FailingHosts& budget = *events->failing_hosts;
    if (const auto failed = host_failed(result, notes)) {
        if (budget.record(host, *failed) && events->given_up)
            events->given_up(Text(host), budget.limit());
    }
    return budget.given_up(host);
}

TransferResult given_up_result() {
    TransferResult result;
    result.outcome = HttpOutcome::failed;
    result.error = "host given up after repeated failures";
    return result;
}

TransferResult cancelled_result(int retries) {
    TransferResult result;
    result.outcome = HttpOutcome::cancelled;
    result.retries = retries;
    return result;
}

}  // namespace

TransferResult perform_transfer(const TransferSpec& plan) {
    const std::shared_ptr<const InstalledNetwork> network = installed_network();
    const NetworkSettings& settings = *network->settings;
    const RequestEvents* events = request_events();
    const bool paced = settings.max_requests_per_second > 0 || settings.request_jitter_ms > 0;
    const bool idempotent = plan.method.empty() || plan.method == "GET" || plan.method == "HEAD";
    const int retries = idempotent ? settings.retries : 0;
    const std::string host = host_of_url(plan.url);
    // The budget is what retries may spend: without retries every failure costs one request,
    // as it always has.
    const bool budgeted = settings.retries > 0 && events && events->failing_hosts &&
                          events->failing_hosts->limit() > 0;
    if (!paced && retries == 0 && !budgeted) {
        // As without these settings: one attempt, nothing in between but a host's Retry-After.
        if (!request_rate_limiter().wait_released(host, plan.cancel)) return cancelled_result(0);
        AttemptNotes notes;
        TransferResult result = perform_attempt(plan, *network, notes);
        hold_host_if_asked(host, result);
        report_failure(plan, result, notes, events);
        return result;
    }

    const std::string address = shown_address(plan);
    // Each attempt gets the time the whole exchange had when it began.
    std::optional<std::chrono::steady_clock::duration> span;
    if (plan.deadline) span = *plan.deadline - std::chrono::steady_clock::now();

    TransferResult result;
    const auto given_up_by_now = [&](int attempt) {
        if (!budgeted || !events->failing_hosts->given_up(host)) return false;
        result = given_up_result();
        result.retries = attempt;
        return true;
    };
    for (int attempt = 0;; ++attempt) {
        if (given_up_by_now(attempt)) return result;
        const bool held = request_rate_limiter().held(host);
        if ((paced || held) && !take_turn(host, settings, plan.cancel, events))
            return cancelled_result(attempt);
        // Another worker may have given the host up while this one waited for its turn.
        if (given_up_by_now(attempt)) return result;
        TransferSpec this_try = plan;
        if (span && (paced || held || attempt > 0))
            this_try.deadline = std::chrono::steady_clock::now() + *span;
        AttemptNotes notes;
        result = perform_attempt(this_try, *network, notes);
        result.retries = attempt;
        hold_host_if_asked(host, result);
        const bool given_up = spend_budget(host, result, notes, events);
        const std::optional<Text> reason = retry_reason(result, notes);
        if (!reason || attempt >= retries || given_up) {
            report_failure(plan, result, notes, events);
            return result;
        }
        if (events && events->retrying) events->retrying(Text(address), attempt + 1, *reason);
        const auto until =
            std::chrono::steady_clock::now() + retry_wait(result, settings.retry_backoff_ms, attempt);
        const bool waited =
            budgeted ? events->failing_hosts->sleep_unless_given_up(host, until, plan.cancel)
                     : sleep_until_cancelled(until, plan.cancel);
        if (!waited || (events && events->hold && !events->hold()))
            return cancelled_result(attempt + 1);
    }
}

}  // namespace shelf::net_detail

namespace shelf {
void release_thread_connections() {
    // The object itself stays for the thread's end, which deletes it.
    if (net_detail::ThreadCurl* handles = net_detail::thread_curl_slot()) handles->release();
}
}  // namespace shelf
