// The [PICTURES] section: values as people write them, each bad key refused with its own
// message, and the section saved and loaded with the options (absent when nothing is set).

#include "config/picture_settings.h"

#include <gtest/gtest.h>

#include "config/options_file.h"
#include "tests/support/temp_dir.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;
using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;

// Blank or whitespace-only text leaves the settings inactive, and values are trimmed and read as
// shown here: " 800 " is 800 and "JPEG" is jpeg. Percent and fraction forms both become permille,
// so 25% gives 250 and 0.35 gives 350; yes and no are the booleans.
TEST(PictureSettingsParse, ValuesAsWrittenAndTheirDefaults) {
    EXPECT_FALSE(parse_picture_settings({}).settings.active);
    EXPECT_FALSE(parse_picture_settings({.square = "  "}).settings.active);

    // The watermark must name an existing file, so one is written before parsing.
    TempDir dir;
    const fs::path mark = dir / "mark.png";
    ASSERT_TRUE(write_file_bytes(mark, "x"));
    const PictureSettingsParse all = parse_picture_settings(
        {.square = " 800 ", .max_side = "1200", .format = "JPEG", .jpeg_quality = "90",
         .watermark = mark.string(), .watermark_position = "centre", .watermark_size = "25%",
         .watermark_opacity = "0.35", .watermark_description = "yes", .min_side = "40",
         .dedupe = "no"});
    ASSERT_TRUE(all.ok()) << gbk_to_utf8(all.error);
    const PictureSettings& s = all.settings;
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.reshapes());
    EXPECT_EQ(s.square, 800);
    EXPECT_EQ(s.max_side, 1200);
    EXPECT_EQ(s.encoding, PictureEncoding::jpeg);
    EXPECT_EQ(s.jpeg_quality, 90);
    EXPECT_EQ(s.watermark, mark.string());
    EXPECT_EQ(s.watermark_position, WatermarkPosition::centre);
    EXPECT_EQ(s.watermark_permille, 250);
    EXPECT_EQ(s.opacity_permille, 350);
    EXPECT_TRUE(s.watermark_description);
    EXPECT_EQ(s.min_side, 40);
    EXPECT_FALSE(s.dedupe);

    // One key alone: everything else at its default; measuring and sharing reshape nothing.
    const PictureSettings only = parse_picture_settings({.min_side = "10"}).settings;
    EXPECT_TRUE(only.active);
    EXPECT_FALSE(only.reshapes());
    EXPECT_EQ(only.jpeg_quality, DEFAULT_JPEG_QUALITY);
    EXPECT_EQ(only.watermark_position, WatermarkPosition::bottom_right);
    EXPECT_TRUE(only.dedupe);
    // 0 is accepted for square although 399 is refused below.
    EXPECT_EQ(parse_picture_settings({.square = "0"}).settings.square, 0);
}

// Each bad value stops the parse, names its key and leaves the settings inactive; the error is
// MESSAGE_PICTURES_START, the key, "=", the value as given, then that key's own message.
TEST(PictureSettingsParse, EveryBadValueIsRefusedNamingItsKey) {
    struct Case {
        PictureSettingsText text;
        const char* key;
        std::string_view message;
    };
    const Case cases[] = {
        {{.square = "399"}, "square", MESSAGE_PICTURES_SQUARE},
        {{.square = "1601"}, "square", MESSAGE_PICTURES_SQUARE},
        {{.square = "800px"}, "square", MESSAGE_PICTURES_SQUARE},
        {{.max_side = "-5"}, "max_side", MESSAGE_PICTURES_SIDE},
        {{.min_side = "20001"}, "min_side", MESSAGE_PICTURES_SIDE},
        {{.format = "webp"}, "format", MESSAGE_PICTURES_FORMAT},
        {{.jpeg_quality = "0"}, "jpeg_quality", MESSAGE_PICTURES_QUALITY},
        {{.jpeg_quality = "101"}, "jpeg_quality", MESSAGE_PICTURES_QUALITY},
        {{.watermark = "/no/such/mark.png"}, "watermark", MESSAGE_PICTURES_WATERMARK_FILE},
        {{.watermark = "/"}, "watermark", MESSAGE_PICTURES_WATERMARK_FILE},
        {{.watermark_position = "middle"}, "watermark_position", MESSAGE_PICTURES_POSITION},
        {{.watermark_size = "0"}, "watermark_size", MESSAGE_PICTURES_SHARE},
        {{.watermark_size = "1.5"}, "watermark_size", MESSAGE_PICTURES_SHARE},
        {{.watermark_opacity = "0.1234"}, "watermark_opacity", MESSAGE_PICTURES_OPACITY},
        {{.watermark_description = "maybe"}, "watermark_description", MESSAGE_PICTURES_YES_NO},
        {{.dedupe = "2"}, "dedupe", MESSAGE_PICTURES_YES_NO},
    };
    for (const Case& c : cases) {
        const PictureSettingsParse parse = parse_picture_settings(c.text);
        Text value;
        // Reads the raw text through the member pointer in PICTURE_SETTING_KEYS, so the expected
        // message is built from exactly what was passed for that key.
        for (const PictureSettingKey& key : PICTURE_SETTING_KEYS)
            if (key.key == c.key) value = c.text.*key.field;
        EXPECT_EQ(parse.key, c.key);
        EXPECT_EQ(parse.error, Text(MESSAGE_PICTURES_START) + c.key + "=" + value + Text(c.message))
            << c.key << "=" << value;
        EXPECT_FALSE(parse.settings.active) << c.key;
    }
    // Compares one full message in UTF-8, pinning the exact wording the message constants produce.
    EXPECT_EQ(gbk_to_utf8(parse_picture_settings({.format = "webp"}).error),
              "图片处理：format=webp：格式只能是 keep 或 jpeg");
}

