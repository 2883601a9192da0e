// The runners: deadlines, cancellation, blank and scheme-less addresses, TLS through the
// routing table. Silent servers accept and never answer.

#include "net/timed_request.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "net/com_http.h"
#include "net/request_events.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace shelf {
namespace {

using namespace std::chrono_literals;
using shelf::testing::LoopbackServer;
using shelf::testing::SilentServer;
using Clock = std::chrono::steady_clock;

// Fixture with an echo server answering under "/echo" and a silent server that accepts connections
// and never replies.
class TimedRequestTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Every echo reply sets the cookie t=1, which the cookie checks in later tests read back.
        server_.any("/echo.*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Set-Cookie", "t=1; path=/");
            res.set_content("echo " + req.method + " " + req.target, "text/plain");
        });
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(silent_.ok());
    }

    // The thread's reusable handles exist after a first attempt (here one refused, so that
    // no connection stays cached): later counts compare like with like.
    void warm_up() {
        // Cached connections are dropped first, so the refused request below leaves the thread's
        // handles created and no socket open.
        release_thread_connections();
        HttpRequest r;
        r.url = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
        // A refused connection yields an empty body.
        ASSERT_EQ(timed_request(r), "");
    }

    static int free_port() {
        // The port of a server that lives only inside this call; 1 when that server does not
        // start.
        LoopbackServer gone;
        return gone.start() ? gone.port() : 1;
    }

    std::string silent_url() const {
        return "http://127.0.0.1:" + std::to_string(silent_.port()) + "/never";
    }

    LoopbackServer server_;
    SilentServer silent_;
};

