// The spreadsheet view read back by a real spreadsheet program: LibreOffice converts temp.xls
// to CSV headless, and every cell must come back as it was written (ids and prices as text).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/spreadsheet_view.h"
#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

std::filesystem::path find_soffice() {
    for (const char* candidate : {"/usr/bin/soffice", "/usr/local/bin/soffice"}) {
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return {};
}

// A minimal RFC 4180 reader for LibreOffice's UTF-8 output.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(SpreadsheetWithLibreOffice, EveryCellReadsBackAsWritten) {
    const std::filesystem::path soffice = find_soffice();
    if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";

    testing::TempDir dir;
    const std::vector<ItemEntry> entries = {
        {utf8_to_gbk("云裳连衣裙, \"爆款\" <特价>"), "0012.50", "http://item.shop.example/item.htm?id=1", "123456789012345678"},
        {utf8_to_gbk("第二件 宝贝"), "", "http://item.shop.example/item.htm?id=2", "000042"},
        {"=SUM(1,2)", "1e5", "", "9007199254740993"},
    };
    const std::filesystem::path xls = dir / std::string(SPREADSHEET_FILE_NAME);
    ASSERT_TRUE(write_spreadsheet(xls, entries));

    // A profile of its own, so the test never touches or waits for the user's.
    const std::string command =
        "HOME='" + dir.path().string() + "' '" + soffice.string() +
        "' -env:UserInstallation=file://" + (dir / "profile").string() +
        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
        dir.path().string() + "' '" + xls.string() + "' > '" + (dir / "soffice.log").string() +
        "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << testing::read_file_bytes(dir / "soffice.log");

    const auto rows = read_csv(testing::read_file_bytes(dir / "temp.csv"));
    ASSERT_EQ(rows.size(), entries.size() + 1) << testing::read_file_bytes(dir / "soffice.log");
    EXPECT_EQ(rows[0], (std::vector<std::string>{"宝贝名称", "宝贝价格", "宝贝地址"}));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const ItemEntry& e = entries[k];
        ASSERT_GE(rows[k + 1].size(), 3u) << k;
        EXPECT_EQ(rows[k + 1][0], gbk_to_utf8(e.name)) << k;
        EXPECT_EQ(rows[k + 1][1], gbk_to_utf8(e.price)) << k;
        EXPECT_EQ(rows[k + 1][2], gbk_to_utf8(e.address)) << k;
    }
}

}  // namespace
}  // namespace shelf
