// Whole jobs with stand-in stages, compared byte for byte with reviewed package files.
// Set SHELF_UPDATE_GOLDEN=1 to write the files afresh (then review them column by column).

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/package_writer.h"
#include "tests/engine/job_test.h"

namespace shelf {
namespace {

using testing::gbk;
using testing::JobTest;
using testing::read_csv;
using testing::read_file_bytes;
using testing::write_file_bytes;

// The folder holding the expected package files comes from a build definition.
const std::filesystem::path DATA = SHELF_ENGINE_TEST_DATA;

// Picture names: 32 lower-case hexadecimal characters.
const Text P1 = "0123456789abcdef0123456789abcdef";
// Each name differs from P1 only in its first character, so every picture name is distinct.
const Text P2 = "1123456789abcdef0123456789abcdef";
const Text P3 = "2123456789abcdef0123456789abcdef";
const Text S1 = "a123456789abcdef0123456789abcdef";
const Text S2 = "b123456789abcdef0123456789abcdef";

// A dress with everything: doubled quotes from "&quot;", SKUs, properties, pictures, links.
ItemRecord dress(PackageFormat format) {
    ItemRecord r;
    r.item_id = "520001";
    // The title already carries doubled quotes; when read back from the package they become single
    // quotes (see rows[3][0] below).
    r.title = gbk("2015新款 韩版\"\"修身\"\"连衣裙 女");
    r.category_id = "50010850";
    r.location_state = gbk("浙江");
    r.location_city = gbk("杭州");
    r.price = "128.00";
    r.quantity = "200";
    r.sku_combination =
        "128.00:60::1627207:28341;20509:28314;128.00:40::1627207:28341;20509:28315;";
    r.sales_value_ids = "1627207:28341;20509:28314;20509:28315;";
    r.properties = r.sales_value_ids + "20000:29534;122216348:29457;";
    r.input_pids = "20000,13021751";
    r.input_values = gbk("ABC品牌,A-123");
    r.property_aliases = gbk("1627207:28341:深蓝色");
    r.description =
        gbk("<p><img src=\"\"file:///tmp/pkg/csv1447837200/abc/1a2b3c4d5e6f7a8b.jpg\"\" /></p>"
            "<p>面料：\"\"棉\"\"</p><a href=\"\"http://shop.example/\"\">店铺首页</a>");
    r.wireless_description =
        gbk("<wapDesc><img>/tmp/pkg/csv1447837200/abc/1a2b3c4d5e6f7a8b.jpg</"
            "img><txt>好看\"\"的\"\"</txt>"
            "</wapDesc>");
    r.subtitle = gbk("夏季新品 包邮");
    // The second field of each picture entry is one higher in 5.X than in 4.X; the last two
    // entries carry a property pair after the position.
    if (format == PackageFormat::v5) {
        r.picture_entries = P1 + ":1:0:|;" + P2 + ":1:1:|;" + P3 + ":1:2:|;" + S1 +
                            ":2:0:1627207:28341|;" + S2 + ":2:0:1627207:3232483|;";
    } else {
        r.picture_entries = P1 + ":0:0:|;" + P2 + ":0:1:|;" + P3 + ":0:2:|;" + S1 +
                            ":1:0:1627207:28341|;" + S2 + ":1:0:1627207:3232483|;";
    }
    return r;
}

// Only a title: every other field empty.
ItemRecord bare() {
    ItemRecord r;
    r.item_id = "520002";
    r.title = gbk("空字段宝贝");
    return r;
}

// A food item without production dates: the fixed date block with its double semicolon.
ItemRecord rice(PackageFormat format) {
    ItemRecord r;
    r.item_id = "520003";
    r.title = gbk("五常有机大米 5kg");
    r.category_id = "50016091";
    r.location_state = gbk("黑龙江");
    r.location_city = gbk("哈尔滨");
    r.price = "59.90";
    r.quantity = "1000";
    r.properties = "20000:3275069;";
    // The production and stock dates are left empty, and the block carries ";;" before supplier;
    // the 5.X test expects this text back unchanged.
    r.food_params = gbk(
        "contact:0451-88888888;design_code:GB/T 1354;factory:五常米业，有限公司;factory_site:黑龙"
        "江五常;food_additive:无;mix:大米;period:365天;plan_storage:阴凉干燥处;prd_license_no:QS23"
        "01;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;;supplier:"
        "五常米"
        "业，有限公司;");
    r.description = gbk("<p>新米上市</p>");
    r.wireless_description = "<wapDesc></wapDesc>";
    // Only the main picture, with the same format-dependent field as in dress.
    r.picture_entries = P1 + (format == PackageFormat::v5 ? ":1:0:|;" : ":0:0:|;");
    return r;
}

ItemRecord shirt() {
    ItemRecord r;
    r.item_id = "520005";
    // A short record with doubled quotes in the title and most columns left empty.
    r.title = gbk("正品\"\"特价\"\"包邮 T恤");
    r.category_id = "50000436";
    r.location_state = gbk("上海");
    r.location_city = gbk("上海");
    r.price = "39.00";
    r.quantity = "5";
    r.subtitle = gbk("纯棉");
    return r;
}

class GoldenPackageTest : public JobTest {
protected:
    void run_job(PackageFormat format, const std::vector<ItemRecord>& records,
                 const std::vector<ItemEntry>& rows) {
        // The format goes into the saved options before the job, so both the rows and the header
        // use it.
        Options saved = options.saved();
        saved.package_format = format;
        options.set_saved(saved);
        // Records are keyed by item id; a row with no record (520004 in list()) fails and writes
        // no row.
        for (const ItemRecord& record : records) stages.records[record.item_id] = record;
        for (const ItemEntry& row : rows) items.append(row);
        run_in_list_order();
        run_to_end();
    }

