#pragma once

// The spreadsheet view of the item list ("用EXCEL打开宝贝列表"): a workbook in the XML
// spreadsheet format of 2003, which spreadsheet programs open from a ".xls" file. Header row
// "宝贝名称", "宝贝价格", "宝贝地址", then one row per list row; every cell is formatted as
// text ("@"), so ids and prices keep their digits.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/item_list.h"

namespace shelf {

inline constexpr std::string_view SPREADSHEET_FILE_NAME = "temp.xls";

/// The workbook's bytes (UTF-8 XML) for `entries` (GBK texts).
std::string format_spreadsheet(const std::vector<ItemEntry>& entries);

/// Writes the workbook to `file`, replacing it whole; false when it cannot be written (an
/// older file then stays as it was).
bool write_spreadsheet(const std::filesystem::path& file, const std::vector<ItemEntry>& entries);

}  // namespace shelf
