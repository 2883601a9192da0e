#pragma once

// What the program tests over the simulator share: the items of its manifest that collect
// whole, and the item ids of a package the program wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/item_list.h"
#include "engine/package_writer.h"
#include "tests/engine/job_fixtures.h"
#include "tests/support/temp_dir.h"

namespace shelf::testing {

/// The list rows of the simulator's shops (not the private one) whose items do not fail.
inline std::vector<ItemEntry> collectable_entries(const std::filesystem::path& manifest_file) {
    std::ifstream in(manifest_file);
    const nlohmann::json manifest = nlohmann::json::parse(in);
    std::set<std::string> failing;
    for (const auto& item : manifest["items"])
        if (item["expect_failure"].get<bool>()) failing.insert(item["item_id"]);
    std::vector<ItemEntry> entries;
    for (const auto& shop : manifest["shops"]) {
        if (shop["label"] == "shop9000") continue;
        for (const auto& r : shop["rows"]) {
            if (failing.count(r["item_id"]) != 0) continue;
            entries.push_back({utf8_to_gbk(r["name"].get<std::string>()), r["price"], r["address"],
                               r["item_id"]});
        }
    }
    return entries;
}

/// The 5.X package's num_id column, row by row (every row checked for its 49 fields).
inline std::vector<std::string> package_ids(const std::filesystem::path& csv) {
    const auto rows = read_csv(read_file_bytes(csv));
    EXPECT_TRUE(rows);
    std::vector<std::string> ids;
    if (!rows || rows->size() < 3) return ids;
    const auto& names = (*rows)[1];
    const std::size_t column =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), "num_id") - names.begin());
    for (std::size_t k = 3; k < rows->size(); ++k) {
        EXPECT_EQ((*rows)[k].size(), PACKAGE_FIELDS_V5);
        if (column < (*rows)[k].size()) ids.push_back((*rows)[k][column]);
    }
    return ids;
}

}  // namespace shelf::testing
