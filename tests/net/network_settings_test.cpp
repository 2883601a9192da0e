// network.ini: defaults, every key, bad routing entries, the CA file.

#include "net/network_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

using shelf::testing::TempDir;

TEST(NetworkSettings, MissingFileGivesDefaults) {
    TempDir dir;
    const NetworkSettingsLoad load = load_network_settings(dir.path());
    const NetworkSettings defaults;
    EXPECT_TRUE(load.warnings.empty());
    EXPECT_EQ(load.settings.item_host, defaults.item_host);
    EXPECT_EQ(load.settings.maker_service_base, defaults.maker_service_base);
    EXPECT_TRUE(load.settings.connect_to.empty());
    EXPECT_TRUE(load.settings.ca_file.empty());
}

TEST(NetworkSettings, EveryKeyIsRead) {
    TempDir dir;
    const std::string ini =
        "[OTHER]\r\nitem_host=wrong.example\r\n"
        "[NET]\r\n"
        "maker_service_base = http://127.0.0.1:9000/ \r\n"
        "CONNECT_TO=:80:127.0.0.1:18080  item.shop.example:443:127.0.0.1:18443 bad "
        "[::1]:80:[::1]:1\r\n"
        "ca_file=certs/ca.pem\r\n"
        "login_page_url=https://login.test.example/\r\n"
        "item_host=item.test.example\r\nmall_item_host=mall.test.example\r\n"
        "sku_info_host=sku.test.example\r\nmobile_api_host=m.test.example\r\n"
        "open_api_gateway=gw.test.example\r\nopen_platform_host=open.test.example\r\n"
        "category_service=http://cat.test.example\r\nitem_get_service=http://get.test.example\r\n"
        "mobile_api_host=\r\n";
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "network.ini", ini));
    const NetworkSettingsLoad load = load_network_settings(dir.path());
    const NetworkSettings& s = load.settings;
    EXPECT_EQ(s.maker_service_base, "http://127.0.0.1:9000");
    EXPECT_EQ(s.connect_to,
              (std::vector<Text>{":80:127.0.0.1:18080", "item.shop.example:443:127.0.0.1:18443",
                                 "[::1]:80:[::1]:1"}));
    ASSERT_EQ(load.warnings.size(), 1u);
    EXPECT_TRUE(ends_with_text(load.warnings[0], "bad"));
    EXPECT_EQ(s.ca_file, dir.path() / "certs" / "ca.pem");
    EXPECT_EQ(s.login_page_url, "https://login.test.example/");
    EXPECT_EQ(s.item_host, "item.test.example");
    EXPECT_EQ(s.mall_item_host, "mall.test.example");
    EXPECT_EQ(s.sku_info_host, "sku.test.example");
    EXPECT_EQ(s.mobile_api_host, "m.test.example");  // the first line of a key counts
    EXPECT_EQ(s.open_api_gateway, "gw.test.example");
    EXPECT_EQ(s.open_platform_host, "open.test.example");
    EXPECT_EQ(s.category_service, "http://cat.test.example");
    EXPECT_EQ(s.item_get_service, "http://get.test.example");
}

TEST(NetworkSettings, InstallRefusesAnUnusableCaFileAndKeepsTheOldSettings) {
    TempDir dir;
    NetworkSettings first;
    first.item_host = "first.example";
    ASSERT_TRUE(install_network_settings(first));

    NetworkSettings broken;
    broken.ca_file = dir / "missing.pem";
    EXPECT_FALSE(install_network_settings(broken));
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "junk.pem", "not a certificate"));
    broken.ca_file = dir / "junk.pem";
    EXPECT_FALSE(install_network_settings(broken));
    EXPECT_EQ(network_settings()->item_host, "first.example");

    ASSERT_TRUE(install_network_settings(NetworkSettings{}));
}

TEST(NetworkSettings, ReplySizeLimitsAreReadAndBadValuesKeepTheDefaults) {
    const NetworkSettings defaults;
    EXPECT_EQ(defaults.max_body_bytes, 64u * 1024 * 1024);
    EXPECT_EQ(defaults.max_picture_bytes, 32u * 1024 * 1024);
    const NetworkSettingsLoad good = parse_network_settings(
        "[NET]\r\nmax_body_bytes=1000\r\nmax_picture_bytes = 2000 \r\n");
    EXPECT_TRUE(good.warnings.empty());
    EXPECT_EQ(good.settings.max_body_bytes, 1000u);
    EXPECT_EQ(good.settings.max_picture_bytes, 2000u);

    for (const char* bad : {"0", "-5", "64M", "1e9", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        const NetworkSettingsLoad load = parse_network_settings(
            "[NET]\r\nmax_body_bytes=" + std::string(bad) + "\r\nmax_picture_bytes=" + bad);
        EXPECT_EQ(load.settings.max_body_bytes, defaults.max_body_bytes);
        EXPECT_EQ(load.settings.max_picture_bytes, defaults.max_picture_bytes);
        ASSERT_EQ(load.warnings.size(), 2u);
        EXPECT_NE(load.warnings[0].find("max_body_bytes"), Text::npos);
        // The value as written, right after the key's "无效：".
        EXPECT_NE(load.warnings[1].find("max_picture_bytes \xCE\xDE\xD0\xA7\xA3\xBA" +
                                        std::string(bad) + "\xA3\xBB"),
                  Text::npos);
    }
}

TEST(NetworkSettings, ACaFileThatIsNoSmallRegularFileIsNeverRead) {
    TempDir dir;
    ASSERT_TRUE(shelf::testing::write_file_bytes(
        dir / "huge.pem", "-----BEGIN CERTIFICATE-----\n" + std::string(MAX_CA_FILE_BYTES, 'A')));
    std::filesystem::create_directories(dir / "folder.pem");
    // "不是普通文件" / "大于 1048576 字节"
    const std::string not_regular = "\xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE";
    const std::string too_large = "\xB4\xF3\xD3\xDA 1048576 \xD7\xD6\xBD\xDA";
    const struct {
        std::string ca_file;
        std::string reason;
    } cases[] = {
        {"/dev/zero", not_regular},
        {(dir / "folder.pem").string(), not_regular},
        {(dir / "huge.pem").string(), too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ca_file);
        ASSERT_TRUE(shelf::testing::write_file_bytes(
            dir / "network.ini", "[NET]\r\nitem_host=kept.example\r\nca_file=" + c.ca_file));
        const NetworkSettingsLoad load = load_network_settings(dir.path());
        // The key is dropped with the reason and the file named; the rest of the file stands.
        ASSERT_EQ(load.warnings.size(), 1u);
        EXPECT_NE(load.warnings[0].find(c.reason), Text::npos);
        EXPECT_TRUE(ends_with_text(load.warnings[0], c.ca_file));
        EXPECT_TRUE(load.settings.ca_file.empty());
        EXPECT_EQ(load.settings.item_host, "kept.example");

        // Handed over directly, it is refused as any unusable CA file is.
        NetworkSettings direct;
        direct.ca_file = c.ca_file;
        EXPECT_FALSE(install_network_settings(direct));
    }
    ASSERT_TRUE(install_network_settings(NetworkSettings{}));
}

}  // namespace
}  // namespace shelf
