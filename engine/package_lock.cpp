/*
 * Takes and shares the advisory lock on "<csv>.lock". A registry keyed by the lock file's
 * normalized absolute path holds a weak pointer to each live Holder, so a second `take` in the
 * same process shares that Holder instead of locking again. The file is unlocked and removed only
 * when the last PackageLock sharing it releases. `take` opens with no-follow, tries the lock
 * without waiting, and checks that the opened file still stands at the name. `release` drops the
 * shared pointer under the registry mutex, so the Holder's destructor runs there.
 */
#include "engine/package_lock.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "text/file_io.h"

namespace shelf {

namespace fs = std::filesystem;

// The locked open file, shared by every PackageLock of this process on the same package.
struct PackageLock::Holder {
    fs::path file;
    platform::File open_file;
    ~Holder() {
        // Removed while still locked: a run that opened this file meanwhile finds it is no
        // longer the one at the name and opens the name again.
        platform::remove_file(file);
        open_file.close();
    }
};

namespace {

std::mutex registry_mutex;
std::map<fs::path, std::weak_ptr<PackageLock::Holder>> registry;

fs::path key_of(const fs::path& file) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    // When `absolute` fails, the given path is normalized instead, so a key is still produced.
    return (ec ? file : absolute).lexically_normal();
}

}  // namespace

fs::path PackageLock::lock_file_for(const fs::path& csv_file) {
    fs::path file = csv_file;
    file += ".lock";
    return file;
}

PackageLock PackageLock::take(const fs::path& csv_file) {
    PackageLock lock;
    const fs::path file = lock_file_for(csv_file);
    const fs::path key = key_of(file);
    std::lock_guard guard(registry_mutex);
    if (auto it = registry.find(key); it != registry.end()) {
        if (std::shared_ptr<Holder> holder = it->second.lock()) {
            lock.holder_ = std::move(holder);
            lock.status_ = Status::held;
            return lock;
        }
        // An expired entry means the last holder let go; it is erased and the file is locked
        // afresh.
        registry.erase(it);
    }
    // A few turns at most: each one means another holder let go between our open and lock.
    for (int turn = 0; turn < 100; ++turn) {
        platform::OpenMode mode;
        mode.write = mode.create = mode.no_follow = true;
        platform::File opened = platform::open_file(file, mode);
        if (!opened.is_open()) {
            lock.status_ = Status::failed;
            lock.error_ = file.string() + ": " + std::strerror(errno);
            return lock;
        }
        if (!opened.try_lock()) {
            const int error = errno;
            // EWOULDBLOCK means another process holds the lock: busy, with no error text. Any
            // other error is a failure with its text.
            lock.status_ = error == EWOULDBLOCK ? Status::busy : Status::failed;
            if (!lock.busy()) lock.error_ = file.string() + ": " + std::strerror(error);
            return lock;
        }
        // Between our open and lock, a releasing holder may have removed the file and another run
        // made a new one. A lock on the removed file guards nothing, so the loop opens the name
        // again.
        if (opened.is_file_at(file)) {
            auto holder = std::make_shared<Holder>();
            holder->file = file;
            holder->open_file = std::move(opened);
            registry[key] = holder;
            lock.holder_ = std::move(holder);
            lock.status_ = Status::held;
            return lock;
        }
    }
    lock.status_ = Status::failed;
    lock.error_ = file.string() + ": the lock file keeps changing";
    return lock;
}

PackageLock::~PackageLock() { release(); }

PackageLock::PackageLock(PackageLock&& other) noexcept
    : holder_(std::move(other.holder_)), status_(other.status_), error_(std::move(other.error_)) {
    // The moved-from lock is left with no holder, so its destructor and `release` touch nothing.
    other.status_ = Status::none;
}

PackageLock& PackageLock::operator=(PackageLock&& other) noexcept {
    if (this != &other) {
        release();
        holder_ = std::move(other.holder_);
        status_ = other.status_;
        error_ = std::move(other.error_);
        other.status_ = Status::none;
    }
    return *this;
}

void PackageLock::release() {
    if (!holder_) {
        status_ = Status::none;
        return;
    }
    std::lock_guard guard(registry_mutex);
    // Under the registry's lock, no `take` in this process can find the entry or open the name
    // while the last holder unlinks and closes.
    holder_.reset();  // the last holder unlinks and closes under the registry's lock
    status_ = Status::none;
}

}  // namespace shelf
