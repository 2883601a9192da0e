/*
 * Checks the package writer, which builds the item CSV in two header formats. package_row marks
 * quoted fields with a "|*|" placeholder, and package_file_text puts the header in front and turns
 * each mark into a double quote, so read_csv can check column counts on the finished text.
 * package_records, package_item_ids and package_file_text_without read finished files back. They
 * get item records, the ids in row order, or the same bytes with chosen rows cut out.
 * write_package_file must replace the whole file or leave the old one untouched.
 */
#include "engine/package_writer.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/engine/job_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

using testing::read_csv;

// Expectations are built from UTF-8 literals and converted, so they compare byte for byte with the
// GBK text the writer emits.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// The 4.X header is one comma-separated line whose last name keeps a trailing space before CR LF,
// and read_csv must still count exactly PACKAGE_FIELDS_V4 fields in it.
TEST(PackageHeader, FourXIsOneLineOfFortySixNamesEndingWithASpace) {
    const Text expected =
        gbk("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,"
            "有效期,运费"
            "承担,平邮,EMS,快递,付款方式,支付宝,发票,保修,自动重发,放入仓库,橱窗推荐,开始时间,"
            "心情故事,宝"
            "贝描述,宝贝图片,宝贝属性,团购价,最小团购件数,邮费模版ID,会员打折,修改时间,上传状态,"
            "图片状态,"
            "返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,销售属性别名,"
            "代充类型,"
            "宝贝编号,数字ID,宝贝链接 \r\n");
    EXPECT_EQ(package_header(PackageFormat::v4), expected);
    const auto rows = read_csv(expected);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].size(), PACKAGE_FIELDS_V4);
}

TEST(PackageHeader, FiveXIsVersionLineThenEnglishThenChineseNames) {
    const Text expected =
        "version 1.00" + std::string(47, ',') + "\r\n" +
        "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
        "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
        "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
        "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
        "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
        "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,"
        "item_weight,wireless_desc,subtitle\r\n" +
        gbk("宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,"
            "有效期,"
            "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,"
            "邮费模版ID,"
            "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
            "用户输入"
            "名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,"
            "闪电发货,新"
            "品,食品专项,尺码库,物流体积,物流重量,无线详情,宝贝卖点\r\n");
    EXPECT_EQ(package_header(PackageFormat::v5), expected);
    const auto rows = read_csv(expected);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].size(), 48u);
    EXPECT_EQ((*rows)[1].size(), PACKAGE_FIELDS_V5);
    EXPECT_EQ((*rows)[2].size(), PACKAGE_FIELDS_V5);
}

TEST(PictureEntries, MainPicturesCountFromZeroSalesValuesCarryTheirIdPair) {
    struct Case {
        PackageFormat format;
        const char* expected;
    };
    // Main pictures carry 1 in their second field for 5.X and 0 for 4.X, then their index;
    // sales-value pictures carry 2 or 1, then 0, then their id pair. For example,
    // main_picture_entry("X", 0, v5) gives "X:1:0:|;".
    for (const Case& c : {Case{PackageFormat::v5, "X:1:0:|;Y:1:1:|;Z:1:2:|;U:2:0:P|;W:2:0:Q|;"},
                          Case{PackageFormat::v4, "X:0:0:|;Y:0:1:|;Z:0:2:|;U:1:0:P|;W:1:0:Q|;"}}) {
        const Text entries =
            main_picture_entry("X", 0, c.format) + main_picture_entry("Y", 1, c.format) +
            main_picture_entry("Z", 2, c.format) + sales_value_picture_entry("U", "P", c.format) +
            sales_value_picture_entry("W", "Q", c.format);
        EXPECT_EQ(entries, c.expected);
    }
}

TEST(PackageRow, QuotedFieldsUseThePlaceholderUntilTheFileIsMade) {
    ItemRecord record;
    record.title = "T";
    record.item_id = "42";
    // Only the title and id are set, so the row is the title inside placeholders followed by
    // mostly empty fields. It ends with the quoted id, the bare id, and a link built from the host
    // and the id.
    const Text row = package_row(record, PackageFormat::v4, "mall.example");
    EXPECT_TRUE(row.starts_with("|*|T|*|,,|*||*|,0,"));
    EXPECT_TRUE(row.ends_with(",|*|42|*|,42,|*|http://mall.example/item.htm?id=42&|*|\r\n"));
    // Turning placeholders into quotes happens only here, so no "|*|" may survive in the finished
    // text.
    const Text file = package_file_text(row, PackageFormat::v4);
    EXPECT_TRUE(file.ends_with(",\"42\",42,\"http://mall.example/item.htm?id=42&\"\r\n"));
    EXPECT_EQ(file.find("|*|"), Text::npos);
}

