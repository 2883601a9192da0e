// Pure functions of the network layer: address analysis, cookie domains and merging, the
// header texts each procedure sends and the cookie texts each returns.

#include <gtest/gtest.h>

#include "net/com_http.h"
#include "net/http_headers.h"
#include "net/url.h"

namespace shelf {
namespace {

// The host comes back lowercased. The object defaults to "/". The port is 80 for http and 0 for
// https or a port that is not a number. With its flag set, url_server keeps whatever follows the
// colon, "abc" included.
TEST(UrlFunctions, HostObjectPortServer) {
    struct Case {
        const char* url;
        const char* host;
        const char* object;
        int port;
        const char* server;
        const char* server_with_port;
    };
    const Case cases[] = {
        {"http://Item.Shop.Example:8080/a?b=1", "item.shop.example", "/a?b=1", 8080,
         "item.shop.example", "item.shop.example:8080"},
        {"http://h.example", "h.example", "/", 80, "h.example", "h.example"},
        // Only url_port compares the scheme without regard to case.
        {"HTTP://h.example:81/x", "http", "//h.example:81/x", 81, "http", "http:"},
        {"h.example:82/x/y", "h.example", "/x/y", 82, "h.example", "h.example:82"},
        {"http://h.example:abc/", "h.example", "/", 0, "h.example", "h.example:abc"},
        // An https address is for exchange_full only: exchange_plain sees the server "https".
        {"https://s.example/p", "s.example", "/p", 0, "https", "https:"},
        // A query naming another address does not change the host.
        {"http://x.example/r?u=https://y.example/", "x.example", "/r?u=https://y.example/", 80,
         "x.example", "x.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_host(c.url), c.host);
        // url_object takes the host found above and returns everything after it.
        EXPECT_EQ(url_object(c.url, url_host(c.url)), c.object);
        EXPECT_EQ(url_port(c.url), c.port);
        EXPECT_EQ(url_server(c.url, false), c.server);
        EXPECT_EQ(url_server(c.url, true), c.server_with_port);
    }
    // The host argument is found without regard to case.
    EXPECT_EQ(url_object("http://H.example/x", "h.example"), "/x");
}

TEST(CookieDomain, LastTwoLabelsOfTheHost) {
    // The last two labels of the host are kept, lowercased, with scheme, port and path removed. A
    // single-label host such as localhost stays whole.
    EXPECT_EQ(cookie_domain("http://myshop.shop.example/search.htm?p=2"), "shop.example");
    EXPECT_EQ(cookie_domain("https://a.b.c.d:8443/x"), "c.d");
    EXPECT_EQ(cookie_domain("http://localhost:8080/x"), "localhost");
    EXPECT_EQ(cookie_domain("Shop.Example/x"), "shop.example");
}

TEST(MergeCookies, Cases) {
    struct Case {
        const char* base;
        const char* updates;
        const char* merged;
    };
    // Traced on the first case: b keeps its place with the new value 3, and x is appended after
    // it. Pairs are joined with "; " and the result ends in ";". In case four, "a=2" takes the
    // place of "A=1" under the update's spelling.
    const Case cases[] = {
        {"a=1; b=2", "b=3; x=4;", "a=1; b=3; x=4;"},
        {"a=1; b=2", "b=; ", "a=1;"},       // an empty value deletes
        {"sid=1", "id=2", "sid=1; id=2;"},  // names match whole, not as suffixes
        {"A=1; c=5", "a=2", "a=2; c=5;"},   // names match without regard to case
        {"  a=1  ", "", "a=1;"},
        {"", "x=1; y=2", "x=1; y=2;"},
        {"", "", ""},
        {"a=1", "flag; b=2", "a=1; b=2;"},  // pieces without "=" are no cookies
        {"t=a=b", "u=1", "t=a=b; u=1;"},    // values may hold "="
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.updates);
        EXPECT_EQ(merge_cookies(c.base, c.updates), c.merged);
    }
}

TEST(FullRequestHeaders, CompletionOrderAndMarkers) {
    const std::string accept = "Accept: " + std::string(FULL_ACCEPT) + "\r\n";
    HttpRequest get;
    get.url = "http://h.example/p";
    // With no extra headers, the order is Accept, then Referer (the address itself), then
    // Accept-Language.
    EXPECT_EQ(full_request_headers(get),
              accept + "Referer: http://h.example/p\r\nAccept-Language: zh-cn\r\n");

    HttpRequest no_referer = get;
    // The marker line is removed and an empty CR LF stays at its place at the start. No Referer
    // line is added.
    no_referer.extra_headers = "RefererNo\r\n";
    EXPECT_EQ(full_request_headers(no_referer), "\r\n" + accept + "Accept-Language: zh-cn\r\n");

    HttpRequest given = get;
    given.extra_headers = "User-Agent: X\r\nReferer: http://r.example/\r\n";
    // Given lines come first and unchanged. A given Referer stops the default one from being
    // added.
    EXPECT_EQ(full_request_headers(given), "User-Agent: X\r\nReferer: http://r.example/\r\n" +
                                               accept + "Accept-Language: zh-cn\r\n");
    // The User-Agent value is taken from the given lines, or FULL_USER_AGENT when they have none.
    EXPECT_EQ(full_user_agent(given.extra_headers), "X");
    EXPECT_EQ(full_user_agent(""), FULL_USER_AGENT);

    // "Accept-Language" counts as "Accept": no Accept line is added then.
    HttpRequest language = get;
    language.extra_headers = "Accept-Language: en\r\n";
    // Because of the given Accept-Language, neither an Accept line nor the default Accept-Language
    // is added; Referer still is.
    EXPECT_EQ(full_request_headers(language),
              "Accept-Language: en\r\nReferer: http://h.example/p\r\n");

    HttpRequest cookies = get;
    cookies.cookies = "a=1";
    // A Cookie line comes last and is followed by an empty line.
    EXPECT_EQ(full_request_headers(cookies), accept +
                                                 "Referer: http://h.example/p\r\nAccept-Language: "
                                                 "zh-cn\r\nCookie: a=1\r\n\r\n");

    HttpRequest post = get;
    post.method = "post";
    post.body = "x=1&y=2";
    post.cookies = "c=3";
    // Content-Length 7 is the length of "x=1&y=2".
    EXPECT_EQ(full_request_headers(post),
              accept +
                  "Referer: http://h.example/p\r\nAccept-Language: zh-cn\r\nContent-Type: "
                  "application/x-www-form-urlencoded\r\nContent-Length: 7\r\nCookie: c=3\r\n\r\n");

    HttpRequest empty_post = post;
    empty_post.body.clear();
    // With the body emptied, no content lines are added, and the Cookie line for "c=3" is not sent
    // either.
    EXPECT_EQ(full_request_headers(empty_post),
              accept + "Referer: http://h.example/p\r\nAccept-Language: zh-cn\r\n");

    // A last line without CR LF is ended before anything is appended to it.
    HttpRequest open_line = get;
    open_line.extra_headers = "Accept: */*\r\nPragma: no-cache";
    EXPECT_EQ(full_request_headers(open_line),
              "Accept: */*\r\nPragma: no-cache\r\nReferer: http://h.example/p\r\n"
              "Accept-Language: zh-cn\r\n");
}

TEST(FullRequestHeaders, StoredCookiesOnlyWithoutOwnCookieTextOverHttp) {
    HttpRequest r;
    r.url = "http://h.example/";
    // Stored cookies are used when the request's own cookie text is absent or only spaces. Over
    // https they are used even when the request has cookie text.
    EXPECT_TRUE(full_uses_stored_cookies(r));
    r.cookies = "  ";
    EXPECT_TRUE(full_uses_stored_cookies(r));
    r.cookies = "a=1";
    EXPECT_FALSE(full_uses_stored_cookies(r));
    r.url = "https://h.example/";
    EXPECT_TRUE(full_uses_stored_cookies(r));
}

TEST(PlainRequestHeaders, CompletionAndCookieLine) {
    HttpRequest r;
    r.url = "http://h.example/p";
    const std::string base = "Accept: " + std::string(PLAIN_ACCEPT) +
                             "\r\nReferer: http://h.example/p\r\nAccept-Language: zh-cn\r\n";
    // The plain block has the same order as the full one but its own Accept value, and it never
    // carries the Cookie line.
    EXPECT_EQ(plain_request_headers(r), base);
    EXPECT_EQ(plain_cookie_line(r), "");
    EXPECT_TRUE(plain_uses_stored_cookies(r));

    r.method = "POST";
    r.body = "ab";
    r.cookies = "k=v";
    EXPECT_EQ(plain_request_headers(r),
              base + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2\r\n");
    EXPECT_EQ(plain_cookie_line(r), "Cookie: k=v\r\n");
    EXPECT_FALSE(plain_uses_stored_cookies(r));
    r.store_cookies = true;
    // store_cookies brings the stored cookies back even when the request has its own cookie text.
    EXPECT_TRUE(plain_uses_stored_cookies(r));
}

TEST(ComHeaders, DefaultBlockAndFields) {
    EXPECT_EQ(com_default_headers("http://h.example/"),
              "Referer: http://h.example/\r\nAccept-Language: zh-cn\r\nUser-Agent: Mozilla/4.0 "
              "(compatible; MSIE 8.0; Windows NT 5.1)\r\nAccept: " +
                  std::string(COM_DEFAULT_ACCEPT) +
                  "\r\nContent-Type: application/x-www-form-urlencoded");
    const auto fields = header_fields("Referer: http://a.example:81/x\r\nno colon\r\nX:1");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "Referer");
    EXPECT_EQ(fields[0].second, " http://a.example:81/x");
    EXPECT_EQ(fields[1], (std::pair<Text, Text>{"X", "1"}));
    EXPECT_EQ(header_fields("Solo: line").size(), 1u);
}

TEST(ResponseCookieTexts, EachProcedureHasItsFormat) {
    const std::string raw =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nContent-Length: 0\r\n"
        "Set-Cookie: b=; path=/\r\n";
    // The full text joins "name=value;" without spaces and keeps the empty b. The plain text drops
    // b and puts "; " after any given text. The com text ends every pair with "; ", and merging it
    // removes b, since an empty value deletes.
    EXPECT_EQ(full_cookie_text(raw), "a=1;b=;");
    EXPECT_EQ(plain_cookie_text(raw), "a=1");
    EXPECT_EQ(plain_cookie_text(raw, "z=9"), "z=9; a=1");
    EXPECT_EQ(com_cookie_text(raw), "a=1; b=; ");
    EXPECT_EQ(merge_cookies("", com_cookie_text(raw)), "a=1;");

    // A cookie sent without attributes keeps its pair.
    const std::string bare = "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n";
    EXPECT_EQ(full_cookie_text(bare), "c=3;");
    EXPECT_EQ(plain_cookie_text(bare), "c=3");
    EXPECT_EQ(com_cookie_text(bare), "c=3; ");

    // With no Set-Cookie line the full text is empty, while the plain text returns the text it was
    // given.
    EXPECT_EQ(full_cookie_text("HTTP/1.1 200 OK\r\n"), "");
    EXPECT_EQ(plain_cookie_text("HTTP/1.1 200 OK\r\n", "k=1"), "k=1");
}

TEST(ResponseCookieTexts, LocationLine) {
    // Spaces around the Location value are trimmed; without a Location line the result is empty.
    EXPECT_EQ(location_of("HTTP/1.1 302 Found\r\nLocation:  http://h.example/next \r\n"),
              "http://h.example/next");
    EXPECT_EQ(location_of("HTTP/1.1 200 OK\r\n"), "");
}

}  // namespace
}  // namespace shelf
