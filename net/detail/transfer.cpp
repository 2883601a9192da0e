#include "net/detail/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace shelf::net_detail {

namespace {

// One multi handle and one easy handle per thread, reused by every transfer of that thread
// so that keep-alive connections are reused; both are released when the thread ends.
struct ThreadCurl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ThreadCurl() = default;
    ~ThreadCurl() { release(); }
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
    ThreadCurl(const ThreadCurl&) = delete;
    ThreadCurl& operator=(const ThreadCurl&) = delete;
};

}  // namespace

static ThreadCurl& thread_curl() {
    thread_local ThreadCurl handles;
    return handles;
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

TransferResult perform_transfer(const TransferSpec& plan) {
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
    const std::shared_ptr<const InstalledNetwork> network = installed_network();

    curl_easy_reset(easy);
    Collector collector;
    collector.easy = easy;
    collector.body_limit = plan.reply_kind == ReplyKind::picture
                               ? network->settings->max_picture_bytes
                               : network->settings->max_body_bytes;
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

    // An empty proxy also keeps proxy variables of the environment out.
    const bool use_proxy = !plan.proxy.empty() && (!is_https || plan.proxy_for_https);
    const std::string proxy = use_proxy ? "http://" + plan.proxy : std::string();
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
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
    for (const Text& entry : network->settings->connect_to) routes.append(entry);
    if (routes.list) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, routes.list);
    if (!network->ca_bundle.empty()) {
        curl_blob blob{const_cast<char*>(network->ca_bundle.data()), network->ca_bundle.size(),
                       CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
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
            report_oversized_reply(plan.shown_url.empty() ? plan.url : plan.shown_url,
                                   collector.body_limit);
        }
    }
    return result;
}

}  // namespace shelf::net_detail

namespace shelf {
void release_thread_connections() { net_detail::thread_curl().release(); }
}  // namespace shelf