// Contents no producer treats must still leave every row with its own columns.
TEST(PackageRow, AwkwardContentStaysInItsField) {
    struct Case {
        const char* name;
        void (*fill)(ItemRecord&);
        std::size_t column;  // 0-based, in the 5.X row
        std::string expected;
    };
    // Expected values show the rules. A "|*|" inside content is rewritten, so it can't pass for a
    // placeholder. Doubled quotes read back as single ones. A lead byte with no valid second byte
    // becomes '?', a '|' after a lead byte stays as its pair, and NUL bytes are dropped.
    const Case cases[] = {
        {"placeholder in a description", [](ItemRecord& r) { r.description = "a|*|b"; }, 20,
         "a|\xA3\xAA|b"},
        {"content ending in |*", [](ItemRecord& r) { r.subtitle = "x|*"; }, 48, "x|\xA3\xAA"},
        {"content starting with *|", [](ItemRecord& r) { r.input_values = "*|y"; }, 32, "*|y"},
        {"lone quote in a title", [](ItemRecord& r) { r.title = "A\"B"; }, 0, "A\"B"},
        {"doubled quotes in a title", [](ItemRecord& r) { r.title = "A\"\"B\"\""; }, 0, "A\"B\""},
        {"quote in an unescaped quoted field", [](ItemRecord& r) { r.location_city = "x\"y"; }, 5,
         "x\"y"},
        {"quote in an unquoted field", [](ItemRecord& r) { r.price = "1\"2"; }, 7, "1\"2"},
        {"comma in an unquoted field", [](ItemRecord& r) { r.quantity = "1,000"; }, 9, "1,000"},
        {"line break in an unquoted field",
         [](ItemRecord& r) { r.food_params = "contact:1\r\n2;"; }, 43, "contact:1\r\n2;"},
        {"line break in a quoted field", [](ItemRecord& r) { r.description = "<p>\r\n</p>"; }, 20,
         "<p>\r\n</p>"},
        {"half a character at the end", [](ItemRecord& r) { r.location_state = "\xD5\xE3\xBD"; }, 4,
         "\xD5\xE3?"},
        {"first byte before a quote", [](ItemRecord& r) { r.category_id = "1\x80\""; }, 1, "1?\""},
        {"second byte that is a bar", [](ItemRecord& r) { r.property_aliases = "\x81|*"; }, 34,
         "\x81|*"},
        {"bytes that start no character", [](ItemRecord& r) { r.title = "a\xFF" "A\x80" "Ab"; },
         0, "a?A?Ab"},
        {"zero bytes", [](ItemRecord& r) { r.description = std::string("<p>a\0b</p>", 11); }, 20,
         "<p>ab</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemRecord record;
        record.title = "t";
        record.item_id = "7";
        c.fill(record);
        const Text file = package_file_text(package_row(record, PackageFormat::v5, "m.example"),
                                            PackageFormat::v5);
        const auto rows = read_csv(file);
        ASSERT_TRUE(rows) << file;
        // Four rows: the version line, the two name lines and the one item row.
        ASSERT_EQ(rows->size(), 4u);
        ASSERT_EQ((*rows)[3].size(), PACKAGE_FIELDS_V5);
        EXPECT_EQ((*rows)[3][c.column], c.expected);
        EXPECT_EQ((*rows)[3][36], "7");  // num_id stays in its column
    }
}

// Each format writes two rows from the same record, differing only in id, so a row that leaked
// into the next would show up as a wrong count or id.
TEST(PackageFile, RowsReadBackIntoTheRecordsTheyWereMadeFrom) {
    ItemRecord record;
    record.item_id = "610000001009";
    record.title = gbk("云裳\"\"经典\"\",连衣裙");
    record.price = "19.90";
    record.sku_combination = "19.90:3::1627207:28341;";
    record.description =
        gbk("<p class=\"\"a\"\">真丝,\r\n面料</p><img src=\"\"http://h/a.jpg\"\">");
    record.wireless_description = gbk("<wapDesc><txt>真丝\"\"</txt></wapDesc>");
    record.subtitle = gbk("透气 \"舒适\"");
    record.property_aliases = gbk("1627207:28341:酒红色");
    record.input_values = gbk("云裳,''定制'',");
    for (const PackageFormat format : {PackageFormat::v4, PackageFormat::v5}) {
        SCOPED_TRACE(static_cast<int>(format));
        ItemRecord second = record;
        second.item_id = "610000002018";
        const Text file = package_file_text(package_row(record, format, "detail.shop.example") +
                                                package_row(second, format, "detail.shop.example"),
                                            format);
        const std::vector<ItemRecord> back = package_records(file);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].item_id, record.item_id);
        EXPECT_EQ(back[1].item_id, second.item_id);
        EXPECT_EQ(back[0].title, record.title);
        EXPECT_EQ(back[0].price, record.price);
        EXPECT_EQ(back[0].description, record.description);
        EXPECT_EQ(back[0].property_aliases, record.property_aliases);
        EXPECT_EQ(back[0].input_values, record.input_values);
        // Only the 5.X header has columns for the wireless description and the subtitle, so only
        // that format can give them back.
        if (format == PackageFormat::v5) {
            EXPECT_EQ(back[0].wireless_description, record.wireless_description);
            EXPECT_EQ(back[0].subtitle, record.subtitle);
        }
    }
    // Text without a package header yields no records.
    EXPECT_TRUE(package_records("name||1||2.00||http://x\r\n").empty());
}