    void expect_golden(const std::string& name) {
        const Text written = read_file_bytes(csv_file());
        const auto golden_path = DATA / name;
        // In update mode the written bytes are first stored as the expected file, so the
        // comparison that follows always passes.
        if (std::getenv("SHELF_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(write_file_bytes(golden_path, written));
        }
        EXPECT_EQ(written, read_file_bytes(golden_path)) << name;
    }

    std::vector<ItemEntry> list() {
        // The fourth row has no record in either test, so exactly one item fails.
        return {{gbk("连衣裙"), "128.00", "http://item.example/520001", "520001"},
                {gbk("空字段"), "1.00", "http://item.example/520002", "520002"},
                {gbk("大米"), "59.90", "http://item.example/520003", "520003"},
                {gbk("失败的宝贝"), "9.00", "http://item.example/520004", "520004"},
                {gbk("T恤"), "39.00", "http://item.example/520005", "520005"}};
    }
};

TEST_F(GoldenPackageTest, FiveXPackageIsByteExact) {
    run_job(PackageFormat::v5, {dress(PackageFormat::v5), bare(), rice(PackageFormat::v5), shirt()},
            list());
    expect_golden("package_v5.csv");

    const auto rows = package_rows();
    // Three leading lines plus the four items that had records.
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), PACKAGE_FIELDS_V5);
    EXPECT_EQ(rows[3][0], gbk("2015新款 韩版\"修身\"连衣裙 女"));
    EXPECT_EQ(rows[3][20], gbk("<p><img src=\"file:///tmp/pkg/csv1447837200/abc/"
                               "1a2b3c4d5e6f7a8b.jpg\" /></p><p>面料：\"棉\"</p><a href=\""
                               "http://shop.example/\">店铺首页</a>"));
    // Column 43 keeps the food block byte for byte, double semicolon included.
    EXPECT_EQ(rows[5][43], rice(PackageFormat::v5).food_params);
    EXPECT_EQ(host.summaries().front().failure_count, 1);
    EXPECT_EQ(items.size(), 1u);  // the failed item stays
}

TEST_F(GoldenPackageTest, FourXPackageIsByteExact) {
    run_job(PackageFormat::v4, {dress(PackageFormat::v4), bare(), rice(PackageFormat::v4), shirt()},
            list());
    expect_golden("package_v4.csv");

    const auto rows = package_rows();
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) EXPECT_EQ(row.size(), PACKAGE_FIELDS_V4);
    // The 4.X property alias column gains a trailing semicolon.
    EXPECT_EQ(rows[1][41], gbk("1627207:28341:深蓝色;"));
    // Even the bare record gets a link built from its item id in column 45.
    EXPECT_EQ(rows[2][45], "http://detail.mall.example/item.htm?id=520002&");
}

// Contents no producer escapes still give well-formed rows of 49 fields.
TEST_F(GoldenPackageTest, AwkwardContentsKeepEveryRowWellFormed) {
    ItemRecord quotes;
    quotes.item_id = "1";
    quotes.title = "A\"B";
    quotes.location_state = gbk("浙\"江");
    // A comma and raw quotes must stay inside their fields without splitting the row.
    quotes.price = "1,000";
    quotes.description = "<a href=\"x\">";
    ItemRecord bars;
    bars.item_id = "2";
    bars.title = gbk("竖线|*|星号");
    bars.subtitle = "x|*";
    bars.property_aliases = gbk("1627207:28341:红|*|色;");
    bars.food_params = "contact:1\r\n2;";
    bars.location_city = gbk("哈") + "\xB6";  // half a character at the end
    // Two rows with ids 1 and 2, each matched to one of the records above.
    run_job(PackageFormat::v5, {quotes, bars}, {{"q", "1", "u", "1"}, {"b", "1", "u", "2"}});
    expect_golden("package_awkward_v5.csv");

    const auto rows = package_rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].size(), PACKAGE_FIELDS_V5);
    EXPECT_EQ(rows[4].size(), PACKAGE_FIELDS_V5);
    // Raw quotes come back as written, so the writer quotes these fields itself.
    EXPECT_EQ(rows[3][0], "A\"B");
    EXPECT_EQ(rows[3][4], gbk("浙\"江"));
    EXPECT_EQ(rows[3][7], "1,000");
    EXPECT_EQ(rows[3][20], "<a href=\"x\">");
    // A "|*" sequence inside a field comes back with a full-width star in both the title and the
    // subtitle.
    EXPECT_EQ(rows[4][0], gbk("竖线|＊|星号"));
    // The unpaired final byte is replaced by "?".
    EXPECT_EQ(rows[4][5], gbk("哈") + "?");
    // The line break inside the food field stays inside the field and does not end the row.
    EXPECT_EQ(rows[4][43], "contact:1\r\n2;");
    EXPECT_EQ(rows[4][48], gbk("x|＊"));
}

}  // namespace
}  // namespace shelf
