/*
 * Tests how the options file is found, created, read into the options page and written back,
 * inside a temporary folder laid out as program folder, desktop and user config folder. The
 * fixture writes GBK text to options/options.ini below the program folder and reads single keys
 * back with a marker default. ensure_options_file is checked for first creation, for fallback to
 * the user config folder and for the reports it gives when no place is usable. load_options and
 * save_options are checked key by key, including the fixed order in which a save writes keys and
 * the points where it stops early, and the holder forms that keep page and record together.
 */
#include "config/options_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/temp_dir.h"
#include "text/ini_profile.h"

namespace shelf {
namespace {

using testing::read_file_bytes;
using testing::TempDir;
using testing::write_file_bytes;
namespace fs = std::filesystem;

// Every file the tests write goes through this, so values such as 假 and 真 typed in UTF-8 source
// reach the file as GBK bytes; strings read back are compared against gbk(...) rather than against
// the raw literal.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

class OptionsFileTest : public ::testing::Test {
protected:
    // Must stay the first member: members are built in declaration order and every path below is
    // derived from dir, so moving it down would build those paths from an unconstructed TempDir.
    TempDir dir;
    fs::path app = dir / "app";
    // Arguments are program folder, desktop folder and user config folder, in that order; the
    // fallback test expects options to land under the third as options/options.ini.
    FixedPlatformPaths paths{app, dir / "desktop", dir / "config"};
    // The place ensure_options_file chooses when the program folder is usable, as the first-start
    // test checks.
    fs::path file = app / "options" / "options.ini";

    // Creates the options folder first so the write has somewhere to land; because this is a void
    // helper, a failed ASSERT_TRUE ends only the helper and the calling test carries on.
    void write_options(std::string_view utf8) {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(write_file_bytes(file, gbk(utf8)));
    }
    // The "<missing>" default lets a test tell a key that was never written apart from one saved
    // empty, as the early-stop save test does for bmby.
    Text read_key(std::string_view section, std::string_view key) {
        return read_profile_string(file, section, key, "<missing>");
    }
};

// From an empty temp folder the options folder and file are created holding exactly
// DEFAULT_OPTIONS_TEXT, with no fallback and no log note; loading that file then fills both the
// page and the saved record.
TEST_F(OptionsFileTest, FirstStartCreatesFolderAndDefaultFileThenLoadsItsPage) {
    const OptionsLocation location = ensure_options_file(paths);
    EXPECT_EQ(location.file, file);
    EXPECT_EQ(location.folder, app / "options");
    EXPECT_TRUE(location.created);
    EXPECT_FALSE(location.fallback);
    EXPECT_TRUE(location.usable);
    EXPECT_TRUE(location.log_note.empty());
    EXPECT_EQ(read_file_bytes(file), DEFAULT_OPTIONS_TEXT);

    OptionsPageState page;
    Options saved;
    // Starting the saved flag at false shows that load_options overwrites the record from the file
    // instead of leaving its prior value.
    saved.download_description_pictures = false;
    load_options(file, page, saved);

    OptionsPageState expected;
    expected.download_description_pictures = true;
    expected.failure_choice = CHOICE_RETRY;
    expected.link_choice = LinkHandling::keep;
    expected.format_choice = PackageFormat::v5;
    EXPECT_EQ(page, expected);
    EXPECT_TRUE(saved.download_description_pictures);
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::retry_then_delete);
    EXPECT_EQ(saved.package_format, PackageFormat::v5);
}

// A file that exists, even an empty one, is never replaced by the default text, and loading it
// gives each key its own built-in default.
TEST_F(OptionsFileTest, ExistingEmptyFileIsLeftAloneAndReadsTheDefaults) {
    write_options("");
    const OptionsLocation location = ensure_options_file(paths);
    EXPECT_FALSE(location.created);
    EXPECT_EQ(read_file_bytes(file), "");

    OptionsPageState page;
    page.mall_custom_to_standard = true;  // everything below must come from the file
    // Preset to v4 so the expected v5 shows a missing type key resets the format instead of
    // leaving the page's value.
    page.format_choice = PackageFormat::v4;
    Options saved;
    load_options(file, page, saved);

    OptionsPageState expected;
    expected.download_description_pictures = true;
    expected.failure_choice = CHOICE_RETRY;
    // Remove here but keep after loading DEFAULT_OPTIONS_TEXT: a missing qcl key is read as
    // remove, so keep on first start comes from the default file's contents, not from the key
    // being absent.
    expected.link_choice = LinkHandling::remove;
    expected.format_choice = PackageFormat::v5;
    EXPECT_EQ(page, expected);
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::retry_then_delete);
}

