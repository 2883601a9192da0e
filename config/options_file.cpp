/*
 * Finds or creates the options file, reads it into the page state and the saved fields, and writes
 * the page back. `ensure_options_file` tries the folder beside the executable, then the per-user
 * config folder when allowed, and writes the default text only where no file exists yet.
 * `load_options` fills the page and saved fields key by key; `save_options` writes key by key and
 * updates `saved` only for what it has written, returning at the first failed write or missing
 * input. The holder overloads copy the current values out, work on them, and store them back.
 */
#include "config/options_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "text/ini_profile.h"

namespace shelf {

namespace fs = std::filesystem;

namespace {

// The keys as the options file names them; all but `type` are read and written in the pictures
// section, `type` in the save section.
constexpr std::string_view KEY_DOWNLOAD = "download";
constexpr std::string_view KEY_FALL = "fall";
constexpr std::string_view KEY_QCL = "qcl";
constexpr std::string_view KEY_QCLLR = "qcllr";
constexpr std::string_view KEY_ZLY = "zly";
constexpr std::string_view KEY_XSBY = "xsby";
constexpr std::string_view KEY_BMBY = "bmby";
constexpr std::string_view KEY_QCCX = "qccx";
constexpr std::string_view KEY_ZDYZBB = "zdyzbb";
constexpr std::string_view KEY_TYPE = "type";

// A folder we may keep the options in: it exists (or can be made) and takes a new file.
// Otherwise `problem` says why.
bool folder_is_writable(const fs::path& folder, Text& problem) {
    // Errors from `create_directories` are not checked themselves; `is_directory` decides, and
    // `ec` may carry an error into the message.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        problem = "the options folder cannot be made" + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    // A folder can exist yet refuse new files, so one byte is written and flushed to prove it; the
    // probe is removed on both paths.
    const fs::path probe = folder / ".write-probe";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (out) out << 'x';
        if (!out || !out.flush()) {
            out.close();
            fs::remove(probe, ec);
            problem = "the options folder cannot be written";
            return false;
        }
    }
    // A probe that cannot be removed does not make the folder unusable.
    fs::remove(probe, ec);
    return true;
}

// The folder holds the file afterwards (an existing file is never rewritten).
bool prepare(const fs::path& folder, const fs::path& file, bool& created, Text& problem) {
    // Reset first so a failed call never reports a file as newly created.
    created = false;
    if (!folder_is_writable(folder, problem)) return false;
    std::error_code ec;
    // An existing regular file is kept as it is, even an empty one; defaults are written only when
    // nothing is there.
    if (fs::exists(file, ec)) {
        if (fs::is_regular_file(file, ec)) return true;
        problem = "options.ini is there but is not a file";
        return false;
    }
    if (!write_file_atomic(file, DEFAULT_OPTIONS_TEXT)) {
        problem = std::string("options.ini cannot be created: ") + std::strerror(errno);
        return false;
    }
    created = true;
    return true;
}

// A missing or empty key and "2" read as unchecked; "1" or any other text reads as checked.
bool checked_unless_two(const Text& value) { return !value.empty() && value != "2"; }

}  // namespace

OptionsLocation ensure_options_file(const PlatformPaths& paths, OptionsFallback fallback_to) {
    OptionsLocation location;
    location.folder = paths.executable_folder() / OPTIONS_FOLDER_NAME;
    location.file = location.folder / OPTIONS_FILE_NAME;
    if (prepare(location.folder, location.file, location.created, location.problem))
        return location;
    // Without a fallback the caller gets the first folder's `problem` and `usable` false.
    if (fallback_to == OptionsFallback::none) {
        location.usable = false;
        return location;
    }

    // An installed build cannot write beside its executable: keep the options per user.
    OptionsLocation fallback;
    // The fallback keeps the first folder's problem so it can still be shown; the fallback's own
    // problem is dropped and only the log note names the file.
    fallback.folder = paths.user_config_folder() / OPTIONS_FOLDER_NAME;
    fallback.file = fallback.folder / OPTIONS_FILE_NAME;
    fallback.fallback = true;
    fallback.problem = location.problem;
    Text fallback_problem;
    if (prepare(fallback.folder, fallback.file, fallback.created, fallback_problem)) {
        fallback.log_note = Text(NOTE_OPTIONS_FALLBACK) + text_from_path(fallback.file) + "\r\n";
        return fallback;
    }
    fallback.usable = false;
    fallback.log_note = Text(NOTE_OPTIONS_UNAVAILABLE) + text_from_path(fallback.file) + "\r\n";
    return fallback;
}

