/*
 * Parses CSV bytes in one pass over a byte index, building each field in `field` and each row in
 * `row`, and moving finished rows into `rows`. Any break from the strict grammar returns nullopt
 * at once, never a partial result. `row_open` records whether bytes were read since the last CR
 * LF, so a final row without a terminator is still kept. Empty input, or input ending in CR LF,
 * adds no empty trailing row.
 */
#include "tests/support/csv_reader.h"

namespace shelf::testing {

std::optional<std::vector<std::vector<std::string>>> read_csv(std::string_view bytes) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    bool row_open = false;
    while (i < bytes.size()) {
        row_open = true;
        // In a quoted field a doubled quote stands for one quote; after the closing quote only a
        // comma, a CR or the end may follow.
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                if (i >= bytes.size()) return std::nullopt;  // unterminated quote
                if (bytes[i] == '"') {
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i++];
            }
            if (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r') return std::nullopt;
        } else {
            while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\r') {
                // Bare quotes and a lone LF are refused inside an unquoted field.
                if (bytes[i] == '"' || bytes[i] == '\n') return std::nullopt;
                field += bytes[i++];
            }
        }
        if (i >= bytes.size()) break;
        if (bytes[i] == ',') {
            row.push_back(std::move(field));
            field.clear();
            ++i;
            continue;
        }
        // CR LF ends the row.
        if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') return std::nullopt;
        row.push_back(std::move(field));
        field.clear();
        rows.push_back(std::move(row));
        row.clear();
        row_open = false;
        i += 2;
    }
    if (row_open) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace shelf::testing
