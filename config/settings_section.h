#pragma once

// Writing one optional section of a settings file: the sections whose absence means "as
// before" ([RULES], [PICTURES]) are written so that a file without them stays byte for byte
// as it was.

#include <filesystem>
#include <utility>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

/// Writes the values that are not empty, and empties the keys the file already has; a value
/// that begins or ends with a space or a double quote is written inside quotes (reading drops
/// the spaces around a value and one pair of quotes). False when the file cannot be written.
bool write_section_texts(const std::filesystem::path& file, std::string_view section,
                         const std::vector<std::pair<std::string_view, Text>>& values);

}  // namespace shelf
