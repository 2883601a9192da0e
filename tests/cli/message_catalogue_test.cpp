/*
 * Tests MessageCatalogue against the catalogue compiled for this build. It checks that the whole
 * file parses and translates, that empty, foreign or cut-short bytes are refused, and that
 * language_of_locale drops encoding and modifier suffixes, turns "-" into "_" and maps C and POSIX
 * to empty.
 */
#include "cli/message_catalogue.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shelf::cli {
namespace {

// The catalogue msgfmt compiled from cli/po/zh_CN.po for this build.
std::string compiled_catalogue() { return shelf::testing::read_file_bytes(SHELF_ZH_CN_CATALOGUE); }

TEST(MessageCatalogue, ReadsTheCompiledCatalogueOfTheBuild) {
    const std::string bytes = compiled_catalogue();
    // The path in the message shows which build file was empty or unreadable.
    ASSERT_FALSE(bytes.empty()) << SHELF_ZH_CN_CATALOGUE;
    const std::optional<MessageCatalogue> catalogue = MessageCatalogue::parse(bytes);
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_GT(catalogue->size(), 50u);
    EXPECT_EQ(catalogue->translate("stopped: nothing was written"), "已停止：没有写入任何内容");
    // A text missing from the catalogue comes back unchanged rather than empty.
    EXPECT_EQ(catalogue->translate("a text it does not hold"), "a text it does not hold");
    EXPECT_EQ(catalogue->translate(""), "");  // the header entry is no translation
}

TEST(MessageCatalogue, DamagedBytesAreNoCatalogue) {
    const std::string bytes = compiled_catalogue();
    // Above 64 bytes, both the 20-byte prefix and the half are strictly shorter than the whole
    // file.
    ASSERT_GT(bytes.size(), 64u);
    for (const std::string& damaged :
         {std::string(), std::string("not a catalogue at all"), bytes.substr(0, 20),
          bytes.substr(0, bytes.size() / 2)}) {
        // The size in the message tells which damaged case parsed.
        EXPECT_FALSE(MessageCatalogue::parse(damaged).has_value()) << damaged.size();
    }
}

TEST(MessageCatalogue, LanguageOfALocaleName) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh_CN"}, {"zh-CN", "zh_CN"}, {"de_DE@euro", "de_DE"},
        {"C", ""},                {"C.UTF-8", ""},    {"POSIX", ""},
        {"", ""},
    };
    for (const auto& [locale, language] : cases) EXPECT_EQ(language_of_locale(locale), language) << locale;
}

}  // namespace
}  // namespace shelf::cli
