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
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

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
    constexpr int RATE = 50;
    std::mutex mutex;
    std::vector<Clock::time_point> turns;
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 8; ++k) {
                auto turn = limiter.wait_turn("a.example", RATE, nullptr);
                ASSERT_TRUE(turn);
                std::lock_guard lock(mutex);
                turns.push_back(Clock::now());
            }
        });
    }
    const auto other_start = Clock::now();
    ASSERT_TRUE(limiter.wait_turn("b.example", RATE, nullptr));
    EXPECT_LT(Clock::now() - other_start, 15ms);
    for (auto& thread : threads) thread.join();
    std::sort(turns.begin(), turns.end());
    // 40 turns 20 ms apart: the last comes no sooner than 39 intervals after the first.
    EXPECT_GE(turns.back() - turns.front(), 39 * 20ms - 2ms);
    for (std::size_t k = 0; k + RATE + 1 < turns.size(); ++k)
        EXPECT_GE(turns[k + RATE + 1] - turns[k], 1s);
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
        std::vector<RequestFailure> failures;
        RequestEvents events;
        events.failed = [&](const RequestFailure& f) { failures.push_back(f); };
        const RequestEventRoute route(events);
        HttpRequest request;
        request.url = c.url;
        request.timeout_seconds = 1;
        timed_request(request);
        ASSERT_EQ(failures.size(), 1u) << c.url;
        EXPECT_EQ(failures[0].cause, c.cause) << c.url;
        EXPECT_EQ(failures[0].cause_text, c.words) << c.url;
        EXPECT_EQ(failures[0].host, "127.0.0.1");
        // "访问 ADDRESS 失败：CAUSE"
        EXPECT_EQ(failure_line(failures[0]),
                  "\xB7\xC3\xCE\xCA " + c.url + " \xCA\xA7\xB0\xDC\xA3\xBA" + c.words);
    }
}

}  // namespace
}  // namespace shelf
