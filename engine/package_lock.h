#pragma once

// One writer per package. Every run that writes or replaces a package (a new one, an append,
// a replacement, a recovery) holds the package's lock from before its first look at the
// package until its last rename, so two runs never interleave their checks and writes.
//
// The lock is an advisory lock on "<csv>.lock" beside the package (the CSV itself is replaced
// by renames, so it cannot carry the lock). The lock belongs to the open file: a killed holder
// never leaves it behind, and a stale lock file is simply taken over. The holder removes the
// file when it lets go.
//
// Within one process the lock is shared: a front end that holds it and the engine it drives
// are one writer.

#include <filesystem>
#include <memory>
#include <string>

namespace shelf {

class PackageLock {
public:
    enum class Status {
        none,    ///< not taken
        held,    ///< this process holds it
        busy,    ///< another process holds it: another run is writing the package
        failed,  ///< the lock file cannot be made (see `error`)
    };

    PackageLock() = default;
    ~PackageLock();
    PackageLock(PackageLock&& other) noexcept;
    PackageLock& operator=(PackageLock&& other) noexcept;
    /// Takes the lock of the package `csv_file` without waiting.
    static PackageLock take(const std::filesystem::path& csv_file);

    Status status() const { return status_; }
    bool held() const { return status_ == Status::held; }
    bool busy() const { return status_ == Status::busy; }
    const std::string& error() const { return error_; }
    /// Lets go (the lock goes with the last holder in this process).
    void release();

    /// "<csv>.lock".
    static std::filesystem::path lock_file_for(const std::filesystem::path& csv_file);

    struct Holder;

private:
    std::shared_ptr<Holder> holder_;
    Status status_ = Status::none;
    std::string error_;
};

}  // namespace shelf
