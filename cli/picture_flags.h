#pragma once

// The picture settings on the command line: flags named after the [PICTURES] keys
// ("--square 800", "--watermark FILE", ...) replace the options file's keys for one run. Pure:
// nothing here reads a file.

#include <map>
#include <string>

#include "config/picture_settings.h"

namespace shelf::cli {

/// The [PICTURES] key a picture flag sets ("--square" → "square"), or empty.
std::string picture_flag_key(const std::string& flag);
/// The picture flag that sets a [PICTURES] key ("max_side" → "--max-side").
std::string picture_flag_of_key(const std::string& key);

/// `file_text` with the keys the flags name replaced by their values (UTF-8, made GBK).
PictureSettingsText pictures_with_flags(PictureSettingsText file_text,
                                        const std::map<std::string, std::string>& flags);

/// The refusal (UTF-8) of settings that `parse_picture_settings` refused, naming the flag
/// ("--square 100") when the value came from one, else the key and `file`.
std::string picture_refusal(const PictureSettingsParse& parse,
                            const std::map<std::string, std::string>& flags,
                            const std::string& file);

/// The counter the summary line ends with when description pictures were left out, else empty.
std::string left_out_counter(int left_out);

}  // namespace shelf::cli
