// exchange_full and exchange_plain against our own loopback server: what arrives on the wire,
// what comes back, what the cookie store keeps.

#include <gtest/gtest.h>

#include "net/http_exchange.h"
#include "net/http_headers.h"
#include "net/timed_request.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace shelf {
namespace {

using shelf::testing::LoopbackServer;
using shelf::testing::RecordedRequest;

// Every exchange below gets a deadline twenty seconds ahead, which leaves room for the
// multi-megabyte transfer.
Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

// The routes are: /echo paths reflect method and body; /cookies sets a kept cookie, an emptied one
// and a path-less one; /redirect sets a cookie and then redirects to /echo/final.
class ExchangeTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        server_.any("/echo.*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("method=" + req.method + " body=" + req.body, "text/plain");
        });
        server_.get("/cookies", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=1; path=/");
            res.set_header("Set-Cookie", "b=; path=/");
            res.set_header("Set-Cookie", "c=3");
            res.set_content("ok", "text/plain");
        });
        server_.get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "hop=1; path=/");
            res.set_redirect("/echo/final");
        });
        ASSERT_TRUE(server_.start());
    }

    // Builds the absolute URL for a path on the loopback server.
    std::string url(const std::string& path) const { return server_.base_url() + path; }

    LoopbackServer server_;
};

// raw_headers holds the status line and header lines, each ending in CRLF, without the blank line
// that closes the head. A GET without cookies sends the full Accept, the URL as Referer and
// exactly one User-Agent, and no Cookie or Content-Type.
TEST_F(ExchangeTest, FullGetCompletesHeadersAndReturnsRawHeaders) {
    HttpRequest r;
    r.url = url("/echo/a?b=1");
    HttpResponse response = exchange_full(r, soon());
    EXPECT_EQ(response.outcome, HttpOutcome::completed);
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.body, "method=GET body=");
    EXPECT_TRUE(starts_with_text(response.raw_headers, "HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(ends_with_text(response.raw_headers, "\r\n"));
    EXPECT_FALSE(contains_text(response.raw_headers, "\r\n\r\n"));
    EXPECT_TRUE(contains_text(response.raw_headers, "\r\nContent-Type: text/plain\r\n"));

    const RecordedRequest got = server_.last_request();
    EXPECT_EQ(got.target, "/echo/a?b=1");
    EXPECT_EQ(got.header("Accept"), FULL_ACCEPT);
    EXPECT_EQ(got.header("Referer"), r.url);
    EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(got.header("User-Agent"), FULL_USER_AGENT);
    EXPECT_EQ(got.header_count("User-Agent"), 1u);
    EXPECT_FALSE(got.has_header("Cookie"));
    EXPECT_FALSE(got.has_header("Content-Type"));
}

// extra_headers lines adjust the defaults. The bare word RefererNo drops Referer, a User-Agent
// line replaces the default with its value trimmed of surrounding spaces, and other lines pass
// through unchanged.
TEST_F(ExchangeTest, FullHonoursRefererNoAndUserAgentLine) {
    HttpRequest r;
    r.url = url("/echo");
    r.extra_headers = "RefererNo\r\nUser-Agent:  Custom Agent 1.0 \r\nX-Extra: yes\r\n";
    exchange_full(r, soon());
    const RecordedRequest got = server_.last_request();
    EXPECT_FALSE(got.has_header("Referer"));
    EXPECT_EQ(got.header_count("User-Agent"), 1u);
    EXPECT_EQ(got.header("User-Agent"), "Custom Agent 1.0");
    EXPECT_EQ(got.header("X-Extra"), "yes");
    EXPECT_EQ(got.header("Accept"), FULL_ACCEPT);

    // A Referer line replaces the default instead of adding a second one.
    r.extra_headers = "Referer: http://from.example/\r\n";
    exchange_full(r, soon());
    EXPECT_EQ(server_.last_request().header("Referer"), "http://from.example/");
    EXPECT_EQ(server_.last_request().header_count("Referer"), 1u);
}

// The length 13 counts the literal's closing NUL, so the body holds NUL, 0xFF and CRLF and ends in
// a zero byte. It must arrive byte for byte, with Content-Length 13 and no Expect header.
TEST_F(ExchangeTest, FullPostWithAndWithoutBody) {
    HttpRequest r;
    r.url = url("/echo/post");
    r.method = "POST";
    r.body = std::string("x=1&bin=\0\xFF\r\n", 13);
    r.cookies = "sess=9";
    HttpResponse response = exchange_full(r, soon());
    EXPECT_EQ(response.body, "method=POST body=" + r.body);
    RecordedRequest got = server_.last_request();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body, r.body);
    EXPECT_EQ(got.header("Content-Type"), FORM_CONTENT_TYPE);
    EXPECT_EQ(got.header("Content-Length"), "13");
    EXPECT_EQ(got.header("Cookie"), "sess=9");
    EXPECT_FALSE(got.has_header("Expect"));

    // With the body cleared, both Content-Type and the Cookie line are left off, even though
    // r.cookies is still "sess=9".
    r.body.clear();
    response = exchange_full(r, soon());
    EXPECT_EQ(response.body, "method=POST body=");
    got = server_.last_request();
    EXPECT_EQ(got.method, "POST");
    EXPECT_FALSE(got.has_header("Content-Type"));
    EXPECT_FALSE(got.has_header("Cookie"));  // nothing is appended to an empty POST
}

