// The pure side of the picture stage: types, the download check, folders, names, entries and
// the addresses found in item sources.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/platform_paths.h"
#include "engine/stages/picture_stage.h"
#include "services/market_sim/pictures.h"
#include "tests/engine_stages/picture_test_support.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

using testing::gbk_of;

// Each int is narrowed to one char, so bytes such as 0xFF and 0x00 can be listed as numbers. A
// zero byte stays in the string because it is appended, not read as a terminator.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

struct TypeCase {
    std::string name;
    std::string body;
    std::string type;
};

// A known signature gives a bare type. Anything else gives the body's signature cut to ten
// characters with .JPG added. An empty body gives just .JPG, and the bytes 0A 05 01 give A51.JPG.
TEST(DetectPictureType, NamesTheTypeFromTheSignature) {
    const TypeCase cases[] = {
        {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}), "jpg"},
        {"gif89a", "GIF89a\x01", "gif"},
        {"gif87a", "GIF87a\x01", "gif"},
        {"png", "\x89PNG\r\n\x1A\n", "png"},
        {"bmp", "BM\x36\x01", "bmp"},
        {"tiff big-endian", std::string("MM\0*", 4), "tiff"},
        {"tiff little-endian", std::string("II*\0", 4), "tiff"},
        {"ico through the 14-character entry", bytes({0, 0, 1, 0, 1, 0, 0x20, 0x20}), "ico"},
        {"tga", bytes({0, 0, 0x10, 0, 0}), "tga"},
        {"iff", "FORM\x01", "iff"},
        {"ani", "RIFF\x01", "ani"},
        // 0A is written "A", so the "0A" row never matches: the signature is the type.
        {"0A is not pcx", bytes({0x0A, 0x05, 0x01}), "A51.JPG"},
        {"empty body", "", ".JPG"},
        {"error page: first ten signature characters", "<html>404 Not Found", "3C68746D6C.JPG"},
    };
    // has_picture_signature must be false exactly for the cases whose type ends in .JPG.
    for (const TypeCase& c : cases) {
        EXPECT_EQ(detect_picture_type(c.body), c.type) << c.name;
        // A signature is a picture's exactly when the table names its type.
        EXPECT_EQ(has_picture_signature(c.body), !c.type.ends_with(".JPG")) << c.name;
    }
}

// Each byte is written in upper-case hex without its leading zero: 0A D8 00 01 gives A, D8, 0 and
// 1, that is AD8001. Sixteen digit bytes give twenty characters, so only the first ten bytes are
// written.
TEST(DetectPictureType, SignatureWritesBytesWithoutLeadingZeros) {
    EXPECT_EQ(picture_signature(bytes({0x0A, 0xD8, 0x00, 0x01})), "AD8001");
    EXPECT_EQ(picture_signature("0123456789ABCDEF"), "30313233343536373839");
    EXPECT_EQ(picture_signature(""), "");
}

// For each of forty simulator paths under seed 11, the detected type must equal the format the
// simulator reports for that path.
TEST(DetectPictureType, TypesTheSimulatorsPicturesAsServed) {
    for (int k = 0; k < 40; ++k) {
        const std::string path = "/desc/1/d" + std::to_string(k) + ".jpg";
        EXPECT_EQ(detect_picture_type(sim::picture_bytes(11, path)), sim::picture_format(11, path))
            << path;
    }
}

TEST(DownloadCheck, FailsEmptyPlaceholderAndErrorPages) {
    const std::string placeholder = sim::placeholder_gif();
    ASSERT_EQ(std::string(placeholder_picture()), placeholder);
    EXPECT_FALSE(is_good_download(""));
    EXPECT_FALSE(is_good_download(placeholder));
    // The placeholder plus one byte passes, so only the placeholder exactly as it is gets refused.
    EXPECT_TRUE(is_good_download(placeholder + '\x3B')) << "50 bytes are a picture";
    EXPECT_FALSE(is_good_download(sim::not_found_page()));
    EXPECT_FALSE(is_good_download("GIF89a 404"));
    // Picture data: a zero byte comes early; "404" after it is data, not an error page.
    EXPECT_TRUE(is_good_download(std::string("GIF89a\0\0404", 11)));
    EXPECT_TRUE(is_good_download(sim::picture_bytes(11, "/desc/1/d0.jpg")));
}

