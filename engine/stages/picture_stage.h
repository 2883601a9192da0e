#pragma once

// The picture stage: downloads an item's description pictures, main pictures and sales-value
// pictures into the package's picture folder, points the description and the mobile
// description at the local files, and builds the item's picture column.
//
// Paths are GBK texts built with the platform's separator: the picture folder P is
// `SaveTarget::picture_folder()`; main and sales-value pictures are P + name + ".tbi" (name:
// 32 lower-case hexadecimal characters); description pictures are P + title folder +
// separator + name + "." + type (name: 16 lower-case hexadecimal characters), or P + name +
// "." + type when the title folder is empty. Paths are converted to the file system's
// encoding only when a file or folder is made. Every file is written whole (temporary file
// and rename); one that cannot be written gets a progress line and counts as a failed picture.
//
// Only pictures are kept: a reply counts as one when its status is 2xx and its bytes begin
// with a picture signature. A main or sales-value picture whose reply is not one, or whose
// file cannot be written, is a failed picture: no file, no entry in the picture column, a
// line with its address, and `StageContext::count_failed_picture`. A description picture
// whose reply is not one fails the download check, and the failure policy decides.
//
// With [PICTURES] settings (config/picture_settings.h) every kept picture passes the worker's
// `PictureProcessor` after its download check and before its file is written: main and
// sales-value pictures squared, description pictures bounded, watermarked and re-encoded as
// the settings say; a picture the processor cannot decode is written as downloaded with a
// line naming it; animated pictures stay as they are; description pictures below the least
// side are left out of the description (element and all) and counted. Identical results are
// stored once per package (`StageContext::store_picture_once`), and every entry and
// reference points at that one file. Names keep their form: a description picture's type is
// that of the bytes written. Without the section nothing of this happens.
//
// The description refers to a local picture by its file address: "file://" followed by the
// full path with exactly three slashes after "file:" ("file:///C:\..." on Windows,
// "file:///home/..." where paths begin with "/"). The mobile description holds the full path
// alone.

#include <cstdint>
#include <memory>
#include <functional>
#include <limits>
#include <vector>

#include "config/options.h"
#include "engine/item_stages.h"
#include "engine/stages/picture_processor.h"
#include "text/gbk_text.h"

namespace shelf {

/// The first ten bytes (all when fewer) written one by one: "00" for a zero byte, otherwise
/// upper-case hexadecimal without a leading zero (0A gives "A", D8 gives "D8").
Text picture_signature(std::string_view bytes);
/// The type of a downloaded picture from its signature: "jpg", "tga", "gif", "png", "bmp",
/// "pcx", "tiff", "ico", "cur", "iff" or "ani"; otherwise the signature's first ten characters
/// followed by ".JPG".
Text detect_picture_type(std::string_view bytes);
/// Whether `bytes` begin with the signature of one of the types `detect_picture_type` names.
bool has_picture_signature(std::string_view bytes);

/// The transparent 1x1 GIF that picture servers answer instead of a missing picture.
std::string_view placeholder_picture();
/// The content check of a description picture's body: false for an empty body, for the
/// placeholder picture and for a body that holds "404" before its first zero byte (an error
/// page).
bool is_good_download(std::string_view body);

/// The item's title with every "/", "\", ".", "%", " ", ":", tab, "*", "?", double quote,
/// ">", "<" and "|" removed (whole characters only: the second byte of a double-byte
/// character is never taken for one of them). Without separators and full stops the folder
/// can only name a child of the picture folder; empty when nothing is left.
Text title_folder_name(std::string_view title);
/// The folder of an item's description pictures: `picture_folder` + title folder +
/// separator, or `picture_folder` itself when the title folder is empty.
Text description_picture_folder(std::string_view picture_folder, std::string_view title);
/// Characters 9 to 24 of the MD5 of `address` (the address without "http://", as found in the
/// text), "." and the type of `body`.
Text description_picture_name(std::string_view address, std::string_view body);
/// "file:///" + `full_path`, without doubling the slash of a path that begins with "/".
Text file_address(std::string_view full_path);

/// The MD5 of the decimal `millis` + `title` + `item_id`: a main or sales-value picture name.
Text timed_picture_name(std::int64_t millis, std::string_view title, std::string_view item_id);
/// Milliseconds of `t` since 1970-01-01 08:00:00 local time (Unix time on a UTC+8 clock).
std::int64_t picture_clock_millis(const LocalTime& t);

/// Makes the main and sales-value picture names of one item. Each name is made from the time
/// it is made; when that would repeat a name the item already uses (two pictures within one
/// millisecond, or a name that `taken` reports, such as one already in the picture column),
/// the next unused millisecond is taken instead, so no two pictures of an item share a file.
class PictureNamer {
public:
    PictureNamer(const Clock& clock, Text title, Text item_id,
                 std::function<bool(const Text&)> taken = {});
    Text next();

private:
    const Clock& clock_;
    Text title_;
    Text item_id_;
    std::function<bool(const Text&)> taken_;
    std::int64_t last_millis_ = std::numeric_limits<std::int64_t>::min();
    std::vector<Text> made_;
};

/// The gallery thumbnails of the item source without their size suffix, in page order
/// (protocol-relative addresses).
std::vector<Text> main_picture_addresses(std::string_view source, bool is_mall);

struct SalesValuePicture {
    Text value_pair;  ///< pid:vid as on the page
    Text address;     ///< up to "jpg", protocol-relative
    bool operator==(const SalesValuePicture&) const = default;
};
/// The sales values of the item source that show a picture, in page order.
std::vector<SalesValuePicture> sales_value_pictures(std::string_view source);

/// Downloads the description pictures of `work.record` and rewrites `description` (img src
/// and background attributes) and `wireless_description` (img elements) to the local files,
/// following the options' `picture_failure_policy` for pictures that fail the download check.
/// Every request follows a checkpoint and carries the job's cancel token, and
/// `request_timeout_seconds` as its deadline (0: the runners' defaults).
void localize_description_pictures(StageContext& context, ItemWork& work,
                                   int request_timeout_seconds = 0,
                                   PictureProcessor* processor = nullptr);
/// Downloads the main pictures as .tbi files and sets `picture_entries` to the entries
/// (saved `package_format`) of those kept, numbered in order from 0. This and the next stage
/// close with "  下载完毕 第：" only when they got something: without an item page, or with
/// not one picture of several kept, they close with "  未能下载 第：" and the cause.
void download_main_pictures(StageContext& context, ItemWork& work,
                            int request_timeout_seconds = 0,
                            PictureProcessor* processor = nullptr);
/// Downloads the sales-value pictures as .tbi files and appends the entries (the 4.X/5.X
/// radio as the options snapshot shows it) of those kept.
void download_sales_value_pictures(StageContext& context, ItemWork& work,
                                   int request_timeout_seconds = 0,
                                   PictureProcessor* processor = nullptr);

/// One worker's picture processor, made when an item first needs it and made again when the
/// picture settings change (they are saved fields, read per item). Used by one thread.
class PictureWorkshop {
public:
    /// The processor for the item in hand, or null when its settings have no [PICTURES]
    /// (pictures are then written as downloaded). A watermark that cannot be read is said
    /// once per processor.
    PictureProcessor* for_item(StageContext& context);

private:
    std::unique_ptr<PictureProcessor> processor_;
    PictureSettings settings_;
};

}  // namespace shelf
