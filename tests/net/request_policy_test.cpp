// Pacing, retries and the named causes of failed exchanges, over real sockets on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "net/com_http.h"
#include "net/rate_limiter.h"
#include "net/request_events.h"
#include "net/timed_request.h"
#include "text/gbk_text.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_ca.h"

namespace shelf {
namespace {

using namespace std::chrono_literals;
using shelf::testing::LoopbackServer;
using shelf::testing::SilentServer;
using Clock = std::chrono::steady_clock;

TEST(RequestSettings, NewKeysAreReadAndBadValuesKeepTheDefaults) {
    const NetworkSettings defaults;
    EXPECT_EQ(defaults.max_requests_per_second, 0);
    EXPECT_EQ(defaults.request_jitter_ms, 0);
    EXPECT_EQ(defaults.retries, 0);
    EXPECT_EQ(defaults.retry_backoff_ms, 500);
    EXPECT_TRUE(defaults.proxy.empty());

    const NetworkSettingsLoad good = parse_network_settings(
        "[NET]\r\nmax_requests_per_second=20\r\nrequest_jitter_ms=30\r\nretries=2\r\n"
        "retry_backoff_ms=0\r\nproxy= socks5h://u:secret@127.0.0.1:1080 \r\n"
        "no_proxy=localhost,.example\r\n");
    EXPECT_TRUE(good.warnings.empty());
    EXPECT_EQ(good.settings.max_requests_per_second, 20);
    EXPECT_EQ(good.settings.request_jitter_ms, 30);
    EXPECT_EQ(good.settings.retries, 2);
    EXPECT_EQ(good.settings.retry_backoff_ms, 0);
    EXPECT_EQ(good.settings.proxy, "socks5h://u:secret@127.0.0.1:1080");
    EXPECT_EQ(good.settings.no_proxy, "localhost,.example");

    const NetworkSettingsLoad bad = parse_network_settings(
        "[NET]\r\nmax_requests_per_second=-1\r\nrequest_jitter_ms=x\r\nretries=11\r\n"
        "retry_backoff_ms=60001\r\nproxy=ftp://u:secret@127.0.0.1:21\r\n");
    EXPECT_EQ(bad.warnings.size(), 4u);
    EXPECT_EQ(bad.settings.max_requests_per_second, 0);
    EXPECT_EQ(bad.settings.retries, 0);
    EXPECT_EQ(bad.settings.retry_backoff_ms, 500);
    for (const Text& warning : bad.warnings) EXPECT_EQ(warning.find("secret"), Text::npos);
    // Each names its key and value and says what to write: "1,5" must not read as taken.
    EXPECT_EQ(gbk_to_utf8(bad.warnings[0]),
              "network.ini 的 max_requests_per_second 无效：-1；请写 0 - 1000 的整数（不带逗号），"
              "现使用默认值");
}

// A proxy the user set but wrote wrong must not turn into direct traffic: the settings are
// unusable until the line is fixed or removed.
TEST(RequestSettings, AProxyLineThatDoesNotParseMakesTheSettingsUnusable) {
    struct Case {
        const char* line;
        const char* shown;  ///< empty: the settings stay usable
    };
    const Case cases[] = {
        {"proxy=ftp://u:secret@127.0.0.1:21", "ftp://u:***@127.0.0.1:21"},
        {"proxy=127.0.0.1:notaport", "127.0.0.1:notaport"},
        {"proxy=http://127.0.0.1:8080 socks5h://127.0.0.1:1080",
         "http://127.0.0.1:8080 socks5h://127.0.0.1:1080"},
        {"proxy=   ", ""},
        {"proxy=", ""},
        {"proxy=http://127.0.0.1:8080", ""},
    };
    for (const Case& c : cases) {
        const NetworkSettingsLoad load =
            parse_network_settings("[NET]\r\n" + std::string(c.line) + "\r\n");
        EXPECT_EQ(load.unparsed_proxy, c.shown) << c.line;
        EXPECT_EQ(load.usable(), *c.shown == '\0') << c.line;
        EXPECT_TRUE(load.warnings.empty()) << c.line;
        if (!load.usable()) EXPECT_TRUE(load.settings.proxy.empty()) << c.line;
    }

    const NetworkSettingsLoad bad = parse_network_settings("[NET]\r\nproxy=socks5h://u:secret@h:x\r\n");
    const Text refusal = proxy_refusal(bad, "/home/shop/options/network.ini");
    EXPECT_EQ(refusal.find("secret"), Text::npos);
    for (const char* part : {"/home/shop/options/network.ini", " proxy ", "socks5h://u:***@h:x",
                             "http://", "socks5h://"})
        EXPECT_NE(refusal.find(part), Text::npos) << part;
    EXPECT_TRUE(proxy_refusal(parse_network_settings("[NET]\r\n"), "network.ini").empty());
}

TEST(RequestSettings, ProxyAddressesParseAsTheLibraryReadsThem) {
    struct Case {
        const char* proxy;
        bool parses;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},     {"127.0.0.1:3128", true},
        {"socks5h://proxy.lan:1080", true},  {"socks4a://a.b", true},
        {"https://u:p@a.b:443/", true},      {"http://[::1]:8080", true},
        {"", false},                         {"ftp://a.b:21", false},
        {"http://:8080", false},             {"http://a.b:0", false},
        {"http://a.b:65536", false},         {"http://a b:80", false},
        {"http://a.b:80/path", false},       {"http://@a.b", false},
        {"http://[::1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(proxy_parses(c.proxy), c.parses) << c.proxy;
    EXPECT_EQ(proxy_for_display("http://user:pa:ss@a.b:1"), "http://user:***@a.b:1");
    EXPECT_EQ(proxy_for_display("user:pw@a.b:1"), "user:***@a.b:1");
    EXPECT_EQ(proxy_for_display("socks5h://a.b:1"), "socks5h://a.b:1");
}

TEST(RateLimiter, TurnsOfOneHostAreSpacedAcrossThreadsAndOtherHostsGoAtOnce) {
    RateLimiter limiter;
    constexpr int RATE = 20;
    std::mutex mutex;
    std::vector<SteadyTime> turns;
    std::vector<std::thread> threads;
    // 25 turns: more than a second's worth, so the window over the grants has work to do.
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                auto turn = limiter.wait_turn("a.example", RATE, nullptr);
                ASSERT_TRUE(turn);
                std::lock_guard lock(mutex);
                turns.push_back(*turn);
            }
        });
    }
    const auto other_start = Clock::now();
    ASSERT_TRUE(limiter.wait_turn("b.example", RATE, nullptr));
    EXPECT_LT(Clock::now() - other_start, 15ms);
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(turns.size(), 25u);
    std::sort(turns.begin(), turns.end());
    // Turns 50 ms apart: the first second's last turn comes 19 intervals after the first.
    EXPECT_GE(turns[RATE - 1] - turns.front(), (RATE - 1) * 50ms - 2ms);
    // Spacing alone would put RATE + 1 turns into one second; the window never does.
    for (std::size_t k = 0; k + RATE < turns.size(); ++k)
        EXPECT_GE(turns[k + RATE] - turns[k], 1050ms) << k;
}

