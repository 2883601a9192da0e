// Which settings files are read as UTF-8: real GBK texts that are well-formed UTF-8 by
// chance stay GBK; a UTF-8 file keeps working, and the next save writes it in GBK.

#include "text/settings_encoding.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

TEST(SettingsEncoding, TellsUtf8FromGbkThatLooksLikeIt) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"ASCII only", "[RULES]\r\nprice_factor=1.5\r\n", false},
        {"GBK that is no UTF-8", utf8_to_gbk("skip_words=床品|二手\r\n"), false},
        {"UTF-8 Chinese", "skip_words=床品|二手\r\n", true},
        {"UTF-8 full-width signs only", "title_prefix=【】\r\n", true},
        {"UTF-8 with a character GBK lacks", "title_suffix=包邮😀\r\n", true},
        {"the mark alone decides", bom + "price_factor=1.5\r\n", true},
        // GBK words that are well-formed UTF-8: 谢谢 is D0BB D0BB, two Cyrillic letters;
        // 小写 two more; 隆隆 spells inverted exclamation marks, which GBK lacks.
        {"GBK 谢谢", utf8_to_gbk("title_suffix=谢谢\r\n"), false},
        {"GBK 小写", utf8_to_gbk("title_replace=大写=>小写\r\n"), false},
        {"GBK 隆隆", utf8_to_gbk("title_prefix=隆隆\r\n"), false},
        {"GBK 鞋 and 薪", utf8_to_gbk("skip_words=鞋|薪\r\n"), false},
        // Where the two cannot be told apart: a text that reads as sense in both is taken as
        // UTF-8 ("浣犲ソ" in GBK is "你好" in UTF-8); a UTF-8 file of Latin signs only as GBK.
        {"GBK 浣犲ソ", utf8_to_gbk("title_prefix=浣犲ソ\r\n"), true},
        {"UTF-8 × only", "title_suffix=×2\r\n", false},
        // A sign GBK lacks beside Chinese: as GBK these bytes hold undefined pairs.
        {"UTF-8 with a no-break space", "title_prefix=【精选】\r\ntitle_suffix=\xC2\xA0包邮\r\n",
         true},
        {"broken UTF-8", "title_prefix=\xE5\xBA\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings_bytes_are_utf8(c.bytes), c.utf8);
        const SettingsText text = settings_text(c.bytes);
        EXPECT_EQ(text.from_utf8, c.utf8);
        if (!c.utf8) EXPECT_EQ(text.text, c.bytes);
    }
    const SettingsText marked = settings_text(bom + "title_prefix=新\r\n");
    EXPECT_EQ(marked.text, utf8_to_gbk("title_prefix=新\r\n"));
}

TEST(SettingsEncoding, AUtf8FileIsReadAsGbkTextAndASaveWritesItInGbk) {
    TempDir dir;
    const auto file = dir / "options.ini";
    // As an editor saves the documented example: UTF-8, LF line ends.
    ASSERT_TRUE(write_file_bytes(file, "[RULES]\ntitle_prefix=【精选】\nskip_words=床品\n"));
    EXPECT_TRUE(settings_file_is_utf8(file));
    EXPECT_EQ(read_profile_string(file, "RULES", "title_prefix"), utf8_to_gbk("【精选】"));
    EXPECT_EQ(read_profile_string(file, "RULES", "skip_words"), utf8_to_gbk("床品"));

    ASSERT_TRUE(write_profile_string(file, "RULES", "price_add", "2"));
    EXPECT_EQ(read_file_bytes(file),
              utf8_to_gbk("[RULES]\ntitle_prefix=【精选】\nskip_words=床品\nprice_add=2\n"));
    EXPECT_FALSE(settings_file_is_utf8(file));
    EXPECT_FALSE(settings_file_is_utf8(dir / "missing.ini"));

    // A GBK file that is well-formed UTF-8 by chance is left as it is.
    const std::string gbk = utf8_to_gbk("[RULES]\r\ntitle_suffix=谢谢\r\n");
    ASSERT_TRUE(write_file_bytes(file, gbk));
    EXPECT_EQ(read_profile_string(file, "RULES", "title_suffix"), utf8_to_gbk("谢谢"));
    ASSERT_TRUE(write_profile_string(file, "RULES", "title_suffix", utf8_to_gbk("谢谢")));
    EXPECT_EQ(read_file_bytes(file), gbk);
}

}  // namespace
}  // namespace shelf
