#pragma once

// The options file: options.ini in the folder "options" beside the executable (or, where that
// folder cannot be written, in the user's configuration folder). GBK, CR LF, sections
// [DL_PIC], [SAVE] and the optional [RULES] (config/copy_rules.h) and [PICTURES]
// (config/picture_settings.h), read and written with
// profile-string semantics.

#include <filesystem>

#include "config/options.h"
#include "config/platform_paths.h"
#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view OPTIONS_FOLDER_NAME = "options";
inline constexpr std::string_view OPTIONS_FILE_NAME = "options.ini";

inline constexpr std::string_view SECTION_PICTURES = "DL_PIC";
inline constexpr std::string_view SECTION_SAVE = "SAVE";

/// The text written when the file is missing: ten CR LF separated lines, no final line break.
inline constexpr std::string_view DEFAULT_OPTIONS_TEXT =
    "[DL_PIC]\r\ndownload=\xD5\xE6\r\ntaobao_only=\xBC\xD9\r\nfall=3\r\nqcl=1\r\nqcllr=\r\n"
    "zly=2\r\nxsby=2\r\n[SAVE]\r\ntype=5";  // download=真, taobao_only=假

inline constexpr std::string_view TEXT_TRUE = "\xD5\xE6";   // 真
inline constexpr std::string_view TEXT_FALSE = "\xBC\xD9";  // 假

/// Items of the failure drop-down list, in list order (policies 1, 2, 3).
inline constexpr std::string_view CHOICE_KEEP = "\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4";  // 保持不变
inline constexpr std::string_view CHOICE_DELETE = "\xC9\xBE\xB3\xFD\xCD\xBC\xC6\xAC";  // 删除图片
// 重新下载 仍失败删除
inline constexpr std::string_view CHOICE_RETRY =
    "\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8 \xC8\xD4\xCA\xA7\xB0\xDC\xC9\xBE\xB3\xFD";

inline constexpr std::string_view MESSAGE_SET_FAILURE_POLICY =
    "\xC7\xEB\xC9\xE8\xD6\xC3\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xB4\xA6\xC0\xED"
    "\xB7\xBD\xCA\xBD";  // 请设置图片下载失败处理方式
inline constexpr std::string_view MESSAGE_FILL_REPLACEMENT_LINK =
    "\xC7\xEB\xCC\xEE\xD0\xB4\xB4\xFD\xCC\xE6\xBB\xBB\xC1\xB4\xBD\xD3\xA3\xA1";  // 请填写待替换链接！
inline constexpr std::string_view MESSAGE_SAVED =
    "\xD2\xD1\xBE\xAD\xB1\xA3\xB4\xE6\xA3\xA1";  // 已经保存！
/// Followed by the file's path.
inline constexpr std::string_view MESSAGE_SAVE_FAILED =
    "\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC\xA3\xAC\xC9\xE8\xD6\xC3"
    "\xC3\xBB\xD3\xD0\xB1\xA3\xB4\xE6\xA3\xBA";  // 配置文件写入失败，设置没有保存：
inline constexpr std::string_view CAPTION_NOTICE = "\xCC\xE1\xCA\xBE";        // 提示
inline constexpr std::string_view CAPTION_INFO = "\xD0\xC5\xCF\xA2\xA3\xBA";  // 信息：

/// Log notes of `ensure_options_file`, followed by a path.
inline constexpr std::string_view NOTE_OPTIONS_FALLBACK =
    "  \xB3\xCC\xD0\xF2\xC4\xBF\xC2\xBC\xCF\xC2\xB5\xC4options\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB"
    "\xC4\xDC\xD0\xB4\xC8\xEB\xA3\xAC\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB8\xC4\xB4\xE6\xD3\xDA"
    "\xA3\xBA";  //   程序目录下的options文件夹不能写入，配置文件改存于：
inline constexpr std::string_view NOTE_OPTIONS_UNAVAILABLE =
    "  \xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB2\xBB\xC4\xDC\xB4\xB4\xBD\xA8\xA3\xAC\xB1\xBE\xB4\xCE"
    "\xCA\xB9\xD3\xC3\xC4\xAC\xC8\xCF\xC9\xE8\xD6\xC3\xA3\xBA";  //   配置文件不能创建，本次使用默认设置：

/// Where the options live, as decided by `ensure_options_file`.
struct OptionsLocation {
    std::filesystem::path folder;  ///< the options folder (it also holds the category cache)
    std::filesystem::path file;    ///< folder / options.ini
    bool fallback = false;  ///< the user's configuration folder is used instead of the program's
    bool created = false;   ///< the default file was written just now
    bool usable = true;     ///< false when no folder could be written: defaults apply
    /// Why the program's folder could not hold the file (plain ASCII), or empty.
    Text problem;
    /// A line for the activity log (GBK, ended by CR LF, without the time), or empty.
    Text log_note;
};

/// Where the options may go when the program's folder cannot hold them.
enum class OptionsFallback {
    user_config_folder,  ///< the user's configuration folder
    none,  ///< nowhere: the folder was chosen on purpose, and the options never move elsewhere
};

/// Makes sure an options file exists: the program's "options" folder when it can be created
/// and written, else (unless `fallback` forbids it) the user's configuration folder. A missing
/// file gets the default text; an existing one, even empty, is left untouched.
OptionsLocation ensure_options_file(const PlatformPaths& paths,
                                    OptionsFallback fallback = OptionsFallback::user_config_folder);

/// Reads every key into the page state and the saved fields. Values the file does not know
/// leave the corresponding control (and policy) as they were.
void load_options(const std::filesystem::path& file, OptionsPageState& page, Options& saved);
/// The same on the shared holder: reads its page, loads, and publishes page and saved fields
/// together.
void load_options(const std::filesystem::path& file, OptionsHolder& holder);

/// A message box for the user: modal, one OK button.
struct OptionsMessage {
    Text text;
    Text caption;
};

enum class SaveOutcome {
    saved,                   ///< every key written
    needs_failure_policy,    ///< stopped: the failure drop-down list is empty
    needs_replacement_link,  ///< stopped: "replace links" with an empty text box
    invalid_rules,           ///< stopped: a copy rule cannot be read (the message says which)
    invalid_pictures,        ///< stopped: a picture setting cannot be read (the message says which)
    write_failed,            ///< stopped: the file could not be written
};

struct SaveOptionsResult {
    SaveOutcome outcome = SaveOutcome::saved;
    OptionsMessage message;
};

/// The 保存配置 command: validates and writes key by key. A stop leaves the keys written
/// before it in the file; a saved field changes only once its key is in the file.
SaveOptionsResult save_options(const std::filesystem::path& file, const OptionsPageState& page,
                               Options& saved);
/// The same on the shared holder; publishes the saved fields it changed.
SaveOptionsResult save_options(const std::filesystem::path& file, OptionsHolder& holder);

}  // namespace shelf
