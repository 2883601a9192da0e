#pragma once

// Whole-file reads and writes shared by every layer: settings, lists, caches, packages,
// pictures and journals all go through these, so a half-written file never replaces a good
// one and a short write is never mistaken for a whole one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/platform.h"

namespace shelf {

/// The bytes of the file at `path`; nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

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

/// Makes a write past the process's file-size limit (`ulimit -f`) fail with EFBIG, so that it
/// is reported like a full disk, instead of ending the process by SIGXFSZ with no word (and a
/// write to a closed pipe fail rather than end it). Front ends call it as they start.
inline void ignore_file_size_signal() { platform::ignore_fatal_write_signals(); }

/// Test seam: when set, `write_file_atomic` calls it with the path of its temporary file right
/// after creating it, before anything else touches the file, so that a test can see what the
/// file was created as. Set it only while no other thread writes through `write_file_atomic`.
using AtomicWriteCreatedHook = void (*)(const std::filesystem::path& temporary);
void set_atomic_write_created_hook(AtomicWriteCreatedHook hook);

/// The name of a temporary file beside `path`: "." + its name + "." + `tag` + "-" + this
/// process's id + "-" + `unique`, the naming `remove_stale_temporaries` recognises.
std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::string_view tag,
                                        std::string_view unique);

/// Removes the temporary files that `write_file_atomic` (tag "tmp") or another writer using the
/// same naming ("." + name + "." + tag + "-" + pid + "-...") left beside `path` when its
/// process was killed mid-write. Files of a process that still runs are left alone.
void remove_stale_temporaries(const std::filesystem::path& path, std::string_view tag = "tmp");

/// An exclusive lock on a file by name, held for as long as the object lives.
class FileLock {
public:
    FileLock() = default;
    /// Opens `file` and tries to lock it; see `held` and `busy`.
    explicit FileLock(const std::filesystem::path& file);
    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return file_.is_open(); }
    /// The file exists and another holds its lock.
    bool busy() const { return busy_; }

private:
    platform::File file_;
    bool busy_ = false;
};

/// Whether another open of `file` holds its lock right now (a missing file is not locked).
bool file_locked_elsewhere(const std::filesystem::path& file);

}  // namespace shelf
