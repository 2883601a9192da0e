// The cookie store: which cookies go to which address, what is kept across processes.

#include "net/cookie_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "net/com_http.h"
#include "tests/support/created_files.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

using shelf::testing::TempDir;

const std::int64_t NOW = static_cast<std::int64_t>(std::time(nullptr));

TEST(CookieStore, SetCookieScopeDomainPathSecure) {
    CookieStore store;
    EXPECT_TRUE(store.set_cookie_from_header("http://shop.example/a/b", "host=1"));
    EXPECT_TRUE(
        store.set_cookie_from_header("http://www.shop.example/", "wide=2; Domain=.shop.example"));
    EXPECT_TRUE(store.set_cookie_from_header("http://shop.example/", "deep=3; Path=/list"));
    EXPECT_TRUE(store.set_cookie_from_header("https://shop.example/", "safe=4; Secure; HttpOnly"));
    // A server cannot set cookies for a site that is not its own.
    EXPECT_FALSE(store.set_cookie_from_header("http://evil.example/", "x=1; Domain=shop.example"));
    EXPECT_FALSE(store.set_cookie_from_header("http://shop.example/", "x=1; Domain=example"));
    EXPECT_FALSE(store.set_cookie_from_header("http://shop.example/", "no pair"));

    // "host" took the request's folder as its path; "wide" reaches every host below.
    EXPECT_EQ(store.cookie_header("http://shop.example/a/c"), "host=1; wide=2");
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "wide=2");
    EXPECT_EQ(store.cookie_header("http://item.shop.example/"), "wide=2");
    EXPECT_EQ(store.cookie_header("http://shop.example/list/p?x=1"), "deep=3; wide=2");
    EXPECT_EQ(store.cookie_header("http://shop.example/listing"), "wide=2");
    EXPECT_EQ(store.cookie_header("https://shop.example/"), "wide=2; safe=4");
    EXPECT_EQ(store.cookie_header("http://other.example/"), "");
}

TEST(CookieStore, ReplaceAndDelete) {
    CookieStore store;
    store.set_cookie_from_header("http://shop.example/", "a=1");
    store.set_cookie_from_header("http://shop.example/", "a=2");
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "a=2");
    store.set_cookie_from_header("http://shop.example/", "a=gone; Max-Age=0");
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "");
    store.set_cookie_from_header("http://shop.example/", "b=1");
    store.set_cookie_from_header("http://shop.example/",
                                 "b=old; Expires=Thu, 01 Jan 1970 00:00:01 GMT");
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "");
}

TEST(CookieStore, PersistentCookiesSurviveTheProcessSessionCookiesDoNot) {
    TempDir dir;
    const auto file = dir / "data" / "cookies.txt";
    {
        CookieStore store(file);
        store.set_cookie_from_header("http://shop.example/", "session=1");
        store.set_cookie_from_header("http://shop.example/", "login=abc; Max-Age=3600; HttpOnly");
        Cookie from_browser;
        from_browser.name = "track";
        from_browser.value = "t1";
        from_browser.domain = ".shop.example";
        from_browser.path = "/";
        from_browser.secure = true;
        from_browser.expires = NOW + 86400;
        EXPECT_TRUE(store.add_cookie(from_browser));
    }
    CookieStore reloaded(file);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.cookie_header("https://m.shop.example/"), "track=t1");
    EXPECT_EQ(reloaded.cookie_header("https://shop.example/"), "login=abc; track=t1");
    const auto all = reloaded.all_cookies();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].http_only);
    EXPECT_FALSE(all[1].host_only);

    // Removing the last persistent cookies empties the file too.
    EXPECT_TRUE(reloaded.remove_cookie("track", ".shop.example", "/"));
    EXPECT_TRUE(reloaded.remove_cookie("login", "shop.example", "/"));
    CookieStore again(file);
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.all_cookies().empty());
}

TEST(CookieStore, UnreadableOrBrokenFileLosesNothingElse) {
    TempDir dir;
    const auto file = dir / "cookies.txt";
    shelf::testing::write_file_bytes(file,
                                     "# comment\nbroken line\n.shop.example\tTRUE\t/\tFALSE\t" +
                                         std::to_string(NOW + 600) +
                                         "\tok\tyes\nshop.example\tFALSE\t/\tFALSE\tnan\tx\ty\n");
    CookieStore store(file);
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "ok=yes");
    EXPECT_TRUE(CookieStore(dir / "missing.txt").load());
}

