#pragma once

// Picture processing settings: how downloaded pictures are shaped before they are written
// (square main pictures on white, a size bound and a watermark, re-encoding without metadata,
// small description pictures left out, identical pictures stored once). The options file keeps
// them as texts in the section [PICTURES]; a file without the section (or with every key
// empty) has no processing, and every picture is written exactly as it was downloaded.

#include <filesystem>
#include <optional>

#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view SECTION_PICTURE_PROCESSING = "PICTURES";

inline constexpr int MIN_SQUARE_SIDE = 400;
inline constexpr int MAX_SQUARE_SIDE = 1600;
inline constexpr int MAX_PICTURE_SIDE = 20000;
inline constexpr int DEFAULT_JPEG_QUALITY = 85;

/// The keys of [PICTURES] as the file, the page and the command line hold them (GBK, as typed).
struct PictureSettingsText {
    Text square;                 ///< main and sales-value pictures: N×N on white; empty, 0: off
    Text max_side;               ///< description pictures: downscale to fit N×N; empty, 0: off
    Text format;                 ///< keep | jpeg; empty: keep
    Text jpeg_quality;           ///< 1..100; empty: 85
    Text watermark;              ///< a picture file (PNG with transparency works best)
    Text watermark_position;     ///< top_left | top_right | bottom_left | bottom_right | centre
    Text watermark_size;         ///< share of the picture's shorter side; empty: 0.2
    Text watermark_opacity;      ///< 0..1; empty: 0.5
    Text watermark_description;  ///< yes | no: also on description pictures; empty: no
    Text min_side;               ///< description pictures with a shorter side are left out
    Text dedupe;                 ///< yes | no: identical pictures stored once; empty: yes

    bool operator==(const PictureSettingsText&) const = default;
};

struct PictureSettingKey {
    std::string_view key;
    Text PictureSettingsText::*field;
};
/// Every key, in the order the file and the page show them.
extern const PictureSettingKey PICTURE_SETTING_KEYS[11];

enum class PictureEncoding { keep, jpeg };
enum class WatermarkPosition { top_left, top_right, bottom_left, bottom_right, centre };

/// The settings as the picture stage applies them.
struct PictureSettings {
    int square = 0;    ///< 0: main and sales-value pictures keep their shape
    int max_side = 0;  ///< 0: description pictures keep their size
    PictureEncoding encoding = PictureEncoding::keep;
    int jpeg_quality = DEFAULT_JPEG_QUALITY;
    Text watermark;  ///< path (GBK); empty: none
    WatermarkPosition watermark_position = WatermarkPosition::bottom_right;
    int watermark_permille = 200;  ///< watermark's longer side, per mille of the shorter side
    int opacity_permille = 500;
    bool watermark_description = false;
    int min_side = 0;  ///< 0: every description picture is kept
    bool dedupe = true;
    /// False for a file without [PICTURES] (or with every key empty): pictures are written
    /// byte for byte as downloaded, and nothing else here applies.
    bool active = false;

    /// Some picture is re-encoded (as opposed to only measured or shared).
    bool reshapes() const {
        return active && (square > 0 || max_side > 0 || encoding == PictureEncoding::jpeg ||
                          !watermark.empty());
    }
    bool operator==(const PictureSettings&) const = default;
};

struct PictureSettingsParse {
    PictureSettings settings;
    Text error;  ///< GBK, "图片处理：KEY=VALUE" and what is wrong; empty when valid
    Text key;    ///< the key that is wrong
    bool ok() const { return error.empty(); }
};
/// The settings, or the message that says which key is wrong and why. The watermark file
/// must be a readable regular file (its content is judged when pictures are processed).
PictureSettingsParse parse_picture_settings(const PictureSettingsText& text);

/// The texts of [PICTURES] in a settings file's text (GBK); missing keys read as empty.
PictureSettingsText picture_settings_text_of(std::string_view file_text);
/// The texts of [PICTURES] in `file`; missing keys read as empty.
PictureSettingsText read_picture_settings_text(const std::filesystem::path& file);
/// Writes the keys that are not empty and empties the ones the file already has; a file
/// without [PICTURES] and empty texts stays byte for byte as it was. False when the file
/// cannot be written.
bool write_picture_settings_text(const std::filesystem::path& file,
                                 const PictureSettingsText& text);

// 图片处理：
inline constexpr std::string_view MESSAGE_PICTURES_START =
    "\xCD\xBC\xC6\xAC\xB4\xA6\xC0\xED\xA3\xBA";