TEST(PackageFile, WriteReplacesWholeFilesAndFailsCleanly) {
    testing::TempDir dir;
    const auto path = dir / "csv1.csv";
    ASSERT_TRUE(testing::write_file_bytes(path, "old content that is longer"));
    // The new content is shorter than the old, so leftover bytes from the old file would show up
    // in the comparison.
    EXPECT_TRUE(write_package_file(path, "new"));
    EXPECT_EQ(testing::read_file_bytes(path), "new");
    // A folder in the way, a missing folder and no path at all are failures, not crashes.
    std::filesystem::create_directories(dir / "taken.csv" / "inner");
    EXPECT_FALSE(write_package_file(dir / "taken.csv", "x"));
    EXPECT_FALSE(write_package_file(dir / "missing" / "a.csv", "x"));
    EXPECT_FALSE(write_package_file({}, "x"));
    // The failed write left the folder that stood in its way, and that folder's contents, as they
    // were.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.csv" / "inner"));
}

// Rows made again replace the old ones: exactly the rows of the items named go, whatever their
// fields hold (a quoted line break, a comma, a quote), and every other byte stays.
TEST(PackageFile, RowsOfNamedItemsGoAndEveryOtherByteStays) {
    // Each row's description holds a comma, a CR LF and doubled quotes, so only a parser that
    // honours quoting finds the row boundaries.
    auto row = [](const Text& id, const Text& title) {
        ItemRecord record;
        record.item_id = id;
        record.title = title;
        record.description = "<p>a,b\r\n\"\"c\"\"</p>";
        return package_row(record, PackageFormat::v5, "mall.example");
    };
    const Text header = package_header(PackageFormat::v5);
    // The header that package_file_text puts first is cut off, leaving just that item's row with
    // its line end.
    const Text first = package_file_text(row("1001", "one"), PackageFormat::v5).substr(header.size());
    const Text second = package_file_text(row("1002", "two"), PackageFormat::v5).substr(header.size());
    Text third = package_file_text(row("1003", "three"), PackageFormat::v5).substr(header.size());
    third.resize(third.size() - 2);  // a last row without its line end
    const Text file = header + first + second + third;
    // The ids come out in file order even though the last row has no line end.
    ASSERT_EQ(package_item_ids(file, PackageFormat::v5), (std::vector<Text>{"1001", "1002", "1003"}));

    const struct {
        std::set<Text> ids;
        Text expected;
    } cases[] = {
        {{}, file},
        {{"9999"}, file},
        {{"1002"}, header + first + third},
        {{"1001", "1003"}, header + second},
        {{"1001", "1002", "1003"}, header},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(package_file_text_without(file, PackageFormat::v5, c.ids), c.expected)
            << ::testing::PrintToString(c.ids);
    }
    // A file in the other dialect, or no package at all, has no rows to take out.
    EXPECT_EQ(package_file_text_without(file, PackageFormat::v4, {"1002"}), file);
}

// A write cut off half-way (here by the file size limit, as a full disk would) leaves the good
// package that was there, and no partial file beside it.
TEST(PackageFile, AWriteCutOffHalfWayNeverReplacesTheGoodPackage) {
    testing::TempDir dir;
    const auto path = dir / "csv1.csv";
    const std::string good = package_header(PackageFormat::v5) + "good rows\r\n";
    ASSERT_TRUE(testing::write_file_bytes(path, good));

    bool written = true;
    {
        // Within this scope a file may grow only to 4096 bytes, so the 20000-byte write fails part
        // way.
        const testing::FileSizeLimit small(4096);
        ASSERT_TRUE(small.active());
        written = write_package_file(path, std::string(20000, 'x'));
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(testing::read_file_bytes(path), good);
    // Exactly one entry remains in the folder, the original package, so no partial file was left
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace shelf