TEST_F(TimedRequestTest, RunnerABlankAddressAndSchemePrefix) {
    HttpRequest blank;
    blank.url = "  \xA1\xA1 ";  // ASCII and full-width spaces only
    HttpResponse out;
    // The blank address gives an empty body and a failed outcome.
    EXPECT_EQ(timed_request_full(blank, &out), "");
    EXPECT_EQ(out.outcome, HttpOutcome::failed);

    HttpRequest bare;
    bare.url = "127.0.0.1:" + std::to_string(server_.port()) + "/echo/x?y=1";
    bare.method = "delete";  // anything but POST is sent as GET
    bare.want_headers = true;
    EXPECT_EQ(timed_request_full(bare, &out), "echo GET /echo/x?y=1");
    EXPECT_EQ(server_.last_request().header("Referer"), "http://" + bare.url);
    // With want_headers set, raw_headers begins with the status line.
    EXPECT_TRUE(starts_with_text(out.raw_headers, "HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(out.cookies, "");  // not asked for

    bare.want_cookies = true;
    bare.method = "post";
    bare.body = "q=1";
    // The lowercase "post" is sent as POST: the method compares without regard to case.
    EXPECT_EQ(timed_request_full(bare, &out), "echo POST /echo/x?y=1");
    // This runner's cookie text ends each pair with ";".
    EXPECT_EQ(out.cookies, "t=1;");
}

TEST_F(TimedRequestTest, RunnerAAnswersAtTheDeadlineAndLeavesNothingBehind) {
    warm_up();
    // The baselines are taken after warm_up, so they already include the thread's reusable handles
    // and compare like with like.
    const std::size_t descriptors = shelf::testing::count_open_descriptors();
    const std::size_t threads = shelf::testing::count_threads();

    HttpRequest r;
    r.url = silent_url();
    r.timeout_seconds = 1;
    r.want_headers = true;
    HttpResponse out;
    const auto start = Clock::now();
    const Bytes body = timed_request_full(r, &out);
    const auto elapsed = Clock::now() - start;

    // This runner returns the timeout message as the body, where the other runner returns an empty
    // one.
    EXPECT_EQ(body, TIMED_REQUEST_TIMEOUT_MESSAGE);
    EXPECT_EQ(out.outcome, HttpOutcome::timed_out);
    EXPECT_EQ(out.raw_headers, "");
    EXPECT_GE(elapsed, 1000ms);
    // At least the one-second deadline, with up to 1.5 s of slack above it.
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_EQ(silent_.accepted(), 1u);
    EXPECT_TRUE(silent_.wait_closed(1, 5s));  // the abandoned connection is closed
    // After the deadline no client socket to the silent server remains, and the descriptor and
    // thread counts are back to the baselines.
    EXPECT_EQ(shelf::testing::count_client_sockets_to(silent_.port()), 0u);
    EXPECT_EQ(shelf::testing::count_open_descriptors(), descriptors);
    EXPECT_EQ(shelf::testing::count_threads(), threads);
}

TEST_F(TimedRequestTest, RunnerBAnswersEmptyAtTheDeadlineAndLeavesNothingBehind) {
    warm_up();
    const std::size_t descriptors = shelf::testing::count_open_descriptors();
    const std::size_t threads = shelf::testing::count_threads();

    HttpRequest r;
    r.url = silent_url();
    r.timeout_seconds = 1;
    r.want_cookies = true;
    HttpResponse out;
    const auto start = Clock::now();
    EXPECT_EQ(timed_request(r, &out), "");
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(out.outcome, HttpOutcome::timed_out);
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_TRUE(silent_.wait_closed(1, 5s));
    EXPECT_EQ(shelf::testing::count_client_sockets_to(silent_.port()), 0u);
    EXPECT_EQ(shelf::testing::count_open_descriptors(), descriptors);
    EXPECT_EQ(shelf::testing::count_threads(), threads);
}

/// The four request procedures, each as body = run(request, &out).
struct Procedure {
    const char* name;
    std::function<Bytes(const HttpRequest&, HttpResponse*)> run;
};
// The cancel and size-limit tests loop over this table, so every procedure meets the same cases.
const Procedure PROCEDURES[] = {
    {"timed_request", [](const HttpRequest& r, HttpResponse* o) { return timed_request(r, o); }},
    {"timed_request_full",
     [](const HttpRequest& r, HttpResponse* o) { return timed_request_full(r, o); }},
    {"fetch_simple", [](const HttpRequest& r, HttpResponse* o) { return fetch_simple(r, o); }},
    {"fetch_with_system_cookies",
     [](const HttpRequest& r, HttpResponse* o) {
         // fetch_with_system_cookies is given a local copy, not r, so the const request passed in
         // stays as it was.
         HttpRequest copy = r;
         return fetch_with_system_cookies(copy, o);
     }},
};

TEST_F(TimedRequestTest, CancelEndsRequestsInFlightPromptly) {
    // The silent server counts accepted and closed connections over the whole test, so the
    // expected count grows by one per procedure.
    std::size_t expected_connections = 0;
    for (const Procedure& c : PROCEDURES) {
        SCOPED_TRACE(c.name);
        HttpRequest r;
        r.url = silent_url();  // default deadlines: 90 s, 60 s, 15 s per phase
        HttpResponse out;
        // The call blocks until cancelled, so it runs on another thread. r is captured by
        // reference, which makes the cancel below reach the request in flight.
        auto answer = std::async(std::launch::async, [&] { return c.run(r, &out); });
        ++expected_connections;
        // Waiting for the accept ensures the cancel hits a request that is already connected.
        ASSERT_TRUE(silent_.wait_accepted(expected_connections, 10s));
        const auto cancelled_at = Clock::now();
        r.cancel.cancel();
        // The ten-second wait keeps a request that never returns from hanging the whole test.
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        // Under a second, against default deadlines of 15 s or more, shows the cancel ended the
        // request.
        EXPECT_LT(Clock::now() - cancelled_at, 1000ms);
        EXPECT_EQ(answer.get(), "");
        EXPECT_EQ(out.outcome, HttpOutcome::cancelled);
        EXPECT_TRUE(silent_.wait_closed(expected_connections, 5s));
    }

    // A token cancelled before the request sends nothing at all.
    HttpRequest early;
    early.url = server_.base_url() + "/echo";
    early.cancel.cancel();
    EXPECT_EQ(timed_request(early), "");
    // The server saw no request at all.
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(TimedRequestTest, RepliesLongerThanTheirLimitFailLikeABrokenConnection) {
    LoopbackServer big;
    // /sized/N: N bytes with their length announced; /endless: chunks until the client leaves.
    big.get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // A body of exactly N bytes, with its Content-Length set.
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "image/jpeg");
    });
    big.get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/jpeg", [](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'y');
            // Each write sends 64 KiB, and the provider is called again as long as writes succeed.
            // The reply ends only when the client goes away.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    ASSERT_TRUE(big.start());
    const NetworkSettingsLoad load = parse_network_settings(
        "[NET]\r\nmax_body_bytes=65536\r\nmax_picture_bytes= 16384 \r\n");
    // The spaces around 16384 are accepted without a warning.
    ASSERT_TRUE(load.warnings.empty());
    ASSERT_TRUE(install_network_settings(load.settings));

    struct Case {
        std::string path;
        ReplyKind kind;
        std::size_t body;  ///< bytes that arrive; 0: the exchange fails
    };
    // Exactly at the limit passes and one byte over fails. 16385 bytes still pass as a page,
    // because the page limit is 65536. The endless reply is cut by either limit.
    const Case cases[] = {
        {"/sized/65536", ReplyKind::page, 65536},    {"/sized/65537", ReplyKind::page, 0},
        {"/sized/16384", ReplyKind::picture, 16384}, {"/sized/16385", ReplyKind::picture, 0},
        {"/sized/16385", ReplyKind::page, 16385},    {"/endless", ReplyKind::page, 0},
        {"/endless", ReplyKind::picture, 0},
    };
    for (const Procedure& procedure : PROCEDURES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(procedure.name) + " " + c.path +
                         (c.kind == ReplyKind::picture ? " picture" : " page"));
            std::vector<std::pair<Text, std::size_t>> reported;
            RequestEvents events;
            events.cut_off = [&](const Text& url, std::size_t limit) {
                reported.emplace_back(url, limit);
            };
            // The events are moved into the route, which lives for this case only.
            const RequestEventRoute route(std::move(events));
            HttpRequest r;
            r.url = big.base_url() + c.path;
            r.reply_kind = c.kind;
            // Only an endless reply that is not cut would meet this deadline.
            r.timeout_seconds = 2;
            HttpResponse out;
            const Bytes body = procedure.run(r, &out);
            EXPECT_EQ(body.size(), c.body);
            if (c.body > 0) {
                EXPECT_EQ(out.outcome, HttpOutcome::completed);
                EXPECT_TRUE(reported.empty());
                continue;
            }
            EXPECT_EQ(out.outcome, HttpOutcome::failed);
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_NE(reported[0].first.find(c.path), Text::npos) << reported[0].first;
            // The reported limit is the one for the reply's kind: 16384 for a picture, 65536 for a
            // page.
            EXPECT_EQ(reported[0].second, c.kind == ReplyKind::picture ? 16384u : 65536u);
        }
    }
    // This thread's cached connections are dropped before big goes out of scope.
    release_thread_connections();
}