TEST(RateLimiter, ACancelWakesAWaitingTurnAtOnce) {
    RateLimiter limiter;
    ASSERT_TRUE(limiter.wait_turn("slow.example", 1, nullptr));  // the next turn is a second away
    CancelToken cancel;
    auto waiting = std::async(std::launch::async, [&] {
        return limiter.wait_turn("slow.example", 1, &cancel).has_value();
    });
    std::this_thread::sleep_for(50ms);
    const auto cancelled_at = Clock::now();
    cancel.cancel();
    EXPECT_FALSE(waiting.get());
    EXPECT_LT(Clock::now() - cancelled_at, 100ms);
}

class RequestPolicyTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // "/flaky/N": the first N requests of a path fail with 503, later ones succeed.
        server_.any("/flaky/.*", [this](const httplib::Request& req, httplib::Response& res) {
            const int failures = std::stoi(req.path.substr(7));
            if (++hits_ <= failures) {
                res.status = 503;
                if (req.has_param("after")) res.set_header("Retry-After", req.get_param_value("after"));
                return;
            }
            res.set_content("fine", "text/plain");
        });
        ASSERT_TRUE(server_.start());
    }

    void use(const NetworkSettings& settings) { ASSERT_TRUE(install_network_settings(settings)); }

    /// The failures one GET of `url` reports to the calling thread's route.
    static std::vector<RequestFailure> failures_of(const std::string& url, int timeout_seconds,
                                                   HttpResponse* full = nullptr,
                                                   std::string* body = nullptr) {
        std::vector<RequestFailure> failures;
        RequestEvents events;
        events.failed = [&](const RequestFailure& f) { failures.push_back(f); };
        const RequestEventRoute route(events);
        HttpRequest request;
        request.url = url;
        request.timeout_seconds = timeout_seconds;
        if (full != nullptr) {
            *body = timed_request_full(request, full);
        } else {
            timed_request(request);
        }
        return failures;
    }

    static NetworkSettings retrying(int retries) {
        NetworkSettings s;
        s.retries = retries;
        s.retry_backoff_ms = 10;
        return s;
    }

    std::string url(const std::string& path) const { return server_.base_url() + path; }

    LoopbackServer server_;
    std::atomic<int> hits_{0};
};