// Only recognised values change a field: a `fall` of "7" leaves `failure_choice` and the saved
// policy as they were.
void load_options(const fs::path& file, OptionsPageState& page, Options& saved) {
    auto read = [&](std::string_view section, std::string_view key,
                    std::string_view fallback = {}) {
        return read_profile_string(file, section, key, fallback);
    };

    // Missing reads as true, so downloading is on by default; any text other than `TEXT_TRUE`
    // turns it off.
    const Text download = read(SECTION_PICTURES, KEY_DOWNLOAD, TEXT_TRUE);
    page.download_description_pictures = download == TEXT_TRUE;
    saved.download_description_pictures = page.download_description_pictures;

    const Text fall = read(SECTION_PICTURES, KEY_FALL);
    if (fall.empty() || fall == "3") {
        page.failure_choice = CHOICE_RETRY;
        saved.picture_failure_policy = PictureFailurePolicy::retry_then_delete;
    } else if (fall == "1") {
        page.failure_choice = CHOICE_KEEP;
        saved.picture_failure_policy = PictureFailurePolicy::keep;
    } else if (fall == "2") {
        page.failure_choice = CHOICE_DELETE;
        saved.picture_failure_policy = PictureFailurePolicy::delete_picture;
    }

    const Text qcl = read(SECTION_PICTURES, KEY_QCL);
    // Missing or "2" means remove; an unknown value clears the choice, which `live_options_of`
    // reads as replace.
    if (qcl.empty() || qcl == "2") {
        page.link_choice = LinkHandling::remove;
    } else if (qcl == "1") {
        page.link_choice = LinkHandling::keep;
    } else if (qcl == "3") {
        page.link_choice = LinkHandling::replace;
    } else {
        page.link_choice.reset();
    }

    page.replacement_link = read(SECTION_PICTURES, KEY_QCLLR);

    page.drop_long_custom_names = checked_unless_two(read(SECTION_PICTURES, KEY_ZLY));
    page.remove_sales_properties = checked_unless_two(read(SECTION_PICTURES, KEY_XSBY));
    page.remove_property_aliases = checked_unless_two(read(SECTION_PICTURES, KEY_BMBY));
    page.remove_promotion_tables = checked_unless_two(read(SECTION_PICTURES, KEY_QCCX));
    page.mall_custom_to_standard = checked_unless_two(read(SECTION_PICTURES, KEY_ZDYZBB));

    // Anything but "4", including a missing key, is 5.X.
    const bool v4 = read(SECTION_SAVE, KEY_TYPE) == "4";
    page.format_choice = v4 ? PackageFormat::v4 : PackageFormat::v5;
    saved.package_format = page.format_choice;

    // The page keeps the rules as typed even when invalid, so they can be shown and corrected;
    // relative word files are looked for beside the options file.
    page.rules = read_copy_rules_text(file);
    // Rules that cannot be read are not half applied: the front ends say why (see
    // `parse_copy_rules`) and the job runs without them.
    const CopyRulesParse rules = parse_copy_rules(page.rules, {file.parent_path(), {}});
    saved.copy_rules = rules.ok() ? rules.rules : CopyRules();

    page.pictures = read_picture_settings_text(file);
    // The same for picture settings: pictures are then written as downloaded.
    const PictureSettingsParse pictures = parse_picture_settings(page.pictures);
    saved.pictures = pictures.ok() ? pictures.settings : PictureSettings();
}

// Starts from the holder's current values so fields the file leaves unchanged keep them, then
// replaces page and saved fields together.
void load_options(const fs::path& file, OptionsHolder& holder) {
    OptionsPageState page = holder.page();
    Options saved = holder.saved();
    load_options(file, page, saved);
    holder.set(page, saved);
}