TEST_F(TimedRequestTest, SeveralThreadsAtOnceShareOnlyTheCookieStore) {
    constexpr int THREADS = 5;
    constexpr int REQUESTS = 20;
    std::vector<std::future<int>> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.push_back(std::async(std::launch::async, [this, t] {
            int good = 0;
            for (int i = 0; i < REQUESTS; ++i) {
                HttpRequest r;
                r.url = server_.base_url() + "/echo/" + std::to_string(t) + "/" + std::to_string(i);
                // Odd requests use timed_request and even ones timed_request_full, so both runners
                // run at once on each thread.
                const Bytes body = i % 2 ? timed_request(r) : timed_request_full(r);
                good += body == "echo GET " + r.url.substr(server_.base_url().size());
            }
            return good;
        }));
    }
    for (auto& worker : workers) EXPECT_EQ(worker.get(), REQUESTS);
    // 5 threads × 20 requests = 100 arrivals, none lost or repeated.
    EXPECT_EQ(server_.request_count(), static_cast<std::size_t>(THREADS * REQUESTS));
    // Every thread's replies set t=1 in the one shared store, which gives back a single pair
    // without a trailing ";".
    EXPECT_EQ(system_cookie_store().cookie_header(server_.base_url() + "/"), "t=1");
}

TEST_F(TimedRequestTest, RefusedConnectionIsAFailure) {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(free_port()) + "/x";
    HttpResponse out;
    EXPECT_EQ(timed_request_full(r, &out), "");
    EXPECT_EQ(out.outcome, HttpOutcome::failed);
    // The same request fails the same way through the other runner.
    EXPECT_EQ(timed_request(r, &out), "");
    EXPECT_EQ(out.outcome, HttpOutcome::failed);
}

