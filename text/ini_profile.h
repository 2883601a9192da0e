#pragma once

// INI files with the semantics of the classic profile-string functions: GBK bytes, lines
// ended by CR LF, LF or a lone CR, "[section]" lines followed by "key=value" lines (";"
// begins a comment line). Section and key names match without regard to ASCII case; a value
// arrives through a 10,240-byte buffer (at most 10,239 bytes); writing a key replaces its
// line in place, or adds it after the last key of its section, or appends the section at
// the end of the file; every line written ends with a line break. Every write goes to the
// file at once; the file is replaced atomically (temporary name, then rename). The file
// forms read a file that is UTF-8 as such (text/settings_encoding.h), and a write turns it
// into GBK as a whole.

#include <filesystem>
#include <optional>

#include "text/file_io.h"  // write_file_atomic, which every write here goes through
#include "text/gbk_text.h"
#include "text/settings_encoding.h"

namespace shelf {

inline constexpr std::size_t PROFILE_VALUE_LIMIT = 10239;

/// Pure form, on the file's bytes: the value of `key` in `section`, or nullopt when absent.
/// Surrounding spaces of names and values are ignored, and so is one pair of quotes around a
/// value. The first matching section and key count.
std::optional<Text> ini_get(std::string_view file_bytes, std::string_view section,
                            std::string_view key);
/// Pure form: the file's bytes after writing `key`=`value` into `section`. A value is one
/// line: it is cut at its first CR, LF or zero byte. New lines use the file's line breaks
/// (CR LF unless the file uses LF only).
Bytes ini_set(std::string_view file_bytes, std::string_view section, std::string_view key,
              std::string_view value);

/// Reads `key` of `section` from the file at `path`; `fallback` without its trailing spaces
/// when the file, the section or the key is missing (a present but empty value reads as
/// empty). Values longer than the limit are cut.
Text read_profile_string(const std::filesystem::path& path, std::string_view section,
                         std::string_view key, std::string_view fallback = {});

/// Writes `key`=`value` into `section` of the file at `path` (creating the file when
/// missing). Returns false when the file cannot be written; the old file then stays intact.
bool write_profile_string(const std::filesystem::path& path, std::string_view section,
                          std::string_view key, std::string_view value);

}  // namespace shelf