// SetUp starts each test from DEFAULT_OPTIONS_TEXT, and save() reloads the page from the file
// before replacing only its pictures, so every save writes the same other keys.
class PictureSettingsFileTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir / "options.ini";
    void SetUp() override { ASSERT_TRUE(write_file_bytes(file, Text(DEFAULT_OPTIONS_TEXT))); }
    SaveOptionsResult save(const PictureSettingsText& pictures, Options& saved) {
        OptionsPageState page;
        // The load's own record is thrown away so the caller's saved record changes only through
        // the save.
        Options ignored;
        load_options(file, page, ignored);
        page.pictures = pictures;
        return save_options(file, page, saved);
    }
};

// Empty text leaves no section; set keys are written under [PICTURES]; loading gives back the same
// text and settings; saving empty text again deactivates them.
TEST_F(PictureSettingsFileTest, SettingsAreSavedLoadedAndClearedWithTheOptions) {
    // Without settings the file stays without the section: pictures as downloaded.
    Options saved;
    ASSERT_EQ(save({}, saved).outcome, SaveOutcome::saved);
    EXPECT_EQ(read_file_bytes(file).find("[PICTURES]"), std::string::npos);
    EXPECT_FALSE(saved.pictures.active);

    const PictureSettingsText set{.square = "800", .format = "jpeg", .min_side = "30"};
    ASSERT_EQ(save(set, saved).outcome, SaveOutcome::saved);
    EXPECT_TRUE(saved.pictures.active);
    // Only the keys that were set appear, in this order, each on its own CRLF line.
    EXPECT_NE(read_file_bytes(file).find("[PICTURES]\r\nsquare=800\r\nformat=jpeg\r\nmin_side=30"),
              std::string::npos);

    OptionsPageState page;
    Options loaded;
    load_options(file, page, loaded);
    EXPECT_EQ(page.pictures, set);
    EXPECT_EQ(loaded.pictures, saved.pictures);
    // What every worker reads for an item carries them too.
    OptionsHolder holder;
    // holder.set takes page and record together, so the snapshot carries the record's parsed
    // settings.
    holder.set(page, loaded);
    EXPECT_EQ(holder.snapshot().pictures, saved.pictures);

    ASSERT_EQ(save({}, saved).outcome, SaveOutcome::saved);
    load_options(file, page, loaded);
    EXPECT_FALSE(loaded.pictures.active);
}

// A refused value ends the save with invalid_pictures before file or record change: the file bytes
// and the saved square stay as the previous save left them.
TEST_F(PictureSettingsFileTest, BadSettingsStopTheSaveAndAreNeverHalfApplied) {
    Options saved;
    ASSERT_EQ(save({.square = "800"}, saved).outcome, SaveOutcome::saved);
    const std::string before = read_file_bytes(file);
    const SaveOptionsResult result = save({.square = "100"}, saved);
    EXPECT_EQ(result.outcome, SaveOutcome::invalid_pictures);
    EXPECT_EQ(result.message.text,
              Text(MESSAGE_PICTURES_START) + "square=100" + Text(MESSAGE_PICTURES_SQUARE));
    EXPECT_EQ(read_file_bytes(file), before);
    EXPECT_EQ(saved.pictures.square, 800);

    // Edited by hand into something unreadable: no processing rather than part of it.
    ASSERT_TRUE(write_profile_string(file, SECTION_PICTURE_PROCESSING, "max_side", "big"));
    OptionsPageState page;
    Options loaded;
    load_options(file, page, loaded);
    // The record turns inactive while the page keeps the raw text, so the bad value is still there
    // to be corrected.
    EXPECT_FALSE(loaded.pictures.active);
    EXPECT_EQ(page.pictures.max_side, "big");
}

}  // namespace
}  // namespace shelf