TEST_F(TimedRequestTest, RunnerBServerCredentialsAndOutputs) {
    LoopbackServer guarded;
    guarded.get("/private", [](const httplib::Request& req, httplib::Response& res) {
        // "user:pass" in base64
        if (req.get_header_value("Authorization") != "Basic dXNlcjpwYXNz") {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"shelf\"");
            return;
        }
        res.set_header("Set-Cookie", "s=7; path=/");
        res.set_content("secret", "text/plain");
    });
    ASSERT_TRUE(guarded.start());
    HttpRequest r;
    r.url = guarded.base_url() + "/private";
    r.server_user = "user";
    // Without these credentials the server answers 401 and never sets its cookie.
    r.server_password = "pass";
    r.want_cookies = true;
    HttpResponse out;
    EXPECT_EQ(timed_request(r, &out), "secret");
    // This runner's cookie text has no trailing ";", unlike the "t=1;" that timed_request_full
    // gave earlier.
    EXPECT_EQ(out.cookies, "s=7");
    // No raw headers come back, because want_headers is not set.
    EXPECT_EQ(out.raw_headers, "");
    EXPECT_EQ(out.status_code, 200);
    release_thread_connections();
}

TEST_F(TimedRequestTest, HttpsThroughTheRoutingTableIsVerified) {
    const auto ca = shelf::testing::make_test_ca(dir_ / "ca");
    ASSERT_TRUE(ca.has_value());
    LoopbackServer tls(*ca);
    tls.get("/item.htm", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("item " + req.get_header_value("Host"), "text/plain");
    });
    ASSERT_TRUE(tls.start());

    NetworkSettings settings;
    // The first entry sends the named host on port 443 to the TLS server. The entry with an empty
    // host sends any name on port 80 to the echo server.
    settings.connect_to = {"item.shop.example:443:127.0.0.1:" + std::to_string(tls.port()),
                           ":80:127.0.0.1:" + std::to_string(server_.port())};
    // Without our CA the certificate is refused: verification is never off.
    ASSERT_TRUE(install_network_settings(settings));
    HttpRequest r;
    r.url = "https://item.shop.example/item.htm?id=1";
    HttpResponse out;
    // The connection is refused before any request: the TLS server logs nothing.
    EXPECT_EQ(timed_request_full(r, &out), "");
    EXPECT_EQ(out.outcome, HttpOutcome::failed);
    EXPECT_EQ(tls.request_count(), 0u);

    settings.ca_file = ca->ca_cert;
    ASSERT_TRUE(install_network_settings(settings));
    // The Host header still carries the name from the address, not the loopback target.
    EXPECT_EQ(timed_request_full(r), "item item.shop.example");

    // Plain http names go to the wildcard entry, keeping their Host line.
    HttpRequest plain;
    plain.url = "http://m.shop.example/echo/detail";
    EXPECT_EQ(timed_request(plain), "echo GET /echo/detail");
    // The wildcard entry keeps the name as the Host header.
    EXPECT_EQ(server_.last_request().header("Host"), "m.shop.example");
    release_thread_connections();
}

}  // namespace
}  // namespace shelf
