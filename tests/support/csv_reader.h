#pragma once

// A strict CSV reader for checking packages: RFC 4180 (quoted fields may hold commas, doubled
// quotes and line breaks; rows end with CR LF), anything else is "not well formed".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shelf::testing {

/// Rows of fields of CSV bytes; nullopt when the text is not well formed.
std::optional<std::vector<std::vector<std::string>>> read_csv(std::string_view bytes);

}  // namespace shelf::testing
