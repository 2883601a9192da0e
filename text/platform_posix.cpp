// The POSIX side of the platform layer (Linux).

#include "text/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>
#include <fstream>
#include <mutex>

namespace shelf::platform {

namespace fs = std::filesystem;

// On this side a path's native string is the UTF-8 bytes themselves, so the conversion is a plain
// copy in both directions.
fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string utf8_from_path(const fs::path& path) { return path.string(); }

namespace {
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

// Loops because write() may store fewer bytes than asked: each pass drops what was written. A
// write interrupted by a signal (EINTR) is retried rather than reported.
bool File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A single write(): the count may be short, and -1 leaves the reason in errno.
std::int64_t File::write_once(std::string_view bytes) {
    return ::write(fd_of(handle_), bytes.data(), bytes.size());
}

bool File::truncate(std::uint64_t size) {
    return ::ftruncate(fd_of(handle_), static_cast<off_t>(size)) == 0;
}

// fdatasync flushes the data and only the metadata needed to read it back, not times such as the
// last access.
bool File::sync() { return ::fdatasync(fd_of(handle_)) == 0; }

// An exclusive, non-blocking flock: false at once when another open of the file holds it, with
// EINTR retried.
bool File::try_lock() {
    while (::flock(fd_of(handle_), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Compares device and inode numbers, so it is false once the name has been renamed over, removed
// or pointed at another file. It is also false when either stat fails.
bool File::is_file_at(const fs::path& path) const {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd_of(handle_), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void File::copy_permissions_of(const fs::path& path) {
    struct stat old_stat {};
    // Copies only from a regular file: the 07777 mask keeps the permission, setuid, setgid and
    // sticky bits and drops the type bits. A failing stat or fchmod is ignored.
    if (::stat(path.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode))
        ::fchmod(fd_of(handle_), old_stat.st_mode & 07777);
}

bool File::close() {
    if (handle_ == INVALID) return true;
    const int fd = fd_of(handle_);
    // Marked invalid before close(), so a second call returns true and never closes a descriptor
    // number that may already be reused, even when this close fails.
    handle_ = INVALID;
    return ::close(fd) == 0;
}

File open_file(const fs::path& path, const OpenMode& mode) {
    // Append mode opens write-only and plain writing opens read-write. O_CLOEXEC keeps the
    // descriptor out of child processes.
    int flags = O_CLOEXEC | (mode.write ? (mode.append ? O_WRONLY | O_APPEND : O_RDWR) : O_RDONLY);
    if (mode.create) flags |= O_CREAT;
    if (mode.create && mode.exclusive) flags |= O_EXCL;
    if (mode.no_follow) flags |= O_NOFOLLOW;
    // The mode is narrowed by the umask: with a umask of 022, 0600 stays 0600 and 0666 becomes
    // 0644.
    const int fd = ::open(path.c_str(), flags, mode.owner_only ? 0600 : 0666);
    return fd < 0 ? File() : File(fd);
}

// EDQUOT (a quota reached) counts as full, just as ENOSPC does.
bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

bool replace_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
    // link() never replaces: a file already at `to` stays as it is.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool link_file(const fs::path& from, const fs::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

bool make_folder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }

void sync_folder(const fs::path& folder) {
    // fsync on the folder itself makes a creation or rename inside it durable; a failure to open
    // or sync is silent.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::int64_t process_id() { return ::getpid(); }

bool process_alive(std::int64_t pid) {
    if (pid <= 0) return false;
    // Signal 0 only checks for the process. EPERM means it exists under another user, so only
    // ESRCH counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

namespace {
std::string first_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // Trailing CR, spaces and tabs are trimmed, so a file with CRLF endings yields the same id.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}
}  // namespace

std::string machine_identity() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = first_line_of(path);
        if (!id.empty()) return id;
    }
    std::array<char, 256> host{};
    // The array is zeroed and gethostname gets one byte less, so a truncated name still ends in
    // NUL.
    if (::gethostname(host.data(), host.size() - 1) == 0) return std::string(host.data());
    return {};
}

std::string user_name() {
    const uid_t uid = ::geteuid();
    // 16384 bytes hold the strings of the passwd entry. If the lookup finds nothing, USER, then
    // LOGNAME, then the number is used, e.g. uid 1000 becomes "uid1000".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(variable); value && *value) return value;
    }
    return "uid" + std::to_string(uid);
}

std::tm local_time(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

namespace {
struct ThreadExitList {
    std::vector<std::pair<void (*)(void*), void*>> items;
    ~ThreadExitList() {
        // Runs when the thread_local list is destroyed at thread exit, calling the callbacks
        // newest first.
        for (auto it = items.rbegin(); it != items.rend(); ++it) it->first(it->second);
    }
};
}  // namespace

void at_thread_exit(void (*clean)(void*), void* value) {
    thread_local ThreadExitList list;  // glibc runs this destructor while the thread's data lives
    list.items.emplace_back(clean, value);
}

// Once ignored, these signals no longer end the process: a write past the file size limit fails
// with EFBIG, and a write to a closed pipe fails with EPIPE.
void ignore_fatal_write_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

// _exit ends at once: no atexit handlers, static destructors or stdio flushes run.
void exit_now(int code) { ::_exit(code); }

char32_t code_page_936_pair(unsigned char lead, unsigned char trail) {
    // "CP936" in glibc is the table of Windows code page 936; one converter serves every call
    // (the tables that ask are built once, under their own guard).
    static std::mutex guard;
    // Opened on the first call; if the converter is unavailable, every call returns 0.
    static iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::lock_guard lock(guard);
    char in_bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out_bytes[8] = {};
    char* in = in_bytes;
    char* out = reinterpret_cast<char*>(out_bytes);
    std::size_t in_left = 2;
    std::size_t out_left = sizeof out_bytes;
    // Resets the converter's shift state, so nothing left from an earlier call affects this pair.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    // Exactly 4 of the 8 output bytes used means the pair gave one code point. Invalid or
    // incomplete pairs, and any unread input, give 0.
    if (rc == static_cast<std::size_t>(-1) || in_left != 0 || out_left != 4) return 0;
    // The output is little-endian: U+4E00 arrives as 00 4E 00 00.
    const char32_t cp = static_cast<char32_t>(out_bytes[0]) |
                        static_cast<char32_t>(out_bytes[1]) << 8 |
                        static_cast<char32_t>(out_bytes[2]) << 16 |
                        static_cast<char32_t>(out_bytes[3]) << 24;
    if (cp >= 0xE000 && cp <= 0xF8FF) return 0;  // user-defined area
    return cp;
}

std::optional<std::string> md5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16)
        return std::nullopt;
    // The digest is the 16 raw bytes, not hex text. Any OpenSSL failure, or a length other than
    // 16, gives nullopt.
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

std::string system_root_certificates() { return {}; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    // argv[0], the program name, is skipped; with an argc of 0 the result is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string user_language() { return {}; }

std::string command_line_word(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) return text;
    std::string word = "'";
    // Single quotes keep every character literal. An embedded quote closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s', and empty text becomes ''.
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

void use_utf8_console() {}

bool is_terminal(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

int terminal_columns(std::FILE* stream) {
    winsize size{};
    // Columns come from the window-size ioctl. The result is 0 when the stream is no terminal or
    // reports no width.
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

fs::path known_desktop_folder() { return {}; }

fs::path known_settings_folder() { return {}; }

fs::path executable_folder() {
    std::error_code ec;
    // /proc/self/exe links to the running binary, so its parent is the program's folder. The
    // result is empty when the link cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
    return {};
}

namespace {
sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void take_stop_requests() {
    const sigset_t set = stop_set();
    // Blocks SIGINT and SIGTERM in the calling thread, so they wait for sigtimedwait instead of
    // ending the process. Threads created afterwards inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool wait_stop_request(std::chrono::milliseconds timeout) {
    const sigset_t set = stop_set();
    const auto count = timeout.count();
    // Splits the milliseconds into a timespec: 1500 ms becomes 1 s and 500000000 ns.
    const timespec tick{static_cast<time_t>(count / 1000), static_cast<long>(count % 1000) * 1000000L};
    // True when one of the two signals was taken; a timeout or interruption returns -1 and so
    // gives false.
    return sigtimedwait(&set, nullptr, &tick) >= 0;
}

// Sent to the whole process, so whichever thread waits in wait_stop_request can take it.
void raise_stop_request() { ::kill(::getpid(), SIGINT); }

// A SIGTERM aimed at the waiting thread ends its sigtimedwait with true.
void wake_stop_waiter(std::thread& waiter) { pthread_kill(waiter.native_handle(), SIGTERM); }

}  // namespace shelf::platform
