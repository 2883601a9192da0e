/*
 * Reads whole files and replaces them atomically. write_file_atomic creates an exclusive temporary
 * beside the target, named by temporary_sibling, then writes it, optionally syncs it and renames
 * it over the target, removing it on any failure. remove_stale_temporaries parses the process id
 * back out of those names and deletes leftovers whose writer no longer runs. FileLock tries a
 * non-blocking lock on an existing file and records whether another holder refused it.
 */
#include "text/file_io.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace shelf {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

namespace {
std::atomic<AtomicWriteCreatedHook> atomic_write_created_hook{nullptr};
}  // namespace

void set_atomic_write_created_hook(AtomicWriteCreatedHook hook) {
    atomic_write_created_hook = hook;
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::string_view tag,
                                        std::string_view unique) {
    // Example: path "a/list.txt", tag "tmp", process id 42 and unique "7-99" give
    // "a/.list.txt.tmp-42-7-99", with the id right after the prefix where remove_stale_temporaries
    // reads it.
    std::filesystem::path name(".");
    name += path.filename();
    name += "." + std::string(tag) + "-" + std::to_string(platform::process_id()) + "-" +
            std::string(unique);
    return (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")) / name;
}

bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       WriteDurability durability, FileAccess access) {
    namespace fs = std::filesystem;
    if (path.filename().empty()) return false;

    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    fs::path temp;
    platform::File file;
    platform::OpenMode mode;
    mode.write = mode.create = mode.exclusive = true;
    mode.owner_only = access == FileAccess::owner_only;
    // Up to 16 names are tried. Only a name clash (EEXIST) moves on to another name; any other
    // open error ends the write at once, with errno as the open left it.
    for (int attempt = 0; attempt < 16 && !file.is_open(); ++attempt) {
        temp = temporary_sibling(path, "tmp",
                                 std::to_string(counter++) + "-" + std::to_string(random()));
        file = platform::open_file(temp, mode);
        if (!file.is_open() && errno != EEXIST) return false;
    }
    if (!file.is_open()) return false;
    if (const AtomicWriteCreatedHook hook = atomic_write_created_hook.load()) hook(temp);

    if (access == FileAccess::as_before) file.copy_permissions_of(path);
    bool ok = file.write_all(bytes) && (durability == WriteDurability::unsynced || file.sync());
    // Close runs even after a failed write, so the handle is released, and its own failure also
    // fails the write.
    ok = file.close() && ok;
    if (ok) ok = platform::replace_file(temp, path);
    if (!ok) {
        // Saved around the removal so the caller's errno tells why the write failed, not what the
        // removal did.
        const int error = errno;
        platform::remove_file(temp);
        errno = error;
        return false;
    }
    return true;
}

void remove_stale_temporaries(const std::filesystem::path& path, std::string_view tag) {
    namespace fs = std::filesystem;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix =
        "." + platform::utf8_from_path(path.filename()) + "." + std::string(tag) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8_from_path(it->path().filename());
        if (!name.starts_with(prefix)) continue;
        // The writer's process id follows the prefix; only a writer that is gone left it.
        std::size_t digits = 0;
        long pid = 0;
        while (prefix.size() + digits < name.size() && digits < 10 &&
               name[prefix.size() + digits] >= '0' && name[prefix.size() + digits] <= '9') {
            pid = pid * 10 + (name[prefix.size() + digits] - '0');
            ++digits;
        }
        // Needs at least one digit, then a '-', and a positive id; any other name with the prefix
        // is left alone.
        if (digits == 0 || prefix.size() + digits >= name.size() ||
            name[prefix.size() + digits] != '-' || pid <= 0)
            continue;
        if (pid == platform::process_id()) continue;  // one of this process's own, maybe running
        if (platform::process_alive(pid)) continue;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) platform::remove_file(it->path());
    }
}

FileLock::FileLock(const std::filesystem::path& file) {
    platform::OpenMode mode;
    mode.no_follow = true;
    platform::File opened = platform::open_file(file, mode);
    if (!opened.is_open()) return;
    if (opened.try_lock()) {
        file_ = std::move(opened);
    } else {
        // Only EWOULDBLOCK counts as busy; any other lock error leaves both busy and held false.
        busy_ = errno == EWOULDBLOCK;
    }
}

// The lock is taken and dropped within the call, so the answer reflects only that moment.
bool file_locked_elsewhere(const std::filesystem::path& file) { return FileLock(file).busy(); }

}  // namespace shelf