// The program folder path is taken by a regular file, so the options file is created with the
// default text in the user config folder and the note records the new path.
TEST_F(OptionsFileTest, UnwritableProgramFolderFallsBackToTheUserConfigFolder) {
    // A file where the program folder should be: nothing can be created inside it.
    ASSERT_TRUE(write_file_bytes(app, "not a folder"));
    const OptionsLocation location = ensure_options_file(paths);
    EXPECT_TRUE(location.fallback);
    EXPECT_TRUE(location.usable);
    EXPECT_TRUE(location.created);
    EXPECT_EQ(location.file, dir / "config" / "options" / "options.ini");
    EXPECT_EQ(read_file_bytes(location.file), DEFAULT_OPTIONS_TEXT);
    // The note is NOTE_OPTIONS_FALLBACK, then the file's path as GBK text, then CRLF.
    EXPECT_EQ(location.log_note,
              Text(NOTE_OPTIONS_FALLBACK) + text_from_path(location.file) + "\r\n");

    // A second start finds the file there and leaves it as it is.
    ASSERT_TRUE(write_file_bytes(location.file, "[SAVE]\r\ntype=4"));
    const OptionsLocation again = ensure_options_file(paths);
    // fallback stays true on the second start because the program folder is still unusable, while
    // created turns false since the file was found.
    EXPECT_TRUE(again.fallback);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(read_file_bytes(again.file), "[SAVE]\r\ntype=4");
}

// A folder chosen on purpose keeps the options or gives none: they never move elsewhere.
TEST_F(OptionsFileTest, WithoutFallbackAnUnusableFileIsReportedAndNothingMoves) {
    // spoil breaks the default place in one way; problem is a fragment that must appear in the
    // reported problem text for that kind of break.
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* problem;
    };
    // Two kinds of breakage: options.ini itself is a folder, or the program folder is a regular
    // file so nothing can be made below it.
    const Case cases[] = {
        {"file is a folder", [&] { fs::create_directories(file); }, "not a file"},
        {"folder is a file", [&] { ASSERT_TRUE(write_file_bytes(app, "x")); }, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's damage; the second case needs app to be absent so it can be
        // written as a file.
        fs::remove_all(app);
        c.spoil();
        // With OptionsFallback::none the result keeps pointing at the default file and is marked
        // unusable, and the user config folder is not even created.
        const OptionsLocation location = ensure_options_file(paths, OptionsFallback::none);
        EXPECT_FALSE(location.usable);
        EXPECT_FALSE(location.fallback);
        EXPECT_EQ(location.file, file);
        EXPECT_NE(location.problem.find(c.problem), std::string::npos) << location.problem;
        EXPECT_FALSE(fs::exists(dir / "config"));
    }
    // The program's own choice still falls back, and says why the first folder was left.
    const OptionsLocation fallback = ensure_options_file(paths);
    EXPECT_TRUE(fallback.fallback);
    EXPECT_TRUE(fallback.usable);
    EXPECT_FALSE(fallback.problem.empty());
}

// Both the program folder and the user config folder paths are regular files, so no place works
// and the note starts with NOTE_OPTIONS_UNAVAILABLE.
TEST_F(OptionsFileTest, NoWritableFolderAtAllLeavesTheDefaultsAndSaysSo) {
    ASSERT_TRUE(write_file_bytes(app, "x"));
    ASSERT_TRUE(write_file_bytes(dir / "config", "x"));
    const OptionsLocation location = ensure_options_file(paths);
    EXPECT_FALSE(location.usable);
    EXPECT_TRUE(location.log_note.starts_with(NOTE_OPTIONS_UNAVAILABLE));

    OptionsPageState page;
    Options saved;
    // Loading from the unusable path still leaves the page holding the built-in defaults.
    load_options(location.file, page, saved);
    EXPECT_TRUE(page.download_description_pictures);
    EXPECT_EQ(page.failure_choice, CHOICE_RETRY);
    EXPECT_EQ(page.format_choice, PackageFormat::v5);
}

