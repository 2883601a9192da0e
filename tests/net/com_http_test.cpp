// fetch_simple and fetch_with_system_cookies over loopback, with the marketplace's made-up
// names routed to our server.

#include "net/com_http.h"

#include <gtest/gtest.h>

#include <ctime>

#include "net/http_headers.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace shelf {
namespace {

using shelf::testing::LoopbackServer;
using shelf::testing::RecordedRequest;

class ComHttpTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Every reply sets one cookie and empties another. It also names a redirect Location and
        // echoes the method and body, so a test can see what was sent.
        server_.any("/list.*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Set-Cookie", "fresh=2; path=/");
            res.set_header("Set-Cookie", "own=; path=/");
            res.set_header("Location", "http://shop1.shop.example/next");
            res.set_content("page " + req.method + " " + req.body, "text/html");
        });
        ASSERT_TRUE(server_.start());
        NetworkSettings settings;
        settings.connect_to = {":80:127.0.0.1:" + std::to_string(server_.port())};
        ASSERT_TRUE(install_network_settings(settings));
    }

    LoopbackServer server_;
};

// fetch_simple sends plain headers and uses the URL as Referer when none is given. With
// want_cookies, new cookies are appended to what out.cookies already held, and the emptied "own"
// is left out.
TEST_F(ComHttpTest, FetchSimpleHeadersAndCookieExtension) {
    HttpRequest r;
    r.url = "http://img.shop.example/list/pic.jpg";
    r.cookies = "c=1";
    r.want_cookies = true;
    HttpResponse out;
    out.cookies = "pre=0";
    EXPECT_EQ(fetch_simple(r, &out), "page GET ");
    EXPECT_EQ(out.cookies, "pre=0; fresh=2");
    const RecordedRequest got = server_.last_request();
    EXPECT_EQ(got.header("Referer"), r.url);
    EXPECT_EQ(got.header("Accept"), PLAIN_ACCEPT);
    EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(got.header("Content-Type"), FORM_CONTENT_TYPE);
    EXPECT_EQ(got.header("Cookie"), "c=1");

    // An explicit referer replaces the URL. Empty cookies send no Cookie header at all.
    r.referer = "http://shop.example/desc";
    r.cookies.clear();
    r.method = "POST";
    r.body = "a=b";
    EXPECT_EQ(fetch_simple(r), "page POST a=b");
    EXPECT_EQ(server_.last_request().header("Referer"), "http://shop.example/desc");
    EXPECT_FALSE(server_.last_request().has_header("Cookie"));
}

// fetch_with_system_cookies puts the store's cookies first, then the request's own. After the
// reply it writes the resulting cookies into both the request and the process store.
TEST_F(ComHttpTest, SystemCookiesAreSentMergedAndWrittenBack) {
    Cookie login;
    login.name = "login";
    login.value = "L";
    login.domain = ".shop.example";
    login.expires = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
    system_cookie_store().add_cookie(login);

    HttpRequest r;
    r.url = "shop1.shop.example/list?page=2";  // no scheme: "http://" is put in front
    r.cookies = "own=1";
    HttpResponse out;
    EXPECT_EQ(fetch_with_system_cookies(r, &out), "page GET ");
    EXPECT_EQ(r.url, "http://shop1.shop.example/list?page=2");

    const RecordedRequest got = server_.last_request();
    EXPECT_EQ(got.target, "/list?page=2");
    EXPECT_EQ(got.header("Host"), "shop1.shop.example");
    // The merged line sent on the wire ends with ';', unlike the form read_system_cookies returns.
    EXPECT_EQ(got.header("Cookie"), "login=L; own=1;");
    EXPECT_EQ(got.header("Referer"), r.url);
    EXPECT_EQ(got.header("User-Agent"), COM_USER_AGENT);
    EXPECT_EQ(got.header("Accept"), COM_DEFAULT_ACCEPT);
    // The default header lines built for the final URL are written back into r.extra_headers.
    EXPECT_EQ(r.extra_headers, com_default_headers(r.url));

    // "own" was deleted by the reply, "fresh" arrived; the store follows.
    EXPECT_EQ(out.cookies, "login=L; fresh=2;");
    EXPECT_EQ(r.cookies, out.cookies);
    EXPECT_EQ(out.location, "http://shop1.shop.example/next");
    EXPECT_TRUE(contains_text(out.raw_headers, "Set-Cookie: fresh=2; path=/\r\n"));
    EXPECT_EQ(read_system_cookies("shop.example"), "login=L; fresh=2");

    // The next page carries them.
    HttpRequest next;
    next.url = "http://shop1.shop.example/list?page=3";
    fetch_with_system_cookies(next);
    EXPECT_EQ(server_.last_request().header("Cookie"), "login=L; fresh=2;");
}

// The https scheme and the port-443 route are kept. A Referer line in extra_headers overrides the
// default, and the colon-less "broken" line does not stop the request.
TEST_F(ComHttpTest, OwnHeaderLinesAndHttpsAddresses) {
    const auto ca = shelf::testing::make_test_ca(dir_ / "ca");
    ASSERT_TRUE(ca.has_value());
    LoopbackServer tls(*ca);
    tls.get("/list", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure page", "text/html");
    });
    ASSERT_TRUE(tls.start());
    NetworkSettings settings;
    settings.connect_to = {":443:127.0.0.1:" + std::to_string(tls.port())};
    settings.ca_file = ca->ca_cert;
    ASSERT_TRUE(install_network_settings(settings));

    HttpRequest r;
    r.url = "https://shop1.shop.example/list";
    r.extra_headers = "X-One: 1\r\nReferer: http://a.example:8080/x\r\nbroken";
    EXPECT_EQ(fetch_with_system_cookies(r), "secure page");
    EXPECT_EQ(r.url, "https://shop1.shop.example/list");
    EXPECT_EQ(tls.last_request().header("Referer"), "http://a.example:8080/x");
    EXPECT_EQ(tls.last_request().header("X-One"), "1");
    EXPECT_FALSE(tls.last_request().has_header("Cookie"));
    // The kept connection is released now, while the local TLS server still exists to be stopped.
    release_thread_connections();
}

}  // namespace
}  // namespace shelf
