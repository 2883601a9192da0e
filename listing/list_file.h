#pragma once

// The item list file ("宝贝列表文件"): GBK text, one row per line, each line
// name "||" ID "||" price "||" address followed by CR LF (columns 0, 3, 1, 2).
//
// Writing: the rows in list order; spaces (ASCII and full-width) are removed from the very
// beginning and the very end of the whole text, so the last line keeps its CR LF. A CR or LF
// inside a field would split its row into lines that read back as other rows, so each one is
// written as a space.
//
// Reading: lines end at LF (a CR before it is dropped); each line is split at every "||"; a
// line of exactly four parts is a row (name, ID, price, address), any other non-empty line is
// skipped and counted; empty lines are skipped without being counted.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/item_list.h"
#include "text/gbk_text.h"

namespace shelf {

/// Files larger than this are refused by `read_item_list_file` (a list of a thousand rows
/// takes a few hundred kilobytes).
inline constexpr std::uintmax_t MAX_ITEM_LIST_FILE_BYTES = 64u * 1024u * 1024u;

/// The file's bytes for `entries`.
Bytes format_item_list_file(const std::vector<ItemEntry>& entries);

struct ItemListFileContent {
    std::vector<ItemEntry> entries;
    std::size_t skipped_lines = 0;  ///< non-empty lines without exactly four fields
};

ItemListFileContent parse_item_list_file(std::string_view bytes);

enum class ListFileStatus {
    ok,
    cannot_read,   ///< missing or unreadable file
    too_large,     ///< more than MAX_ITEM_LIST_FILE_BYTES
    cannot_write,  ///< the file (or its temporary neighbour) could not be written or renamed
};

struct ItemListFileRead {
    ListFileStatus status = ListFileStatus::cannot_read;
    ItemListFileContent content;
    std::string detail;  ///< the system's reason when not ok (for logs; not a GBK text)
    bool from_utf8 = false;  ///< the file was UTF-8 and was read as such
};

/// Reads and parses a list file (GBK). With `accept_utf8`, a file that begins with the UTF-8
/// byte-order mark, or that is well-formed UTF-8 beyond ASCII (which GBK text almost never
/// is), is read as UTF-8 instead: a list saved by an editor that writes UTF-8.
ItemListFileRead read_item_list_file(const std::filesystem::path& file, bool accept_utf8 = false);

struct ItemListFileWrite {
    ListFileStatus status = ListFileStatus::cannot_write;
    std::string detail;
};

/// Writes the list file atomically: the bytes go to a temporary file beside `file`, which
/// then replaces it. On failure `file` is left as it was and no temporary file remains.
ItemListFileWrite write_item_list_file(const std::filesystem::path& file,
                                       const std::vector<ItemEntry>& entries);

}  // namespace shelf