// file_utf8 is written through gbk before loading; check receives the page and the saved record
// produced by that one load.
struct LoadCase {
    const char* name;
    const char* file_utf8;
    std::function<void(const OptionsPageState&, const Options&)> check;
};

// Each case loads one small file into a page preset away from the defaults and checks only the
// fields its keys touch. Rules shown: download is unchecked by 假 and by 1 alike, zly is checked by
// any non-empty value including 0, the other flags are unchecked by 2 and checked by 1 or x, fall
// maps 1 to keep and 2 to delete, qcl 3 is replace, and type gives v4 only for 4.
TEST_F(OptionsFileTest, LoadReadsEachKeyByItsOwnRule) {
    const std::vector<LoadCase> cases = {
        {"download=假 unchecks", "[DL_PIC]\r\ndownload=假",
         [](const OptionsPageState& p, const Options& s) {
             EXPECT_FALSE(p.download_description_pictures);
             EXPECT_FALSE(s.download_description_pictures);
         }},
        {"download=1 unchecks", "[DL_PIC]\r\ndownload=1",
         [](const OptionsPageState& p, const Options&) {
             EXPECT_FALSE(p.download_description_pictures);
         }},
        {"section and key names ignore case", "[dl_pic]\r\nDOWNLOAD=假\r\n[save]\r\nTYPE=4",
         [](const OptionsPageState& p, const Options& s) {
             EXPECT_FALSE(p.download_description_pictures);
             EXPECT_EQ(p.format_choice, PackageFormat::v4);
             EXPECT_EQ(s.package_format, PackageFormat::v4);
         }},
        {"zly=0 checks", "[DL_PIC]\r\nzly=0",
         [](const OptionsPageState& p, const Options&) { EXPECT_TRUE(p.drop_long_custom_names); }},
        {"zly=abc checks", "[DL_PIC]\r\nzly=abc",
         [](const OptionsPageState& p, const Options&) { EXPECT_TRUE(p.drop_long_custom_names); }},
        {"empty and 2 uncheck", "[DL_PIC]\r\nzly=\r\nxsby=2\r\nbmby=1\r\nqccx=2\r\nzdyzbb=x",
         [](const OptionsPageState& p, const Options&) {
             // An empty zly unchecks, unlike 0 or abc.
             EXPECT_FALSE(p.drop_long_custom_names);
             EXPECT_FALSE(p.remove_sales_properties);
             EXPECT_TRUE(p.remove_property_aliases);
             EXPECT_FALSE(p.remove_promotion_tables);
             EXPECT_TRUE(p.mall_custom_to_standard);
         }},
        {"fall=1 selects the first item", "[DL_PIC]\r\nfall=1",
         [](const OptionsPageState& p, const Options& s) {
             // Page and record move together: the choice text and the policy enum both follow
             // fall.
             EXPECT_EQ(p.failure_choice, CHOICE_KEEP);
             EXPECT_EQ(s.picture_failure_policy, PictureFailurePolicy::keep);
         }},
        {"fall=2 selects the second item", "[DL_PIC]\r\nfall=2",
         [](const OptionsPageState& p, const Options& s) {
             EXPECT_EQ(p.failure_choice, CHOICE_DELETE);
             EXPECT_EQ(s.picture_failure_policy, PictureFailurePolicy::delete_picture);
         }},
        {"fall=7 changes nothing", "[DL_PIC]\r\nfall=7",
         [](const OptionsPageState& p, const Options& s) {
             // 7 matches no item, so the page keeps its preset text and the record's policy keeps
             // the none it started with.
             EXPECT_EQ(p.failure_choice, Text("previous"));
             EXPECT_EQ(s.picture_failure_policy, PictureFailurePolicy::none);
         }},
        {"qcl=3 checks replace and fills the box", "[DL_PIC]\r\nqcl=3\r\nqcllr=http://a.example/",
         [](const OptionsPageState& p, const Options&) {
             // qcllr fills the link box; the save test shows it is read even when qcl is not 3.
             EXPECT_EQ(p.link_choice, LinkHandling::replace);
             EXPECT_EQ(p.replacement_link, "http://a.example/");
         }},
        {"qcl=9 checks no link button", "[DL_PIC]\r\nqcl=9",
         [](const OptionsPageState& p, const Options&) { EXPECT_FALSE(p.link_choice); }},
        {"type other than 4 is 5.X", "[SAVE]\r\ntype=6",
         [](const OptionsPageState& p, const Options& s) {
             // Any type other than 4 means v5, overriding the v4 preset.
             EXPECT_EQ(p.format_choice, PackageFormat::v5);
             EXPECT_EQ(s.package_format, PackageFormat::v5);
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_options(c.file_utf8);
        OptionsPageState page;
        // Non-default presets let a case such as fall=7 show that a value was left untouched
        // instead of reset.
        page.failure_choice = "previous";
        page.link_choice = LinkHandling::keep;
        page.format_choice = PackageFormat::v4;
        Options saved;
        load_options(file, page, saved);
        c.check(page, saved);
    }
}

// A page with a mix of checked and unchecked flags plus delete, remove and v4 choices, so one save
// exercises both the 1 and the 2 form of the flag keys.
OptionsPageState full_page() {
    OptionsPageState page;
    page.download_description_pictures = false;
    page.failure_choice = Text(CHOICE_DELETE);
    page.link_choice = LinkHandling::remove;
    page.replacement_link = "http://new.example/";
    page.mall_custom_to_standard = true;
    page.remove_promotion_tables = false;
    page.drop_long_custom_names = true;
    page.remove_sales_properties = false;
    page.remove_property_aliases = true;
    page.format_choice = PackageFormat::v4;
    return page;
}

TEST_F(OptionsFileTest, SaveWritesEveryKeyAndReportsSaved) {
    // taobao_only and qcllr start with values that must survive the save.
    write_options("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nqcllr=http://old.example/");
    Options saved;
    const SaveOptionsResult result = save_options(file, full_page(), saved);
    EXPECT_EQ(result.outcome, SaveOutcome::saved);
    EXPECT_EQ(result.message.text, MESSAGE_SAVED);
    EXPECT_EQ(result.message.caption, CAPTION_NOTICE);

    // An unchecked download is written as TEXT_FALSE, not as a number.
    EXPECT_EQ(read_key("DL_PIC", "download"), TEXT_FALSE);
    EXPECT_EQ(read_key("DL_PIC", "fall"), "2");
    // fall 2 is the delete choice and qcl 2 is remove.
    EXPECT_EQ(read_key("DL_PIC", "qcl"), "2");
    EXPECT_EQ(read_key("DL_PIC", "qcllr"), "http://old.example/");  // only written for 3
    // Flag keys are written as 1 when checked and 2 when unchecked: zly, bmby and zdyzbb are
    // checked in full_page, xsby and qccx are not.
    EXPECT_EQ(read_key("DL_PIC", "zly"), "1");
    EXPECT_EQ(read_key("DL_PIC", "xsby"), "2");
    EXPECT_EQ(read_key("DL_PIC", "bmby"), "1");
    EXPECT_EQ(read_key("DL_PIC", "qccx"), "2");
    EXPECT_EQ(read_key("DL_PIC", "zdyzbb"), "1");
    EXPECT_EQ(read_key("SAVE", "type"), "4");
    // taobao_only is not a page field, so the save leaves it as it was.
    EXPECT_EQ(read_key("DL_PIC", "taobao_only"), TEXT_FALSE);

    // The saved record takes the page's values once the save succeeds.
    EXPECT_FALSE(saved.download_description_pictures);
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::delete_picture);
    EXPECT_EQ(saved.package_format, PackageFormat::v4);

    // What was saved loads back into the same page.
    OptionsPageState page;
    Options reloaded;
    load_options(file, page, reloaded);
    OptionsPageState expected = full_page();
    // qcllr kept the old link, and loading reads it into the box even with qcl at 2.
    expected.replacement_link = "http://old.example/";
    EXPECT_EQ(page, expected);
}

// A file whose lines end in a lone CR (as some editors save it) keeps its settings.
TEST_F(OptionsFileTest, LinesEndedByALoneCrLoadAndSaveInPlace) {
    // Values chosen to differ from every default, so a load that missed CR-only lines would fail
    // the checks below.
    const std::string cr_only =
        "[DL_PIC]\rdownload=假\rfall=1\rqcl=3\rqcllr=http://r.example/\r[SAVE]\rtype=4\r";
    write_options(cr_only);
    OptionsPageState page;
    Options saved;
    load_options(file, page, saved);
    EXPECT_FALSE(page.download_description_pictures);
    EXPECT_EQ(page.failure_choice, CHOICE_KEEP);
    EXPECT_EQ(page.link_choice, LinkHandling::replace);
    EXPECT_EQ(page.replacement_link, "http://r.example/");
    EXPECT_EQ(page.format_choice, PackageFormat::v4);

    // Saving the same values back must rewrite the keys in place instead of adding fresh sections.
    ASSERT_EQ(save_options(file, page, saved).outcome, SaveOutcome::saved);
    const std::string after = read_file_bytes(file);
    // find and rfind agree only when the header appears at most once, so an appended second [SAVE]
    // or [DL_PIC] would fail here.
    EXPECT_EQ(after.find("[SAVE]"), after.rfind("[SAVE]"));
    EXPECT_EQ(after.find("[DL_PIC]"), after.rfind("[DL_PIC]"));
    // Unchanged values keep their original bytes, lone CRs included, at the start of the file.
    EXPECT_TRUE(after.starts_with(gbk("[DL_PIC]\rdownload=假\rfall=1\rqcl=3\r")));
    OptionsPageState reloaded;
    load_options(file, reloaded, saved);
    EXPECT_EQ(reloaded, page);
}

// A checked zly is written back as 1 even though it was loaded from 0.
TEST_F(OptionsFileTest, ZlyZeroLoadsCheckedAndSavesAsOne) {
    write_options("[DL_PIC]\r\nfall=3\r\nzly=0");
    OptionsPageState page;
    Options saved;
    load_options(file, page, saved);
    ASSERT_TRUE(page.drop_long_custom_names);
    EXPECT_EQ(save_options(file, page, saved).outcome, SaveOutcome::saved);
    EXPECT_EQ(read_key("DL_PIC", "zly"), "1");
}

// Save writes keys in a fixed order and stops at the first missing choice: download is written,
// then the empty failure choice ends the save before fall, qcl, zly and type, and only record
// fields for keys already written change.
TEST_F(OptionsFileTest, EmptyFailureChoiceStopsAfterWritingDownload) {
    write_options("[DL_PIC]\r\ndownload=真\r\nfall=1\r\nqcl=1\r\nzly=2\r\n[SAVE]\r\ntype=5");
    OptionsPageState page = full_page();
    page.failure_choice.clear();
    Options saved;
    saved.picture_failure_policy = PictureFailurePolicy::keep;
    const SaveOptionsResult result = save_options(file, page, saved);
    EXPECT_EQ(result.outcome, SaveOutcome::needs_failure_policy);
    EXPECT_EQ(result.message.text, MESSAGE_SET_FAILURE_POLICY);
    EXPECT_EQ(result.message.caption, CAPTION_INFO);
    EXPECT_EQ(read_key("DL_PIC", "download"), TEXT_FALSE);
    EXPECT_EQ(read_key("DL_PIC", "fall"), "1");
    EXPECT_EQ(read_key("DL_PIC", "qcl"), "1");
    EXPECT_EQ(read_key("DL_PIC", "zly"), "2");
    EXPECT_EQ(read_key("SAVE", "type"), "5");
    // The record follows the file: download was written so it updates, while policy and format
    // keep their earlier values.
    EXPECT_FALSE(saved.download_description_pictures);
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::keep);
    EXPECT_EQ(saved.package_format, PackageFormat::v5);
}

