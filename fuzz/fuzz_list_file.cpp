// The item list file reader on arbitrary bytes, and the writer on what it read and on
// arbitrary rows. Fields: file bytes, then (for the writer) name, id, price, address.
// Whatever was read must read back the same after writing (a CR or LF inside a field is
// written as a space, and the very first spaces of the file are dropped).

#include "fuzz/fuzz_support.h"
#include "listing/list_file.h"

namespace {

using namespace shelf;

Text spaced(std::string_view field) {
    Text out(field);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

/// The rows as a write and a read give them back.
std::vector<ItemEntry> as_written(std::vector<ItemEntry> entries) {
    for (ItemEntry& e : entries) {
        e.name = spaced(e.name);
        e.id = spaced(e.id);
        e.price = spaced(e.price);
        e.address = spaced(e.address);
    }
    if (!entries.empty()) {
        // Only leading spaces of the whole text are trimmed; the name ends at its "||".
        const Text trimmed = trim_spaces(entries.front().name + "|");
        entries.front().name = trimmed.substr(0, trimmed.size() - 1);
    }
    return entries;
}

void check_round_trip(const std::vector<ItemEntry>& entries) {
    const Bytes bytes = format_item_list_file(entries);
    const ItemListFileContent again = parse_item_list_file(bytes);
    FUZZ_CHECK(again.skipped_lines == 0);
    FUZZ_CHECK(again.entries == as_written(entries));
}

/// Fields a written row can carry: no "||" and no zero byte, and none ends in a lone lead byte
/// that would pair with the separator after it. Rows scraped from pages are like that.
bool writable(std::string_view field) {
    if (field.find("||") != std::string_view::npos) return false;
    if (field.find('\0') != std::string_view::npos) return false;
    const Text probe = Text(field) + "||";
    return find_text(probe, "||") == static_cast<int>(field.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 5);

    const ItemListFileContent content = parse_item_list_file(f[0]);
    std::size_t lines = 0;
    for (std::string_view rest = f[0]; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) ++lines;
    }
    FUZZ_CHECK(content.entries.size() + content.skipped_lines == lines);
    check_round_trip(content.entries);

    const ItemEntry row{Text(f[1]), Text(f[3]), Text(f[4]), Text(f[2])};
    if (writable(row.name) && writable(row.id) && writable(row.price) && writable(row.address)) {
        check_round_trip({row, row});
    }
    return 0;
}
