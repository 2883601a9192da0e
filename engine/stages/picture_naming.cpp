// The pure side of the picture stage: picture types, the download check, folders, names,
// picture-column entries and the addresses found in the item source.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "config/platform_paths.h"
#include "engine/stages/picture_stage.h"
#include "text/regex.h"
#include "text/time_text.h"

namespace shelf {

namespace {

// Maps a hex-signature prefix to a file type.
struct TypeRow {
    std::string_view prefix;
    std::string_view type;
};

// First row whose prefix begins the signature wins.
constexpr std::array<TypeRow, 15> TYPE_TABLE = {{
    {"FFD8", "jpg"},
    {"0000020000", "tga"},
    {"0000100000", "tga"},
    {"474946383961", "gif"},
    {"474946383761", "gif"},
    {"89504E47", "png"},
    {"424D", "bmp"},
    {"0A", "pcx"},
    {"4D4D", "tiff"},
    {"4949", "tiff"},
    {"0000010001002020", "ico"},
    {"00001001002020", "ico"},
    {"0000020001002020", "cur"},
    {"464F524D", "iff"},
    {"52494646", "ani"},
}};

// Compared whole against a download body in `is_good_download`; a body equal to these bytes is
// rejected.
constexpr unsigned char PLACEHOLDER_BYTES[49] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x91, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21,
    0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x54, 0x01, 0x00, 0x3B};

// Removed from a title to make its folder name, in this order.
constexpr std::array<std::string_view, 13> TITLE_FOLDER_REMOVED = {
    "/", "\\", ".", "%", " ", ":", "\t", "*", "?", "\"", ">", "<", "|"};

// A name clash is settled by taking a later millisecond; this bounds the search should a
// `taken` test answer yes to everything.
constexpr int NAME_ATTEMPTS = 10000;

}  // namespace

// Covers at most the first 10 bytes. A zero byte is written as "00", and any other byte in
// upper-case hex without padding. So FF D8 FF gives "FFD8FF", while 0x05 gives just "5". Empty
// input gives an empty signature.
Text picture_signature(std::string_view bytes) {
    Text signature;
    const std::size_t count = std::min<std::size_t>(bytes.size(), 10);
    for (std::size_t k = 0; k < count; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte == 0) {
            signature += "00";
            continue;
        }
        char digits[4];
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(byte));
        signature += digits;
    }
    return signature;
}

namespace {

// Linear scan, so table order decides between overlapping prefixes. An empty signature matches no
// row and yields null.
const TypeRow* find_type_row(const Text& signature) {
    for (const TypeRow& row : TYPE_TABLE) {
        if (signature.starts_with(row.prefix)) return &row;
    }
    return nullptr;
}

}  // namespace

Text detect_picture_type(std::string_view bytes) {
    const Text signature = picture_signature(bytes);
    if (const TypeRow* row = find_type_row(signature)) return Text(row->type);
    // An unknown type is named after its signature: the first 10 signature characters plus ".JPG".
    // That suffix is longer than the three-letter types.
    return signature.substr(0, 10) + ".JPG";
}

bool has_picture_signature(std::string_view bytes) {
    // Only table types count; the ".JPG" fallback of `detect_picture_type` does not.
    return find_type_row(picture_signature(bytes)) != nullptr;
}

std::string_view placeholder_picture() {
    return {reinterpret_cast<const char*>(PLACEHOLDER_BYTES), sizeof PLACEHOLDER_BYTES};
}

bool is_good_download(std::string_view body) {
    if (body.empty() || body == placeholder_picture()) return false;
    // Only the part before the first NUL byte is searched for "404". A binary picture with an
    // early zero byte is therefore checked over its first few bytes only.
    const std::string_view as_text = body.substr(0, body.find('\0'));
    return as_text.find("404") == std::string_view::npos;
}

Text title_folder_name(std::string_view title) {
    Text folder(title);
    for (std::string_view removed : TITLE_FOLDER_REMOVED) folder = replace_all(folder, removed, "");
    return folder;
}

Text description_picture_folder(std::string_view picture_folder, std::string_view title) {
    const Text folder = title_folder_name(title);
    // A title that empties out leaves the pictures in the picture folder itself. Both results
    // serve as a prefix for file names.
    if (folder.empty()) return Text(picture_folder);
    return Text(picture_folder) + folder + Text(PATH_SEPARATOR);
}

Text description_picture_name(std::string_view address, std::string_view body) {
    return md5_hex(address, true) + "." + detect_picture_type(body);
}

Text file_address(std::string_view full_path) {
    if (full_path.starts_with("/")) return "file://" + Text(full_path);
    return "file:///" + Text(full_path);
}

Text timed_picture_name(std::int64_t millis, std::string_view title, std::string_view item_id) {
    // Hashes the decimal milliseconds, the title and the item id joined with no separator.
    return md5_hex(std::to_string(millis) + Text(title) + Text(item_id));
}

std::int64_t picture_clock_millis(const LocalTime& t) {
    // Seconds come from the UTC+8 reading of the local time. For example, 100 seconds and 250 ms
    // give 100250.
    return seconds_since_epoch_utc8(t) * 1000 + t.millisecond;
}

PictureNamer::PictureNamer(const Clock& clock, Text title, Text item_id,
                           std::function<bool(const Text&)> taken)
    : clock_(clock),
      title_(std::move(title)),
      item_id_(std::move(item_id)),
      taken_(std::move(taken)) {}

Text PictureNamer::next() {
    std::int64_t millis = picture_clock_millis(clock_.now_local());
    // Millisecond values never repeat or go back within one namer. With `last_millis_` at 5000 and
    // a clock reading of 4990, the next name uses 5001.
    if (millis <= last_millis_) millis = last_millis_ + 1;
    Text name = timed_picture_name(millis, title_, item_id_);
    // A name this namer made before, or one `taken_` reports, moves on to the next millisecond.
    // After `NAME_ATTEMPTS` tries the last candidate is returned as it is.
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const bool used =
            std::find(made_.begin(), made_.end(), name) != made_.end() || (taken_ && taken_(name));
        if (!used) break;
        name = timed_picture_name(++millis, title_, item_id_);
    }
    // Records the millisecond actually used, so the next call starts after it.
    last_millis_ = millis;
    made_.push_back(name);
    return name;
}

std::vector<Text> main_picture_addresses(std::string_view source, bool is_mall) {
    // Returns each address without its thumbnail suffix and without a scheme; callers prefix
    // "http:".
    if (is_mall) return texts_between_all(source, "<a href=\"#\"><img src=\"", "_60x60q90.jpg");
    return texts_between_all(source, "<img data-src=\"", "_50x50.jpg");
}

std::vector<SalesValuePicture> sales_value_pictures(std::string_view source) {
    RegexSearch search;
    search.search(
        "<li data-value=\"(.*?)\".*?>\\s*?<a.*?style=\"background:url\\((.*?jpg)_.*? center "
        "no-repeat;\">",
        source);
    std::vector<SalesValuePicture> found;
    // Matches are numbered from 1. Group 1 is the `data-value`, and group 2 is the address up to
    // "jpg", before the size suffix.
    for (int i = 1; i <= search.match_count(); ++i)
        found.push_back({search.submatch_text(i, 1), search.submatch_text(i, 2)});
    return found;
}

}  // namespace shelf