TEST_F(RequestPolicyTest, AFailedGetIsRetriedWithALineEachAndEveryProcedureRetries) {
    use(retrying(2));
    std::vector<std::string> lines;
    RequestEvents events;
    events.retrying = [&](const Text& address, int retry, const Text& cause) {
        lines.push_back(retry_line(retry, address, cause));
    };
    const RequestEventRoute route(events);

    HttpRequest request;
    request.url = url("/flaky/2?key=hidden");
    HttpResponse out;
    EXPECT_EQ(timed_request(request, &out), "fine");
    EXPECT_EQ(out.retries, 2);
    ASSERT_EQ(lines.size(), 2u);
    // " 第1次重试：ADDRESS（服务器回复 503）", the query left out
    EXPECT_EQ(lines[0], " \xB5\xDA" "1\xB4\xCE\xD6\xD8\xCA\xD4\xA3\xBA" + url("/flaky/2") +
                            "\xA3\xA8\xB7\xFE\xCE\xF1\xC6\xF7\xBB\xD8\xB8\xB4 503\xA3\xA9");

    for (auto fetch : {+[](HttpRequest& r) { return timed_request_full(r); },
                       +[](HttpRequest& r) { return fetch_simple(r); },
                       +[](HttpRequest& r) { return fetch_with_system_cookies(r); }}) {
        hits_ = 0;
        HttpRequest again;
        again.url = url("/flaky/1");
        EXPECT_EQ(fetch(again), "fine");
        EXPECT_EQ(hits_.load(), 2);
    }
}

TEST_F(RequestPolicyTest, RetriesStopAtTheSettingAndPostsAreNeverRetried) {
    use(retrying(1));
    HttpRequest get;
    get.url = url("/flaky/3");
    HttpResponse out;
    timed_request(get, &out);
    EXPECT_EQ(out.status_code, 503);
    EXPECT_EQ(hits_.load(), 2);

    hits_ = 0;
    HttpRequest post = get;
    post.method = "POST";
    post.body = "a=1";
    timed_request(post, &out);
    EXPECT_EQ(out.status_code, 503);
    EXPECT_EQ(hits_.load(), 1);

    use(NetworkSettings{});  // no key: one attempt, as always
    hits_ = 0;
    timed_request(get, &out);
    EXPECT_EQ(hits_.load(), 1);
}