// Further along the order, download, fall and qcl=3 are written, then the empty replacement link
// stops the save before qcllr and every later key.
TEST_F(OptionsFileTest, ReplaceWithEmptyLinkStopsAfterWritingQcl) {
    write_options(
        "[DL_PIC]\r\ndownload=真\r\nfall=1\r\nqcl=1\r\nqcllr=keep-me\r\nzly=2\r\n"
        "[SAVE]\r\ntype=5");
    OptionsPageState page = full_page();
    page.link_choice = LinkHandling::replace;
    page.replacement_link.clear();
    Options saved;
    const SaveOptionsResult result = save_options(file, page, saved);
    EXPECT_EQ(result.outcome, SaveOutcome::needs_replacement_link);
    EXPECT_EQ(result.message.text, MESSAGE_FILL_REPLACEMENT_LINK);
    EXPECT_EQ(result.message.caption, CAPTION_INFO);
    EXPECT_EQ(read_key("DL_PIC", "download"), TEXT_FALSE);
    EXPECT_EQ(read_key("DL_PIC", "fall"), "2");
    EXPECT_EQ(read_key("DL_PIC", "qcl"), "3");
    EXPECT_EQ(read_key("DL_PIC", "qcllr"), "keep-me");
    EXPECT_EQ(read_key("DL_PIC", "zly"), "2");  // not reached
    // Absent because the stop comes before bmby is ever added.
    EXPECT_EQ(read_key("DL_PIC", "bmby"), "<missing>");
    EXPECT_EQ(read_key("SAVE", "type"), "5");
    EXPECT_EQ(saved.package_format, PackageFormat::v5);

    // No link button checked is saved as 3 as well.
    page.link_choice.reset();
    // With no button checked a link is required as well, so one is supplied; qcl becomes 3 and
    // qcllr is written.
    page.replacement_link = "http://x.example/";
    EXPECT_EQ(save_options(file, page, saved).outcome, SaveOutcome::saved);
    EXPECT_EQ(read_key("DL_PIC", "qcl"), "3");
    EXPECT_EQ(read_key("DL_PIC", "qcllr"), "http://x.example/");
}