// Without r.cookies, the store supplies the Cookie header. Given cookies replace the stored ones
// rather than merging, and only one Cookie line goes out.
TEST_F(ExchangeTest, FullCookieLineReplacesStoredCookiesOverHttp) {
    system_cookie_store().set_cookie_from_header(url("/"), "stored=s");
    HttpRequest r;
    r.url = url("/echo");
    exchange_full(r, soon());
    EXPECT_EQ(server_.last_request().header("Cookie"), "stored=s");

    r.cookies = "a=1";
    exchange_full(r, soon());
    EXPECT_EQ(server_.last_request().header("Cookie"), "a=1");
    EXPECT_EQ(server_.last_request().header_count("Cookie"), 1u);
}

// response.cookies lists each Set-Cookie pair followed by ';' with no space, including the emptied
// b. The store ends up with only a and c.
TEST_F(ExchangeTest, FullReturnsCookiesAndStoresThem) {
    HttpRequest r;
    r.url = url("/cookies");
    HttpResponse response = exchange_full(r, soon());
    EXPECT_EQ(response.cookies, "a=1;b=;c=3;");
    EXPECT_EQ(system_cookie_store().cookie_header(url("/")), "a=1; c=3");
}

// Redirects are followed by default. The final 200 and its head replace the 302, and the cookie
// set on the hop still reaches the store.
TEST_F(ExchangeTest, FullRedirectOnAndOff) {
    HttpRequest r;
    r.url = url("/redirect");
    HttpResponse followed = exchange_full(r, soon());
    EXPECT_EQ(followed.status_code, 200);
    EXPECT_EQ(followed.body, "method=GET body=");
    EXPECT_EQ(server_.last_request().path, "/echo/final");
    EXPECT_TRUE(starts_with_text(followed.raw_headers, "HTTP/1.1 200"));
    // Cookies set on the way are kept too.
    EXPECT_EQ(system_cookie_store().cookie_header(url("/")), "hop=1");

    // With following off, the 302 and its Location come back untouched, after exactly one request.
    r.follow_redirects = false;
    server_.clear_requests();
    HttpResponse stopped = exchange_full(r, soon());
    EXPECT_EQ(stopped.status_code, 302);
    EXPECT_TRUE(starts_with_text(stopped.raw_headers, "HTTP/1.1 302"));
    EXPECT_TRUE(contains_text(stopped.raw_headers, "Location: /echo/final\r\n"));
    EXPECT_EQ(server_.request_count(), 1u);
}

// The body is 3 MiB plus 7 bytes of a repeating pattern. Forty filler headers of 100 bytes each
// (4000 bytes plus names) push the head past 4096, so neither body nor head may be cut at a buffer
// boundary.
TEST_F(ExchangeTest, LargeBodiesAndHeaderBlocksArriveWhole) {
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    server_.server().Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 40; ++i) {
            res.set_header("X-Filler-" + std::to_string(i), std::string(100, 'f'));
        }
        res.set_header("Set-Cookie", "late=1; path=/");
        res.set_content(big, "application/octet-stream");
    });
    HttpRequest r;
    r.url = url("/big");
    r.want_cookies = true;
    HttpResponse response = exchange_full(r, soon());
    EXPECT_EQ(response.body.size(), big.size());
    EXPECT_TRUE(response.body == big);
    EXPECT_GT(response.raw_headers.size(), 4096u);
    EXPECT_EQ(response.cookies, "late=1;");

    // timed_request returns the same body, but its cookie string has no trailing ';', unlike
    // exchange_full's "late=1;".
    HttpResponse out;
    EXPECT_TRUE(timed_request(r, &out) == big);
    EXPECT_EQ(out.cookies, "late=1");
}