TEST(TitleFolder, RemovesTheListedCharacters) {
    // Slash, backslash, dot, percent, space, colon, tab, asterisk, question mark, double quote,
    // angle brackets and bar are removed. Everything else is kept in order.
    EXPECT_EQ(title_folder_name("a/b\\c.d%e f:g\th*i?j\"k>l<m|n"), "abcdefghijklmn");
    EXPECT_EQ(title_folder_name(gbk_of("青岚 礼盒/套装.2016")), gbk_of("青岚礼盒套装2016"));
    // Double-byte characters whose second byte is "\" or "|" stay whole.
    const Text trail_bytes = "\x95\x5C\x95\x7C";  // 昞晐
    // Reading by double bytes, the trail bytes 0x5C and 0x7C inside these two characters stay,
    // while the bar after them is removed.
    EXPECT_EQ(title_folder_name(trail_bytes + "|"), trail_bytes);
}

TEST(TitleFolder, HostileTitlesStayInsideThePictureFolder) {
    const Text picture_folder = "/pkg/csv1/";
    const char* hostile[] = {"../../etc/passwd", "..",  "/",      "\\..\\..\\x",
                             "a/../../b",        ". .", "..\t..", "~/x"};
    for (const char* title : hostile) {
        // Each hostile title must give a folder below the picture folder, at most one plain level
        // deep, with no dot or backslash left.
        const Text folder = description_picture_folder(picture_folder, title);
        ASSERT_TRUE(folder.starts_with(picture_folder)) << title;
        const Text child = folder.substr(picture_folder.size());
        // One plain folder name and its separator, or nothing at all.
        if (!child.empty()) {
            EXPECT_EQ(child.find('/'), child.size() - 1) << title;
        }
        EXPECT_EQ(child.find('.'), Text::npos) << title;
        EXPECT_EQ(child.find('\\'), Text::npos) << title;
        // Even after lexical normalisation resolves dot segments, a file in the folder stays below
        // /pkg/csv1/.
        const auto lexical = (path_from_text(folder) / "x.jpg").lexically_normal();
        EXPECT_TRUE(lexical.string().starts_with("/pkg/csv1/")) << title;
    }
    // Nothing left of the title: the pictures go into the picture folder itself.
    EXPECT_EQ(description_picture_folder(picture_folder, ".."), picture_folder);
    EXPECT_EQ(description_picture_folder(picture_folder, ""), picture_folder);
    // From ../x the dots and the slash are removed, leaving the folder x.
    EXPECT_EQ(description_picture_folder(picture_folder, "../x"), picture_folder + "x/");
}

TEST(PictureNames, DescriptionPictureNamesComeFromTheAddressAndTheBody) {
    const Text address = "img.shop.example/desc/1/c.jpg?t=1&amp;v=2";
    const Text digest = md5_hex(address);
    const Text jpg = description_picture_name(address, bytes({0xFF, 0xD8}));
    // The name is the sixteen hex characters from position 8 of the address's MD5 digest, then a
    // dot and the type. For jpg that is 16 + 1 + 3 = 20 characters.
    EXPECT_EQ(jpg, digest.substr(8, 16) + ".jpg");
    EXPECT_EQ(jpg.size(), 20u);
    // The names that lead to the second fetch: longer than 20 characters.
    EXPECT_EQ(description_picture_name(address, ""), digest.substr(8, 16) + "..JPG");
    EXPECT_EQ(description_picture_name(address, std::string("MM\0*", 4)).size(), 21u);
}

TEST(PictureNames, FileAddressHasThreeSlashes) {
    // A POSIX path's own leading slash supplies the third slash. A drive path gets one slash added
    // and keeps its backslashes.
    EXPECT_EQ(file_address("/home/u/pkg/a.jpg"), "file:///home/u/pkg/a.jpg");
    EXPECT_EQ(file_address("C:\\pkg\\a.jpg"), "file:///C:\\pkg\\a.jpg");
}

