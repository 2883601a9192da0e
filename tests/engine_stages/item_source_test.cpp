/*
 * Tests the item-source helpers with fixed inputs: which provider a credential key selects, how
 * the open-interface address is built and signed, how the fetch-service body and the
 * private-address prefix are formed, and where the enciphered prefix is read from. Every test but
 * the last calls pure functions; the last reads a file written to a temporary folder.
 */
#include "engine/stages/item_source.h"

#include <gtest/gtest.h>

#include "tests/engine_stages/item_stage_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

// Only the last two characters decide. A key ending in 99 selects the fetch service and one ending
// in 88 the private address. Any other ending, a single character or an empty key falls to the
// open interface, so x199 and x99 agree and 89 does not.
TEST(ItemSourceProvider, OnlyTheLastTwoCharactersOfTheKeyCount) {
    struct Case {
        const char* key;
        ItemSourceProvider provider;
    };
    const Case cases[] = {
        {"SIM35699", ItemSourceProvider::item_fetch_service},
        {"x199", ItemSourceProvider::item_fetch_service},
        {"x99", ItemSourceProvider::item_fetch_service},
        {"SIM35688", ItemSourceProvider::private_address},
        {"88", ItemSourceProvider::private_address},
        {"SIM35601", ItemSourceProvider::open_interface},
        {"SIM35989", ItemSourceProvider::open_interface},
        {"9", ItemSourceProvider::open_interface},
        {"", ItemSourceProvider::open_interface},
    };
    for (const Case& c : cases) {
        // Only the key takes part, so the secret is arbitrary; the key is streamed so a failing
        // case names itself.
        EXPECT_EQ(provider_of(ApiCredential{c.key, "s"}), c.provider) << c.key;
    }
}

TEST(OpenInterfaceUrl, FieldListIsSentExactly) {
    EXPECT_TRUE(ITEM_GET_FIELDS.starts_with("prop_img.url,prop_img.properties,item_img.url,desc,"));
    EXPECT_TRUE(ITEM_GET_FIELDS.ends_with(",food_security,wireless_desc "));
    // Pinning the length catches any added or dropped character, including the trailing space.
    EXPECT_EQ(ITEM_GET_FIELDS.size(), 411u);
    // Repeated names stay repeated.
    const auto count = [](std::string_view name) {
        // Splitting on a name gives one more piece than it has occurrences. The surrounding commas
        // keep it from matching inside a longer name.
        return split_text(ITEM_GET_FIELDS, name).size() - 1;
    };
    EXPECT_EQ(count(",input_pids,"), 2u);
    EXPECT_EQ(count(",post_fee,"), 2u);
    EXPECT_EQ(count(",has_warranty,"), 2u);
}

TEST(OpenInterfaceUrl, IsSortedSignedAndDropsEmptyParameters) {
    const LocalTime now{2016, 3, 3, 9, 5, 7, 0};
    // Date and time are joined by a space and every part is zero-padded, so month 3 becomes 03;
    // the last LocalTime field is not shown.
    EXPECT_EQ(open_interface_timestamp(now), "2016-03-03 09:05:07");

    const QueryParameters parameters = {{"fields", "title,cid"}, {"num_iid", "4711"}};
    // Empty session, format and sign-method arguments leave out the session and fall back to xml
    // and md5.
    const Text url = build_open_interface_url("gw.test", "KEY01", "SECRET", "", "", "",
                                              "taobao.item.get", parameters, now);
    // System and caller parameters are merged and sorted by name, and values go out unencoded, so
    // the comma and the timestamp's space stay raw.
    const Text expected_query =
        "app_key=KEY01&fields=title,cid&format=xml&method=taobao.item.get&num_iid=4711"
        "&sign_method=md5&timestamp=2016-03-03 09:05:07&v=2.0";
    // The signed text is the secret, then each sorted name directly followed by its value, then
    // the secret again. It is hashed with MD5 and written as upper-case hex. The sign parameter is
    // appended after the sorted list and is not itself signed.
    const Text signature = to_upper_ascii(
        md5_hex("SECRETapp_keyKEY01fieldstitle,cidformatxmlmethodtaobao.item.getnum_iid4711"
                "sign_methodmd5timestamp2016-03-03 09:05:07v2.0SECRET"));
    EXPECT_EQ(url, "http://gw.test/router/rest?" + expected_query + "&sign=" + signature);
    EXPECT_EQ(url.find("session"), Text::npos);
    EXPECT_EQ(signature.size(), 32u);
    EXPECT_EQ(signature.find_first_not_of("0123456789ABCDEF"), Text::npos);

    // A session, when given, is signed and sent like any other parameter.
    const Text with_session =
        build_open_interface_url("gw.test", "KEY01", "SECRET", "S1", "json", "md5", "m", {}, now);
    // The session sorts between method and sign_method like any other name, and the given format
    // replaces the default.
    EXPECT_NE(with_session.find("format=json&method=m&session=S1&sign_method=md5"), Text::npos);
}