// Names and values are bytes, not GBK text: one that ends in an odd run of bytes >= 0x80
// must not take the tab, line break or ";" after it (and the next cookie) with it.
const std::vector<std::pair<std::string, std::string>> HIGH_BYTE_COOKIES = {
    {"odd", "\xB0"},       {"after_odd", "1"},  {"three", "x\xB0\xB1\xB2"},
    {"after_three", "2"}, {"name\xB0", "v"},   {"after_name", "3"},
    {"even", "\xD6\xD0"},   {"last", "\xFF"},
};

std::vector<std::pair<std::string, std::string>> names_and_values(const CookieStore& store) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Cookie& c : store.all_cookies()) pairs.emplace_back(c.name, c.value);
    return pairs;
}

TEST(CookieStore, CookiesEndingInHighBytesSurviveTheFile) {
    TempDir dir;
    const auto file = dir / "cookies.txt";
    {
        CookieStore store(file);
        for (const auto& [name, value] : HIGH_BYTE_COOKIES) {
            Cookie c;
            c.name = name;
            c.value = value;
            c.domain = "shop.example";
            c.expires = NOW + 3600;
            ASSERT_TRUE(store.add_cookie(c));
        }
    }
    CookieStore reloaded(file);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(names_and_values(reloaded), HIGH_BYTE_COOKIES);
}

TEST(CookieStore, SetCookieValuesEndingInHighBytesKeepTheirAttributes) {
    CookieStore store;
    for (const auto& [name, value] : HIGH_BYTE_COOKIES) {
        ASSERT_TRUE(store.set_cookie_from_header("http://shop.example/a/b",
                                                 name + "=" + value + "; Max-Age=3600; Path=/"));
    }
    EXPECT_EQ(names_and_values(store), HIGH_BYTE_COOKIES);
    for (const Cookie& c : store.all_cookies()) {
        EXPECT_TRUE(c.expires.has_value()) << c.name;
        EXPECT_EQ(c.path, "/") << c.name;
    }
}

// The file holds login cookies: no other user may read it, not even for a moment between its
// creation and a later change of its permissions.
TEST(CookieStore, TheFileIsTheOwnersOnlyFromItsCreation) {
    TempDir dir;
    const auto file = dir / "cookies.txt";
    Cookie login;
    login.name = "login";
    login.value = "L";
    login.domain = "shop.example";
    login.expires = NOW + 3600;

    const mode_t old_mask = ::umask(0);  // whatever mask the user has
    std::vector<shelf::testing::CreatedFile> created;
    {
        const shelf::testing::CreatedFileRecorder recorder;
        CookieStore store(file);
        store.add_cookie(login);  // the first file
        store.add_cookie(login);  // and one that replaces it
        created = recorder.of("cookies.txt");
    }
    ::umask(old_mask);

    ASSERT_FALSE(created.empty());  // written through the atomic writer
    for (const auto& c : created) EXPECT_EQ(c.mode, 0600u) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SystemCookies, ReadAndWriteThroughTheProcessStore) {
    TempDir dir;
    ASSERT_TRUE(install_system_cookie_file(dir / "cookies.txt"));
    // The login browser's cookie reaches the whole marketplace and keeps its expiry when the
    // listing writes the merged cookies back.
    Cookie login;
    login.name = "login";
    login.value = "L1";
    login.domain = ".shop.example";
    login.expires = NOW + 3600;
    system_cookie_store().add_cookie(login);
    EXPECT_EQ(read_system_cookies("shop.example"), "login=L1");

    write_system_cookies("shop.example", merge_cookies("login=L1", "login=L2; v=1; gone=;"));
    EXPECT_EQ(read_system_cookies("shop.example"), "login=L2; v=1");
    EXPECT_EQ(system_cookie_store().cookie_header("http://item.shop.example/"), "login=L2");
    const auto all = system_cookie_store().all_cookies();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].expires, login.expires);

    install_system_cookie_file({});
    EXPECT_EQ(read_system_cookies("shop.example"), "");
}

}  // namespace
}  // namespace shelf