TEST(PictureNames, TimedNamesAreTheDigestOfTimeTitleAndId) {
    const LocalTime t{2015, 11, 18, 17, 0, 0, 250};
    EXPECT_EQ(picture_clock_millis(t), 1447837200250);
    // The name is the MD5 of the millis in decimal followed by title and item id with no
    // separators: 1447837200250, T and 42 give the digest of 1447837200250T42.
    EXPECT_EQ(timed_picture_name(1447837200250, "T", "42"), md5_hex("1447837200250T42"));
}

TEST(PictureNames, NamerNeverRepeatsANameWithinOneMillisecond) {
    const FixedClock clock(LocalTime{2015, 11, 18, 17, 0, 0, 250});
    std::set<Text> taken_outside = {timed_picture_name(1447837200252, "T", "42")};
    // The callback tells the namer which names are already taken; here only the name for
    // millisecond 252 is.
    PictureNamer namer(clock, "T", "42",
                       [&](const Text& name) { return taken_outside.count(name) > 0; });
    // The clock stands still, so each call moves one millisecond on from 250 and skips any taken
    // name.
    EXPECT_EQ(namer.next(), timed_picture_name(1447837200250, "T", "42"));
    EXPECT_EQ(namer.next(), timed_picture_name(1447837200251, "T", "42"));
    // 252 is taken already (an entry of the item, or a file that exists): skipped.
    EXPECT_EQ(namer.next(), timed_picture_name(1447837200253, "T", "42"));
    std::set<Text> names;
    for (int k = 0; k < 50; ++k) names.insert(namer.next());
    EXPECT_EQ(names.size(), 50u);
}

TEST(PictureAddresses, GalleryThumbnailsWithoutTheirSizeSuffix) {
    const Text mall =
        "<li><a href=\"#\"><img src=\"//img/a.jpg_60x60q90.jpg\" /></a></li>\n"
        "<li><a href=\"#\"><img src=\"//img/b.png_60x60q90.jpg\" /></a></li>\n"
        "<li><img data-src=\"//img/x.jpg_50x50.jpg\" /></li>\n";
    // With true, the src of each list-item thumbnail is read and the _60x60q90.jpg suffix after
    // the first extension is cut. This leaves //img/a.jpg and //img/b.png.
    EXPECT_EQ(main_picture_addresses(mall, true),
              (std::vector<Text>{"//img/a.jpg", "//img/b.png"}));
    // With false only data-src values count, so the src thumbnails are skipped and x.jpg loses its
    // _50x50.jpg suffix.
    EXPECT_EQ(main_picture_addresses(mall, false), (std::vector<Text>{"//img/x.jpg"}));
    EXPECT_TRUE(main_picture_addresses("<ul id=\"J_UlThumb\">\n</ul>", false).empty());
}

TEST(PictureAddresses, SalesValuesWithPicturesOnly) {
    // A value without a picture between two with one must not pair its id with the next
    // value's picture.
    const Text source =
        "<li data-value=\"1627207:28341\" title=\"x\">\n"
        "<a href=\"#\" style=\"background:url(//img/sku/c0.jpg_40x40q90.jpg) center no-repeat;\">"
        "<span>x</span></a>\n</li>\n"
        "<li data-value=\"1627207:28320\" title=\"y\">\n<a href=\"#\"><span>y</span></a>\n</li>\n"
        "<li data-value=\"1627207:28326\" class=\"J_SKU\">\n"
        "<a href=\"javascript:;\" style=\"background:url(//img/sku/c2.jpg_30x30.jpg) center "
        "no-repeat;\">\n    <span>z</span>\n</a>\n</li>\n";
    // Value 28320 has no background picture and is dropped, so c2.jpg is paired with 28326 rather
    // than 28320. Suffixes such as _40x40q90.jpg are cut.
    EXPECT_EQ(sales_value_pictures(source),
              (std::vector<SalesValuePicture>{{"1627207:28341", "//img/sku/c0.jpg"},
                                              {"1627207:28326", "//img/sku/c2.jpg"}}));
}

}  // namespace
}  // namespace shelf