// Writes happen before later checks, so an early return leaves the keys before it written and
// `saved` updated up to that point.
SaveOptionsResult save_options(const fs::path& file, const OptionsPageState& page, Options& saved) {
    auto failed = [&] {
        return SaveOptionsResult{
            SaveOutcome::write_failed,
            {Text(MESSAGE_SAVE_FAILED) + text_from_path(file), Text(CAPTION_INFO)}};
    };
    auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
        return write_profile_string(file, section, key, value);
    };

    const bool download = page.download_description_pictures;
    if (!write(SECTION_PICTURES, KEY_DOWNLOAD, download ? TEXT_TRUE : TEXT_FALSE)) return failed();
    saved.download_description_pictures = download;

    // Nothing selected in the drop-down list: no later key is written.
    if (page.failure_choice.empty()) {
        return {SaveOutcome::needs_failure_policy,
                {Text(MESSAGE_SET_FAILURE_POLICY), Text(CAPTION_INFO)}};
    }
    struct Choice {
        std::string_view text;
        std::string_view value;
        PictureFailurePolicy policy;
    };
    constexpr Choice CHOICES[] = {
        {CHOICE_KEEP, "1", PictureFailurePolicy::keep},
        {CHOICE_DELETE, "2", PictureFailurePolicy::delete_picture},
        {CHOICE_RETRY, "3", PictureFailurePolicy::retry_then_delete},
    };
    // A choice text matching none of the three writes nothing and keeps the saved policy.
    for (const Choice& choice : CHOICES) {
        if (page.failure_choice != choice.text) continue;
        if (!write(SECTION_PICTURES, KEY_FALL, choice.value)) return failed();
        saved.picture_failure_policy = choice.policy;
    }

    if (page.link_choice == LinkHandling::keep) {
        if (!write(SECTION_PICTURES, KEY_QCL, "1")) return failed();
    } else if (page.link_choice == LinkHandling::remove) {
        if (!write(SECTION_PICTURES, KEY_QCL, "2")) return failed();
    } else {
        if (!write(SECTION_PICTURES, KEY_QCL, "3")) return failed();
        if (page.replacement_link.empty()) {
            return {SaveOutcome::needs_replacement_link,
                    {Text(MESSAGE_FILL_REPLACEMENT_LINK), Text(CAPTION_INFO)}};
        }
        if (!write(SECTION_PICTURES, KEY_QCLLR, page.replacement_link)) return failed();
    }

    const std::pair<std::string_view, bool> boxes[] = {
        {KEY_ZLY, page.drop_long_custom_names},     {KEY_XSBY, page.remove_sales_properties},
        {KEY_BMBY, page.remove_property_aliases},   {KEY_QCCX, page.remove_promotion_tables},
        {KEY_ZDYZBB, page.mall_custom_to_standard},
    };
    // "1" and "2" are the values `checked_unless_two` reads back as checked and unchecked.
    for (const auto& [key, checked] : boxes) {
        if (!write(SECTION_PICTURES, key, checked ? "1" : "2")) return failed();
    }

    const bool v4 = page.format_choice == PackageFormat::v4;
    if (!write(SECTION_SAVE, KEY_TYPE, v4 ? "4" : "5")) return failed();
    saved.package_format = v4 ? PackageFormat::v4 : PackageFormat::v5;

    // Parsed before writing: invalid rules return the parser's message and leave the file's rules
    // and `saved.copy_rules` untouched, though the keys above are already written.
    const CopyRulesParse rules = parse_copy_rules(page.rules, {file.parent_path(), {}});
    if (!rules.ok()) return {SaveOutcome::invalid_rules, {rules.error, Text(CAPTION_INFO)}};
    if (!write_copy_rules_text(file, page.rules)) return failed();
    saved.copy_rules = rules.rules;

    // Same order for the picture settings: checked first, written only when valid.
    const PictureSettingsParse pictures = parse_picture_settings(page.pictures);
    if (!pictures.ok())
        return {SaveOutcome::invalid_pictures, {pictures.error, Text(CAPTION_INFO)}};
    if (!write_picture_settings_text(file, page.pictures)) return failed();
    saved.pictures = pictures.settings;

    return {SaveOutcome::saved, {Text(MESSAGE_SAVED), Text(CAPTION_NOTICE)}};
}

// `saved` is stored back whatever the outcome, so the holder matches what reached the file before
// any early return; the page state is not changed.
SaveOptionsResult save_options(const fs::path& file, OptionsHolder& holder) {
    const OptionsPageState page = holder.page();
    Options saved = holder.saved();
    SaveOptionsResult result = save_options(file, page, saved);
    holder.set_saved(saved);
    return result;
}

}  // namespace shelf