// A failure choice matching no item skips the fall key without stopping the save: later keys such
// as type are still written.
TEST_F(OptionsFileTest, UnknownFailureChoiceKeepsFallAndGoesOn) {
    write_options("[DL_PIC]\r\nfall=1");
    OptionsPageState page = full_page();
    page.failure_choice = "something else";
    Options saved;
    saved.picture_failure_policy = PictureFailurePolicy::keep;
    EXPECT_EQ(save_options(file, page, saved).outcome, SaveOutcome::saved);
    EXPECT_EQ(read_key("DL_PIC", "fall"), "1");
    EXPECT_EQ(saved.picture_failure_policy, PictureFailurePolicy::keep);
    EXPECT_EQ(read_key("SAVE", "type"), "4");
}

TEST_F(OptionsFileTest, SaveThatCannotWriteReportsTheFailureAndKeepsTheSavedFields) {
    // The options "folder" is a file: nothing can be written below it.
    ASSERT_TRUE(write_file_bytes(app, "x"));
    Options saved;
    // Copy taken before the call, so any partial update to saved would show in the comparison.
    const Options before = saved;
    const SaveOptionsResult result = save_options(file, full_page(), saved);
    EXPECT_EQ(result.outcome, SaveOutcome::write_failed);
    EXPECT_NE(result.message.text, MESSAGE_SAVED);
    EXPECT_TRUE(result.message.text.starts_with(MESSAGE_SAVE_FAILED));
    EXPECT_EQ(saved, before);
}

