/*
 * Tests the maker protocol's text layer: text rotations, service-date arithmetic, keys that depend
 * on the date and the client, hex-enciphered queries and credential entries, archive names, client
 * identifiers, the version notice and the parsing of a credential pool reply. Most checks are
 * round trips: an entry is built with the encoder under one fixed day and client identifier, then
 * fed back to the decoder. Hand-made malformed inputs must be rejected. The shared DAY and CLIENT
 * constants give every key the same inputs, so a test changes only the one input it is about.
 */
#include "maker/maker_protocol.h"

#include <gtest/gtest.h>

#include "maker/client_identifier.h"
#include "maker/maker_service.h"
#include "maker/rc4.h"
#include "maker/version_notice.h"
#include "tests/maker/maker_test_support.h"

namespace shelf {
namespace {

// Every key in the file is derived from this day and this 32-character upper-hex client id.
const ServiceDate DAY{2024, 5, 17};
const Text CLIENT = "0123456789ABCDEF0123456789ABCDEF";

// Rotation amounts wrap at the text length, so rotating six characters by 8 equals rotating by 2,
// and an empty text stays empty. Left and right rotations by the same amount undo each other for
// every n up to 40 on a ten-character text.
TEST(MakerProtocol, RotationsAreInverseAndWrap) {
    EXPECT_EQ(rotate_text_left("abcdef", 2), "cdefab");
    EXPECT_EQ(rotate_text_right("abcdef", 2), "efabcd");
    EXPECT_EQ(rotate_text_left("abcdef", 8), "cdefab");
    EXPECT_EQ(rotate_text_left("", 3), "");
    for (std::size_t n = 0; n < 40; ++n)
        EXPECT_EQ(rotate_text_left(rotate_text_right("0123456789", n), n), "0123456789");
}

// Shifting must cross the end of February with and without a leap day, cross the year boundary in
// both directions, and leave the date alone for 0.
TEST(MakerProtocol, DatesShiftAcrossMonthsYearsAndLeapDays) {
    struct Case {
        ServiceDate from;
        int days;
        ServiceDate to;
    };
    for (const Case& c :
         {Case{{2024, 3, 1}, -1, {2024, 2, 29}}, Case{{2023, 3, 1}, -1, {2023, 2, 28}},
          Case{{2023, 12, 31}, 1, {2024, 1, 1}}, Case{{2024, 1, 1}, -1, {2023, 12, 31}},
          Case{{2024, 5, 17}, 0, {2024, 5, 17}}}) {
        EXPECT_EQ(shift_service_date(c.from, c.days), c.to);
    }
    // Accepted dates come in a fixed order: the given day, then the day before, then the day
    // after.
    const auto accepted = accepted_service_dates({2024, 1, 1});
    EXPECT_EQ(accepted[0], (ServiceDate{2024, 1, 1}));
    EXPECT_EQ(accepted[1], (ServiceDate{2023, 12, 31}));
    EXPECT_EQ(accepted[2], (ServiceDate{2024, 1, 2}));
}

// request_key depends on the date alone. reply_key also depends on the client, and for the same
// day it differs from the request key.
TEST(MakerProtocol, KeysDependOnDateAndClient) {
    EXPECT_EQ(request_key(DAY), request_key(DAY));
    EXPECT_NE(request_key(DAY), request_key(shift_service_date(DAY, 1)));
    EXPECT_NE(reply_key(DAY, CLIENT), reply_key(shift_service_date(DAY, -1), CLIENT));
    EXPECT_NE(reply_key(DAY, CLIENT), reply_key(DAY, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
    EXPECT_NE(reply_key(DAY, CLIENT), request_key(DAY));
    EXPECT_FALSE(request_key(DAY).empty());
}

// Each byte becomes two upper-case hex digits, so nine plaintext bytes give eighteen characters.
// Decoding accepts lower case but rejects empty, odd-length, non-hex, spaced, percent-encoded and
// 0x-prefixed input.
TEST(MakerProtocol, HexTransportIsUpperCaseAndStrict) {
    const Text hex = encipher_hex("Key", "Plaintext");
    EXPECT_EQ(hex, "BBF316E8D940AF0AD3");
    EXPECT_EQ(decipher_hex("Key", hex), Bytes("Plaintext"));
    EXPECT_EQ(decipher_hex("Key", to_lower_ascii(hex)), Bytes("Plaintext"));
    for (const char* bad : {"", "B", "BBF", "BBG3", "BB F3", "BB%20", "0x12"})
        EXPECT_FALSE(decipher_hex("Key", bad).has_value()) << bad;
}

TEST(MakerProtocol, CredentialPoolQueryCarries64HexCharacters) {
    const Text query = credential_pool_query(CLIENT, DAY);
    ASSERT_TRUE(query.starts_with("353logo.php?un="));
    // The 15 characters skipped are the fixed query prefix. CLIENT's 32 bytes, enciphered, give 64
    // hex characters.
    const Text un = query.substr(15);
    EXPECT_EQ(un.size(), 64u);
    EXPECT_EQ(un, to_upper_ascii(un));
    EXPECT_EQ(decipher_hex(request_key(DAY), un), Bytes(CLIENT));

    // The archive query enciphers the archive file name under request_key, while the
    // missing-category query is plain text.
    const Text archive = category_archive_query("50012345", DAY);
    ASSERT_TRUE(archive.starts_with("down.php?un="));
    EXPECT_EQ(decipher_hex(request_key(DAY), archive.substr(12)), Bytes("50012345.txt.zip"));
    EXPECT_EQ(missing_category_query("123456789012", "50012345"),
              "mem.php?id=123456789012&cid=50012345");
}

// An entry decodes back to the same credential even when lower-cased, and the key's digits never
// appear in the entry text.
TEST(MakerProtocol, CredentialEntryRoundTripsAndHidesItsParts) {
    const ApiCredential credential{"12335601", "0123456789abcdef0123456789ABCDEF"};
    const Text entry = encode_credential_entry(credential, DAY, CLIENT);
    EXPECT_EQ(decode_credential_entry(entry, DAY, CLIENT), credential);
    EXPECT_EQ(decode_credential_entry(to_lower_ascii(entry), DAY, CLIENT), credential);
    // The deciphered text is the rotated key, ".", the rotated secret.
    EXPECT_EQ(decipher_hex(reply_key(DAY, CLIENT), entry),
              Bytes(rotate_text_right(credential.key, KEY_ROTATION) + "." +
                    rotate_text_right(credential.secret, SECRET_ROTATION)));
    EXPECT_EQ(entry.find("12335601"), Text::npos);
}

// Decoding yields nothing for an entry made on another day or for another client. It also yields
// nothing for a deciphered text that breaks the key "." secret form: no separator, two separators,
// an 8-character key cut to 7, a 32-character secret cut to 31, or a character that is not a
// letter or digit.
TEST(MakerProtocol, CredentialEntryRejectsWhatDoesNotDecode) {
    const ApiCredential credential{"12335601", "0123456789abcdef0123456789abcdef"};
    const Text entry = encode_credential_entry(credential, DAY, CLIENT);
    const Bytes key = reply_key(DAY, CLIENT);
    struct Case {
        const char* name;
        Text entry;
    };
    const Case cases[] = {
        {"other day", encode_credential_entry(credential, shift_service_date(DAY, 2), CLIENT)},
        {"other client",
         encode_credential_entry(credential, DAY, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")},
        {"not hex", "XYZ"},
        {"odd length", entry.substr(1)},
        {"empty", ""},
        {"no separator", encipher_hex(key, "123356010123456789abcdef0123456789abcdef")},
        {"short key", encipher_hex(key, "1233560.0123456789abcdef0123456789abcdef")},
        {"short secret", encipher_hex(key, "12335601.0123456789abcdef0123456789abcde")},
        {"two separators", encipher_hex(key, "12335601.0123456789abcdef.123456789abcdef")},
        {"non-alphanumeric", encipher_hex(key, "1233560'.0123456789abcdef0123456789abcdef")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode_credential_entry(c.entry, DAY, CLIENT)) << c.name;
}

// A name is accepted only as ASCII digits followed by lower-case ".txt.zip". Nineteen digits pass
// and twenty fail. Any path separator, sign, non-ASCII byte, embedded NUL, upper-case suffix or
// leading space fails.
TEST(MakerProtocol, ArchiveNamesAdmitDigitsOnly) {
    EXPECT_EQ(category_archive_name("50012345"), "50012345.txt.zip");
    EXPECT_EQ(category_of_archive_name("50012345.txt.zip"), Text("50012345"));
    EXPECT_EQ(category_of_archive_name("1234567890123456789.txt.zip"), Text("1234567890123456789"));
    using namespace std::literals;
    for (std::string_view bad :
         {""sv, ".txt.zip"sv, "50012345.txt"sv, "50012345.zip"sv, "../50012345.txt.zip"sv,
          "5001/2345.txt.zip"sv, "50012345.txt.zip/"sv, "-1.txt.zip"sv, "\xA3\xB5.txt.zip"sv,
          "12345678901234567890.txt.zip"sv, "5001\0002345.txt.zip"sv, "50012345.TXT.ZIP"sv,
          " 50012345.txt.zip"sv})
        EXPECT_FALSE(category_of_archive_name(bad).has_value()) << bad;
}

// The same machine id and user name give the same id, and changing either changes it. The id is
// neither the upper-case MD5 of the machine id nor of the two joined. This machine's own
// identifier is well formed and stays the same between calls.
TEST(ClientIdentifier, IsStableUpperHexAndRevealsNothing) {
    const Text id = derive_client_identifier("4c4c4544004a3010804bb4c04f4a3732", "alice");
    EXPECT_TRUE(is_client_identifier(id)) << id;
    EXPECT_EQ(id, derive_client_identifier("4c4c4544004a3010804bb4c04f4a3732", "alice"));
    EXPECT_NE(id, derive_client_identifier("4c4c4544004a3010804bb4c04f4a3732", "bob"));
    EXPECT_NE(id, derive_client_identifier("00000000000000000000000000000000", "alice"));
    // Not the plain digest of the machine id.
    EXPECT_NE(id, to_upper_ascii(md5_hex("4c4c4544004a3010804bb4c04f4a3732")));
    EXPECT_NE(id, to_upper_ascii(md5_hex("4c4c4544004a3010804bb4c04f4a3732alice")));

    const Text here = client_identifier();
    EXPECT_TRUE(is_client_identifier(here)) << here;
    EXPECT_EQ(here, client_identifier());
}

// The release is read from the text after the last "V" and checked against the first six
// characters of the first pool entry's key. A notice is due when they differ, when that key is
// shorter than six characters, when the pool is empty, or when the version text has no "V". A
// matching key later in the pool does not help.
TEST(VersionNotice, ComparesReleaseWithFirstKey) {
    EXPECT_EQ(STATUS_VERSION_TEXT, "\xB0\xE6\xB1\xBE\xBA\xC5\xA3\xBA\x56\x33\x2E\x35\x36");
    EXPECT_EQ(VERSION_NOTICE, utf8_to_gbk("版本已升级，工具开始页右侧有下载链接！"));
    EXPECT_EQ(NOTICE_CAPTION, utf8_to_gbk("提示"));
    struct Case {
        std::string_view version;
        CredentialPool pool;
        bool notice;
    };
    const ApiCredential current{"12335601", std::string(32, 'a')};
    const ApiCredential newer{"12335701", std::string(32, 'a')};
    const Case cases[] = {
        {STATUS_VERSION_TEXT, {current, newer}, false},
        {STATUS_VERSION_TEXT, {newer, current}, true},
        {STATUS_VERSION_TEXT, {{"123356", ""}}, false},  // exactly six characters suffice
        {STATUS_VERSION_TEXT, {{"12335", ""}}, true},
        {STATUS_VERSION_TEXT, {}, true},
        {"V1.V3.56", {current}, false},  // the last "V" counts
        {"3.56", {current}, true},       // no "V": no release
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_version_notice(c.version, c.pool), c.notice)
            << gbk_to_utf8(c.version) << " / " << (c.pool.empty() ? "" : c.pool[0].key);
}

// A reply is a list of entries separated by commas, and a trailing line end is ignored. Pieces
// that do not decode are skipped and counted, empty pieces included. The pool fails, with
// POOL_LOAD_FAILED and no entries, unless at least two entries decode, so one good entry fails
// even with nothing skipped.
TEST(CredentialPoolReply, DecodesCountsAndSkips) {
    const CredentialPool pool = testing::sample_pool(4);
    auto entry = [&](std::size_t n) { return encode_credential_entry(pool[n], DAY, CLIENT); };
    EXPECT_EQ(POOL_LOAD_FAILED, utf8_to_gbk("预定信息 加载失败，请重新启动--"));

    struct Case {
        const char* name;
        Text reply;
        CredentialPool expected;  // empty means the fatal message
        std::size_t skipped;
    };
    const Case cases[] = {
        {"four", entry(0) + "," + entry(1) + "," + entry(2) + "," + entry(3), pool, 0},
        {"exactly two", entry(0) + "," + entry(1), {pool[0], pool[1]}, 0},
        {"trailing line end", entry(0) + "," + entry(1) + "\r\n", {pool[0], pool[1]}, 0},
        {"one undecodable skipped", entry(0) + ",ZZ," + entry(2), {pool[0], pool[2]}, 1},
        {"empty", "", {}, 1},
        {"one", entry(0), {}, 0},
        {"one plus garbage", entry(0) + ",00FF", {}, 1},
        {"trailing comma only", entry(0) + ",", {}, 1},
        {"all garbage", "no,entries,here", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CredentialPoolResult result = decode_credential_pool(c.reply, DAY, CLIENT);
        EXPECT_EQ(result.pool, c.expected);
        EXPECT_EQ(result.ok(), !c.expected.empty());
        EXPECT_EQ(result.error, c.expected.empty() ? Text(POOL_LOAD_FAILED) : Text());
        // The skip count is compared only for replies that load; failures are judged by their
        // error and empty pool.
        if (!c.expected.empty()) {
            EXPECT_EQ(result.skipped, c.skipped);
        }
    }
}

// The API path is appended to the configured base, and a trailing slash in the setting is not
// doubled.
TEST(MakerServiceBase, AppendsApiPathToTheSetting) {
    NetworkSettings settings;
    EXPECT_EQ(maker_service_base_of(settings), settings.maker_service_base + "/cvtk_api/");
    settings.maker_service_base = "http://127.0.0.1:8356/";
    EXPECT_EQ(maker_service_base_of(settings), "http://127.0.0.1:8356/cvtk_api/");
}

}  // namespace
}  // namespace shelf
