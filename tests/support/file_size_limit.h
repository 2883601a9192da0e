#pragma once

// While alive, no file of this process may grow past `bytes` (RLIMIT_FSIZE): writes beyond it
// fail with EFBIG instead of raising SIGXFSZ. A full disk that works even as root, where
// permission bits would not stop a write.

#include <csignal>
#include <cstdint>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>

namespace shelf::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit limited = old_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// False when the limit could not be set (the test should fail rather than write freely).
    bool active() const { return active_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool active_ = false;
};

}  // namespace shelf::testing

#else
namespace shelf::testing {

/// Systems without file-size limits (Windows): never active, so the tests that need one fail
/// at once and are left out there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t) {}
    bool active() const { return false; }
};

}  // namespace shelf::testing
#endif
