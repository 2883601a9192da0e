#include "text/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {
std::atomic<AtomicWriteCreatedHook> atomic_write_created_hook{nullptr};
}  // namespace

void set_atomic_write_created_hook(AtomicWriteCreatedHook hook) {
    atomic_write_created_hook = hook;
}

bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       WriteDurability durability, FileAccess access) {
    namespace fs = std::filesystem;
    if (path.filename().empty()) return false;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                         "-" + std::to_string(counter++) + "-" + std::to_string(random()));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    access == FileAccess::owner_only ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (const AtomicWriteCreatedHook hook = atomic_write_created_hook.load()) hook(temp);

    struct stat old_stat {};
    if (access == FileAccess::as_before && ::stat(path.c_str(), &old_stat) == 0 &&
        S_ISREG(old_stat.st_mode)) {
        ::fchmod(fd, old_stat.st_mode & 07777);
    }
    bool ok = write_all(fd, bytes) &&
              (durability == WriteDurability::unsynced || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

void remove_stale_temporaries(const std::filesystem::path& path, std::string_view tag) {
    namespace fs = std::filesystem;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = "." + path.filename().string() + "." + std::string(tag) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // The writer's process id follows the prefix; only a writer that is gone left it.
        std::size_t digits = 0;
        long pid = 0;
        while (prefix.size() + digits < name.size() && digits < 10 &&
               name[prefix.size() + digits] >= '0' && name[prefix.size() + digits] <= '9') {
            pid = pid * 10 + (name[prefix.size() + digits] - '0');
            ++digits;
        }
        if (digits == 0 || prefix.size() + digits >= name.size() ||
            name[prefix.size() + digits] != '-' || pid <= 0)
            continue;
        if (pid == ::getpid()) continue;  // one of this process's own writes, maybe running now
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) ::unlink(it->path().c_str());
    }
}

bool try_lock_file(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

FileLock::FileLock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (try_lock_file(fd)) {
        fd_ = fd;
    } else {
        busy_ = errno == EWOULDBLOCK;
        ::close(fd);
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), busy_(other.busy_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        busy_ = other.busy_;
        other.fd_ = -1;
    }
    return *this;
}

bool file_locked_elsewhere(const std::filesystem::path& file) { return FileLock(file).busy(); }

}  // namespace shelf
