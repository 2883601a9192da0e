/*
 * Converts between item rows and the list file's "||"-separated lines, and does the file I/O
 * around them. Reading checks the size, reads the bytes, optionally converts UTF-8 to GBK, and
 * parses. Writing formats the rows and hands the bytes to `write_file_atomic`. Each result starts
 * at its failure status and becomes ok only after the I/O succeeds.
 */
#include "listing/list_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "text/file_io.h"

namespace shelf {

namespace {

constexpr std::string_view FIELD_SEPARATOR = "||";
constexpr std::string_view LINE_END = "\r\n";

// A "||" inside a field is written as it is; on reading, its line splits into more than four parts
// and is counted as skipped.
void append_field(Bytes& out, const Text& field) {
    for (char c : field) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

Bytes format_item_list_file(const std::vector<ItemEntry>& entries) {
    Bytes text;
    for (const ItemEntry& entry : entries) {
        append_field(text, entry.name);
        text += FIELD_SEPARATOR;
        append_field(text, entry.id);
        text += FIELD_SEPARATOR;
        append_field(text, entry.price);
        text += FIELD_SEPARATOR;
        append_field(text, entry.address);
        text += LINE_END;
    }
    return trim_spaces(text);
}

ItemListFileContent parse_item_list_file(std::string_view bytes) {
    ItemListFileContent content;
    while (!bytes.empty()) {
        // With no LF left, the rest of the input is the last line and `bytes` is emptied, which
        // ends the loop.
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::vector<Text> parts = split_text(line, FIELD_SEPARATOR);
        if (parts.size() != 4) {
            ++content.skipped_lines;
            continue;
        }
        content.entries.push_back(ItemEntry{std::move(parts[0]), std::move(parts[2]),
                                            std::move(parts[3]), std::move(parts[1])});
    }
    return content;
}

ItemListFileRead read_item_list_file(const std::filesystem::path& file, bool accept_utf8) {
    ItemListFileRead result;
    std::error_code ec;
    // A missing or unreadable file stops here with the system's message and the default
    // cannot_read status.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        result.detail = ec.message();
        return result;
    }
    if (size > MAX_ITEM_LIST_FILE_BYTES) {
        result.status = ListFileStatus::too_large;
        result.detail = "file of " + std::to_string(size) + " bytes";
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.detail = "cannot open";
        return result;
    }
    Bytes bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (in.bad() || (in.fail() && !in.eof())) {
        result.detail = "read error";
        return result;
    }
    // The buffer is sized from `file_size`, and `gcount` shrinks it when fewer bytes arrived. A
    // short read that reached end of file counts as success.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    result.status = ListFileStatus::ok;
    if (accept_utf8) {
        constexpr std::string_view BOM = "\xEF\xBB\xBF";
        // The mark is removed before conversion. Pure ASCII without a mark is left unconverted,
        // and `from_utf8` stays false.
        const bool marked = bytes.starts_with(BOM);
        if (marked) bytes.erase(0, BOM.size());
        if (marked || is_non_ascii_utf8(bytes)) {
            bytes = utf8_to_gbk(bytes);
            result.from_utf8 = true;
        }
    }
    result.content = parse_item_list_file(bytes);
    return result;
}

ItemListFileWrite write_item_list_file(const std::filesystem::path& file,
                                       const std::vector<ItemEntry>& entries) {
    ItemListFileWrite result;
    const Bytes bytes = format_item_list_file(entries);
    if (!write_file_atomic(file, bytes)) {
        // The detail is whatever `errno` holds right after `write_file_atomic` returns false.
        result.detail = errno_text(errno);
        return result;
    }
    result.status = ListFileStatus::ok;
    return result;
}

}  // namespace shelf
