#pragma once

// Whole-file reads and writes shared by every layer: settings, lists, caches, packages,
// pictures and journals all go through these, so a half-written file never replaces a good
// one and a short write is never mistaken for a whole one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shelf {

/// The bytes of the file at `path`; nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

/// Writes all of `bytes` to `fd`, going on after partial writes and interruptions.
bool write_all(int fd, std::string_view bytes);

/// How far `write_file_atomic` goes before the rename: `synced` flushes the new file to the
/// disk first (settings, lists, packages: a power cut leaves the old or the new file), while
/// `unsynced` leaves that to the system (pictures: a fetch can always make them again, and a
/// flush per picture costs more than the picture itself).
enum class WriteDurability { synced, unsynced };

/// Who may read what `write_file_atomic` writes: `as_before` gives the new file the
/// permissions of the one it replaces (a first file gets the usual ones), `owner_only` creates
/// it readable and writable by its owner alone, from its first moment (login data).
enum class FileAccess { as_before, owner_only };

/// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so a
/// failure or a killed process never leaves a partly written file in place of a good one.
/// On failure `errno` tells why.
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       WriteDurability durability = WriteDurability::synced,
                       FileAccess access = FileAccess::as_before);

}  // namespace shelf