TEST_F(RequestPolicyTest, RetryAfterIsWaitedOut) {
    use(retrying(1));
    HttpRequest request;
    request.url = url("/flaky/1?after=1");
    const auto start = Clock::now();
    EXPECT_EQ(timed_request(request), "fine");
    EXPECT_GE(Clock::now() - start, 1s);
}

TEST_F(RequestPolicyTest, AStopEndsTheWaitBeforeARetry) {
    NetworkSettings s = retrying(3);
    s.retry_backoff_ms = 60000;
    use(s);
    HttpRequest request;
    request.url = url("/flaky/5");
    auto stopper = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(100ms);
        request.cancel.cancel();
    });
    const auto start = Clock::now();
    HttpResponse out;
    timed_request(request, &out);
    EXPECT_EQ(out.outcome, HttpOutcome::cancelled);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(hits_.load(), 1);
}

TEST_F(RequestPolicyTest, JitterWaitsARandomPartOfItsSettingBeforeEachRequest) {
    NetworkSettings s;
    s.request_jitter_ms = 80;
    use(s);
    std::vector<Clock::duration> waits;
    for (int k = 0; k < 15; ++k) {
        HttpRequest request;
        request.url = url("/flaky/0");
        const auto start = Clock::now();
        EXPECT_EQ(timed_request(request), "fine");
        waits.push_back(Clock::now() - start);
    }
    const auto [shortest, longest] = std::minmax_element(waits.begin(), waits.end());
    Clock::duration total{};
    for (const auto wait : waits) total += wait;
    // Up to 80 ms each, about 40 on average, never the same wait every time.
    EXPECT_LT(*longest, 80ms + 250ms);
    EXPECT_GE(total, 15 * 20ms);
    EXPECT_GE(*longest - *shortest, 20ms);
}

TEST_F(RequestPolicyTest, PacedRequestsWaitWhileTheirJobIsHeldAndAHaltSendsNothing) {
    NetworkSettings s;
    s.max_requests_per_second = 100;
    use(s);
    std::atomic<bool> halted{false};
    std::atomic<int> holds{0};
    RequestEvents events;
    events.hold = [&] {
        ++holds;
        return !halted.load();
    };
    const RequestEventRoute route(events);
    HttpRequest request;
    request.url = url("/flaky/0");
    EXPECT_EQ(timed_request(request), "fine");
    EXPECT_GE(holds.load(), 1);

    halted = true;
    HttpResponse out;
    EXPECT_EQ(timed_request(request, &out), "");
    EXPECT_EQ(out.outcome, HttpOutcome::cancelled);
    EXPECT_EQ(hits_.load(), 1);
}

TEST_F(RequestPolicyTest, FailuresNameTheAddressAndTheCause) {
    SilentServer silent;
    ASSERT_TRUE(silent.ok());
    LoopbackServer gone;
    ASSERT_TRUE(gone.start());
    const int free_port = gone.port();
    gone.stop();

    struct Case {
        std::string url;
        NetworkSettings settings;
        FailureCause cause;
        std::string words;  // GBK
    };
    NetworkSettings wrong_proxy;
    wrong_proxy.proxy = "http://user:secret@127.0.0.1:" + std::to_string(free_port);
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(free_port) + "/x", {}, FailureCause::refused,
         "\xC1\xAC\xBD\xD3\xB1\xBB\xBE\xDC\xBE\xF8"},
        {"http://127.0.0.1:" + std::to_string(silent.port()) + "/x", {}, FailureCause::timed_out,
         "\xC1\xAC\xBD\xD3\xB3\xAC\xCA\xB1"},
        {url("/flaky/0"), wrong_proxy, FailureCause::proxy_unreachable,
         "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 http://user:***@127.0.0.1:" +
             std::to_string(free_port) + " \xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3"},
    };
    for (const Case& c : cases) {
        use(c.settings);
        const std::vector<RequestFailure> failures = failures_of(c.url, 1);
        ASSERT_EQ(failures.size(), 1u) << c.url;
        EXPECT_EQ(failures[0].cause, c.cause) << c.url;
        EXPECT_EQ(failures[0].cause_text, c.words) << c.url;
        EXPECT_EQ(failures[0].host, "127.0.0.1");
        // "访问 ADDRESS 失败：CAUSE"
        EXPECT_EQ(failure_line(failures[0]),
                  "\xB7\xC3\xCE\xCA " + c.url + " \xCA\xA7\xB0\xDC\xA3\xBA" + c.words);
    }
}