// exchange_plain works on an ExchangeBlock: state reports done or failed, and result holds the
// reply. Headers and cookies are filled only when want_headers and want_cookies ask. Its cookie
// form is '; '-separated and omits the emptied b.
TEST_F(ExchangeTest, PlainGetPostAndCookieForms) {
    ExchangeBlock block;
    block.request.url = url("/cookies");
    block.request.want_cookies = true;
    block.request.want_headers = true;
    exchange_plain(block, soon());
    ASSERT_EQ(block.state, ExchangeState::done);
    EXPECT_EQ(block.result.body, "ok");
    EXPECT_EQ(block.result.cookies, "a=1; c=3");
    EXPECT_TRUE(starts_with_text(block.result.raw_headers, "HTTP/1.1 200 OK\r\n"));
    RecordedRequest got = server_.last_request();
    EXPECT_EQ(got.header("Accept"), PLAIN_ACCEPT);
    EXPECT_EQ(got.header("Referer"), block.request.url);
    EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(got.header("User-Agent"), PLAIN_USER_AGENT);

    // Without asking, neither headers nor cookies come back.
    ExchangeBlock quiet;
    quiet.request.url = url("/cookies");
    exchange_plain(quiet, soon());
    EXPECT_EQ(quiet.state, ExchangeState::done);
    EXPECT_EQ(quiet.result.raw_headers, "");
    EXPECT_EQ(quiet.result.cookies, "");

    ExchangeBlock post;
    post.request.url = url("/echo/p");
    // A lower-case "post" is accepted and goes out as POST, with the form Content-Type and
    // Content-Length 3.
    post.request.method = "post";
    post.request.body = "k=v";
    exchange_plain(post, soon());
    EXPECT_EQ(post.result.body, "method=POST body=k=v");
    got = server_.last_request();
    EXPECT_EQ(got.header("Content-Type"), FORM_CONTENT_TYPE);
    EXPECT_EQ(got.header("Content-Length"), "3");
}

// Five rounds of exchange_full plus exchange_plain leave one client socket to the server.
// release_thread_connections closes it.
TEST_F(ExchangeTest, ConnectionsAreReusedWithinAThread) {
    HttpRequest r;
    r.url = url("/echo");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(exchange_full(r, soon()).status_code, 200);
        ExchangeBlock block;
        block.request = r;
        exchange_plain(block, soon());
        ASSERT_EQ(block.state, ExchangeState::done);
    }
    EXPECT_EQ(shelf::testing::count_client_sockets_to(server_.port()), 1u);
    release_thread_connections();
    EXPECT_EQ(shelf::testing::count_client_sockets_to(server_.port()), 0u);
}

// A PUT and an https address both fail before anything is sent, so the server records no request.
TEST_F(ExchangeTest, PlainRefusesOtherMethodsAndHttpsAddresses) {
    ExchangeBlock put;
    put.request.url = url("/echo");
    put.request.method = "PUT";
    exchange_plain(put, soon());
    EXPECT_EQ(put.state, ExchangeState::failed);
    EXPECT_EQ(server_.request_count(), 0u);

    ExchangeBlock secure;
    secure.request.url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/echo";
    exchange_plain(secure, soon());
    EXPECT_EQ(secure.state, ExchangeState::failed);
    EXPECT_EQ(server_.request_count(), 0u);
}

// In exchange_plain, given cookies normally replace the stored ones. store_cookies switches back
// to merging, with given cookies first, and to keeping the cookies received.
TEST_F(ExchangeTest, PlainCookieFlags) {
    system_cookie_store().set_cookie_from_header(url("/"), "stored=s");
    ExchangeBlock block;
    block.request.url = url("/echo");
    exchange_plain(block, soon());
    EXPECT_EQ(server_.last_request().header("Cookie"), "stored=s");

    block.request.cookies = "mine=1";
    exchange_plain(block, soon());
    EXPECT_EQ(server_.last_request().header("Cookie"), "mine=1");

    // store_cookies keeps the automatic handling: stored cookies join the given ones, and
    // received ones are kept.
    block.request.store_cookies = true;
    exchange_plain(block, soon());
    EXPECT_EQ(server_.last_request().header("Cookie"), "mine=1; stored=s");
    block.request.url = url("/cookies");
    exchange_plain(block, soon());
    EXPECT_EQ(system_cookie_store().cookie_header(url("/")), "stored=s; a=1; c=3");

    // Given cookies and no store_cookies: nothing received is kept.
    system_cookie_store().clear();
    block.request.store_cookies = false;
    exchange_plain(block, soon());
    EXPECT_EQ(system_cookie_store().cookie_header(url("/")), "");
}

}  // namespace
}  // namespace shelf