// The holder forms keep page and record in one place: load fills both, set_page changes only the
// page, and save_options brings the saved fields up to the page.
TEST_F(OptionsFileTest, HolderFormsLoadAndSaveThroughTheSharedCopy) {
    write_options(
        "[DL_PIC]\r\ndownload=假\r\nfall=2\r\nqcl=3\r\nqcllr=http://r.example/\r\n"
        "[SAVE]\r\ntype=4");
    OptionsHolder holder;
    load_options(file, holder);
    EXPECT_EQ(holder.page().failure_choice, CHOICE_DELETE);
    // snapshot builds the LiveOptions that other code reads from the holder's current page and
    // record.
    LiveOptions live = holder.snapshot();
    EXPECT_FALSE(live.download_description_pictures);
    EXPECT_EQ(live.picture_failure_policy, PictureFailurePolicy::delete_picture);
    EXPECT_EQ(live.package_format, PackageFormat::v4);
    EXPECT_EQ(live.link_handling, LinkHandling::replace);
    EXPECT_EQ(live.replacement_link, "http://r.example/");

    OptionsPageState page = holder.page();
    page.format_choice = PackageFormat::v5;
    page.download_description_pictures = true;
    holder.set_page(page);
    // Saved fields wait for the save; the radio button itself is read live.
    live = holder.snapshot();
    EXPECT_EQ(live.package_format, PackageFormat::v4);
    EXPECT_EQ(live.selected_format, PackageFormat::v5);
    EXPECT_FALSE(live.download_description_pictures);

    EXPECT_EQ(save_options(file, holder).outcome, SaveOutcome::saved);
    live = holder.snapshot();
    // After the save the saved fields catch up with the page.
    EXPECT_EQ(live.package_format, PackageFormat::v5);
    EXPECT_TRUE(live.download_description_pictures);
}

}  // namespace
}  // namespace shelf