TEST_F(RequestPolicyTest, EveryOtherCauseHasItsOwnNameAndWords) {
    const auto ca = shelf::testing::make_test_ca(dir_ / "ca");
    ASSERT_TRUE(ca.has_value());
    LoopbackServer tls(*ca);
    tls.get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    ASSERT_TRUE(tls.start());
    LoopbackServer odd;
    odd.get("/large", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    // Promises 1000 bytes, sends 3 and closes the connection.
    odd.get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t,
                                                        httplib::DataSink& sink) {
            sink.write("abc", 3);
            return false;
        });
    });
    ASSERT_TRUE(odd.start());
    const std::string odd_port = std::to_string(odd.port());

    struct Case {
        const char* what;
        std::string url;
        NetworkSettings settings;
        FailureCause cause;
        std::string words;  // GBK
    };
    // No `ca_file`: the test authority is not trusted.
    NetworkSettings to_tls;
    to_tls.connect_to = {":443:127.0.0.1:" + std::to_string(tls.port())};
    NetworkSettings to_plain;
    to_plain.connect_to = {":443:127.0.0.1:" + odd_port};
    NetworkSettings unknown_host;
    unknown_host.connect_to = {"nowhere.shop.example:80:nowhere.invalid:80"};
    NetworkSettings small_replies;
    small_replies.max_body_bytes = 1000;
    // A plain web server as the proxy: it answers CONNECT with an error.
    NetworkSettings refusing_proxy;
    refusing_proxy.proxy = "http://127.0.0.1:" + odd_port;
    refusing_proxy.connect_to = {":443:127.0.0.1:" + std::to_string(tls.port())};
    const Case cases[] = {
        {"a certificate of an authority not trusted", "https://shop.example/x", to_tls,
         FailureCause::tls_not_trusted,
         "TLS \xD6\xA4\xCA\xE9\xB2\xBB\xCA\xDC\xD0\xC5\xC8\xCE"},
        {"TLS spoken to a plain server", "https://shop.example/x", to_plain,
         FailureCause::tls_failed, "TLS \xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC"},
        {"a proxy that will not tunnel", "https://shop.example/x", refusing_proxy,
         FailureCause::proxy_refused,
         "\xB4\xFA\xC0\xED\xB7\xFE\xCE\xF1\xC6\xF7 http://127.0.0.1:" + odd_port +
             " \xBE\xDC\xBE\xF8\xC1\xCB\xC7\xEB\xC7\xF3"},
        {"a body past its limit", "http://127.0.0.1:" + odd_port + "/large", small_replies,
         FailureCause::reply_too_large, "\xBB\xD8\xB8\xB4\xB9\xFD\xB4\xF3"},
        {"a reply cut off midway", "http://127.0.0.1:" + odd_port + "/cut", {},
         FailureCause::broken, "\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF"},
        {"a host name that does not resolve", "http://nowhere.shop.example/x", unknown_host,
         FailureCause::name_not_found, "\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xF7\xBB\xFA\xC3\xFB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.settings);
        HttpResponse out;
        std::string body;
        const std::vector<RequestFailure> failures = failures_of(c.url, 5, &out, &body);
        release_thread_connections();
        EXPECT_EQ(failures.size(), 1u) << "outcome " << static_cast<int>(out.outcome)
                                       << ", status " << out.status_code << ": " << body;
        if (failures.empty()) continue;
        EXPECT_EQ(failures[0].cause, c.cause);
        EXPECT_EQ(failures[0].cause_text, c.words);
    }
    EXPECT_EQ(tls.request_count(), 0u);
}

}  // namespace
}  // namespace shelf