TEST(OpenInterfaceUrl, EmptyKeyOrSecretGivesNoAddress) {
    const LocalTime now{2016, 3, 3, 9, 5, 7, 0};
    EXPECT_EQ(build_open_interface_url("gw", "", "S", "", "", "", "m", {}, now), "");
    EXPECT_EQ(build_open_interface_url("gw", "K", "", "", "", "", "m", {}, now), "");
}

TEST(OpenInterfaceUrl, SendableAddressEncodesWhatAServerWouldReadDifferently) {
    // Only the part after the question mark is encoded: space, plus and percent become escapes,
    // while comma and colon pass through.
    EXPECT_EQ(sendable_address("http://h/p?a=1 2&b=x+y&c=a,b:c&d=%"),
              "http://h/p?a=1%202&b=x%2By&c=a,b:c&d=%25");
    EXPECT_EQ(sendable_address("http://h/p q"), "http://h/p q");  // no query: untouched
}

TEST(ItemFetchService, BodyCarriesTheLowerCaseDigestOfIdAndSecret) {
    EXPECT_EQ(item_fetch_body("123456", "abc"), "_id=123456&m=df10ef8509dc176d733d59549e7dbfaf");
}

TEST(PrivateAddress, PrefixIsDecipheredWithTheCredentialSecret) {
    const Text prefix = "http://src.shelfmirror.example/?id=";
    const Text secret = "0ff698c1b183ff4ba1c888d0e9d0a7f9";
    // Each prefix byte becomes two hex digits joined by commas, so n bytes give 3n-1 characters.
    const Text cipher = encipher_private_prefix(prefix, secret);
    EXPECT_EQ(cipher.size(), prefix.size() * 3 - 1);  // "1F,A0,..."
    EXPECT_EQ(cipher.find(prefix), Text::npos);
    EXPECT_EQ(decipher_private_prefix(cipher, secret), prefix);
    // Commas are optional when deciphering. A wrong secret, a non-hex pair or an empty cipher each
    // yield an empty prefix rather than garbage.
    EXPECT_EQ(decipher_private_prefix(replace_all(cipher, ",", ""), secret), prefix);
    EXPECT_EQ(decipher_private_prefix(cipher, "another secret"), "");
    EXPECT_EQ(decipher_private_prefix("zz,01", secret), "");
    EXPECT_EQ(decipher_private_prefix("", secret), "");
}

TEST(PrivateAddress, SettingIsReadFromNetworkIni) {
    testing::TempDir dir;
    // Without a network.ini the setting reads as empty.
    EXPECT_EQ(read_private_source_cipher(dir.path()), "");
    // The value is found in the NET section among other keys with CRLF line ends, and the spaces
    // around it are trimmed.
    ASSERT_TRUE(testing::write_file_bytes(
        dir / "network.ini", "[NET]\r\nitem_host=a\r\nprivate_source_cipher= 1F,A0 \r\n"));
    EXPECT_EQ(read_private_source_cipher(dir.path()), "1F,A0");
}

}  // namespace
}  // namespace shelf