// ：主图正方形边长必须是 400 到 1600 之间的整数（0 或留空为不处理）
inline constexpr std::string_view MESSAGE_PICTURES_SQUARE =
    "\xA3\xBA\xD6\xF7\xCD\xBC\xD5\xFD\xB7\xBD\xD0\xCE\xB1\xDF\xB3\xA4\xB1\xD8\xD0\xEB\xCA\xC7 400 \xB5\xBD 1600 \xD6\xAE\xBC\xE4\xB5\xC4\xD5\xFB\xCA\xFD\xA3\xA8" "0 \xBB\xF2\xC1\xF4\xBF\xD5\xCE\xAA\xB2\xBB\xB4\xA6\xC0\xED\xA3\xA9";
// ：边长必须是 0 到 20000 之间的整数（0 或留空为不处理）
inline constexpr std::string_view MESSAGE_PICTURES_SIDE =
    "\xA3\xBA\xB1\xDF\xB3\xA4\xB1\xD8\xD0\xEB\xCA\xC7 0 \xB5\xBD 20000 \xD6\xAE\xBC\xE4\xB5\xC4\xD5\xFB\xCA\xFD\xA3\xA8" "0 \xBB\xF2\xC1\xF4\xBF\xD5\xCE\xAA\xB2\xBB\xB4\xA6\xC0\xED\xA3\xA9";
// ：格式只能是 keep 或 jpeg
inline constexpr std::string_view MESSAGE_PICTURES_FORMAT =
    "\xA3\xBA\xB8\xF1\xCA\xBD\xD6\xBB\xC4\xDC\xCA\xC7 keep \xBB\xF2 jpeg";
// ：JPEG 质量必须是 1 到 100 之间的整数
inline constexpr std::string_view MESSAGE_PICTURES_QUALITY =
    "\xA3\xBAJPEG \xD6\xCA\xC1\xBF\xB1\xD8\xD0\xEB\xCA\xC7 1 \xB5\xBD 100 \xD6\xAE\xBC\xE4\xB5\xC4\xD5\xFB\xCA\xFD";
// ：水印位置只能是 top_left、top_right、bottom_left、bottom_right 或 centre
inline constexpr std::string_view MESSAGE_PICTURES_POSITION =
    "\xA3\xBA\xCB\xAE\xD3\xA1\xCE\xBB\xD6\xC3\xD6\xBB\xC4\xDC\xCA\xC7 top_left\xA1\xA2top_right\xA1\xA2" "bottom_left\xA1\xA2" "bottom_right \xBB\xF2 centre";
// ：水印大小必须是大于 0 且不大于 1 的小数（占图片短边的比例），例如 0.2
inline constexpr std::string_view MESSAGE_PICTURES_SHARE =
    "\xA3\xBA\xCB\xAE\xD3\xA1\xB4\xF3\xD0\xA1\xB1\xD8\xD0\xEB\xCA\xC7\xB4\xF3\xD3\xDA 0 \xC7\xD2\xB2\xBB\xB4\xF3\xD3\xDA 1 \xB5\xC4\xD0\xA1\xCA\xFD\xA3\xA8\xD5\xBC\xCD\xBC\xC6\xAC\xB6\xCC\xB1\xDF\xB5\xC4\xB1\xC8\xC0\xFD\xA3\xA9\xA3\xAC\xC0\xFD\xC8\xE7 0.2";
// ：不透明度必须是大于 0 且不大于 1 的小数，例如 0.5
inline constexpr std::string_view MESSAGE_PICTURES_OPACITY =
    "\xA3\xBA\xB2\xBB\xCD\xB8\xC3\xF7\xB6\xC8\xB1\xD8\xD0\xEB\xCA\xC7\xB4\xF3\xD3\xDA 0 \xC7\xD2\xB2\xBB\xB4\xF3\xD3\xDA 1 \xB5\xC4\xD0\xA1\xCA\xFD\xA3\xAC\xC0\xFD\xC8\xE7 0.5";
// ：只能是 yes 或 no
inline constexpr std::string_view MESSAGE_PICTURES_YES_NO =
    "\xA3\xBA\xD6\xBB\xC4\xDC\xCA\xC7 yes \xBB\xF2 no";
// ：水印文件不存在或不能读取
inline constexpr std::string_view MESSAGE_PICTURES_WATERMARK_FILE =
    "\xA3\xBA\xCB\xAE\xD3\xA1\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xBB\xF2\xB2\xBB\xC4\xDC\xB6\xC1\xC8\xA1";

}  // namespace shelf
