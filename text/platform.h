#pragma once

// Everything the core and the front ends ask of the operating system, in one small interface
// with one implementation per system (platform_posix.cpp, platform_win32.cpp; the build picks
// one). Nothing outside this layer tests for the system.
//
// Errors are reported through `errno` on every system (the Windows implementation maps the
// system's error codes onto the usual values: EEXIST, ENOENT, EACCES, ENOSPC, EWOULDBLOCK...),
// so callers word them with `std::strerror` alike.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shelf::platform {

// ---- paths -------------------------------------------------------------------------------------

/// The separator of the paths shown to the user and written into packages.
#ifdef _WIN32
inline constexpr std::string_view PATH_SEPARATOR = "\\";
#else
inline constexpr std::string_view PATH_SEPARATOR = "/";
#endif

/// The path named by UTF-8 text. On Windows the text is converted to UTF-16 here, never through
/// the C runtime's locale (which would garble every Chinese name).
std::filesystem::path path_from_utf8(std::string_view utf8);
/// The UTF-8 text of a path.
std::string utf8_from_path(const std::filesystem::path& path);

// ---- files -------------------------------------------------------------------------------------

/// How `open_file` opens.
struct OpenMode {
    bool write = false;       ///< for writing (else for reading)
    bool create = false;      ///< create when missing
    bool exclusive = false;   ///< with `create`: fail with EEXIST when the file is there
    bool append = false;      ///< every write goes to the end
    bool owner_only = false;  ///< a created file is readable and writable by its owner alone
    bool no_follow = false;   ///< refuse a symbolic link in the last place
};

/// An open file, closed with its owner. Every open lets others read, write, rename and delete
/// the file while it is open, as POSIX does: a file another handle holds can still be removed
/// or replaced.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = INVALID;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return handle_ != INVALID; }
    /// Writes all of `bytes`, going on after partial writes and interruptions.
    bool write_all(std::string_view bytes);
    /// One write of the system; the count written, or -1.
    std::int64_t write_once(std::string_view bytes);
    /// Cuts the file to `size` bytes.
    bool truncate(std::uint64_t size);
    /// Flushes the file's data to the disk.
    bool sync();
    /// Takes an exclusive lock on the whole file without waiting. The lock belongs to this
    /// open file and goes with it: a killed holder never leaves it behind. False with
    /// EWOULDBLOCK when another open of the file holds it.
    bool try_lock();
    /// Whether this open file is the one `path` names now (not replaced or removed since).
    bool is_file_at(const std::filesystem::path& path) const;
    /// Gives this file the permissions of the regular file at `path` (nothing on Windows).
    void copy_permissions_of(const std::filesystem::path& path);
    /// Closes the file; false when the system reported a failure (a late write error).
    bool close();

private:
    friend File open_file(const std::filesystem::path& path, const OpenMode& mode);
    static constexpr std::intptr_t INVALID = -1;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = INVALID;
};

/// Opens `path`; a closed `File` (errno set) when it cannot.
File open_file(const std::filesystem::path& path, const OpenMode& mode);

/// Whether the error (an errno value) says the disk or the user's quota is full: a condition
/// that may pass, unlike a broken file.
bool is_disk_full(int error);

/// Renames `from` to `to`, replacing a file there in one step and writing the change through
/// to the disk.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
/// Gives the file `from` the name `to` only when `to` is free (EEXIST otherwise); `from` is
/// gone after success. The file may be open.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
/// A second name `to` for the file `from` (hard link); EEXIST when `to` is there.
bool link_file(const std::filesystem::path& from, const std::filesystem::path& to);
/// Removes the file, even while another handle of this process has it open.
bool remove_file(const std::filesystem::path& path);
/// Creates one folder; EEXIST when something is there already.
bool make_folder(const std::filesystem::path& path);
/// Makes the entries of `folder` (renames, new names) durable, where the system needs it.
void sync_folder(const std::filesystem::path& folder);

// ---- processes, users, time ----------------------------------------------------------------------

/// This process's id.
std::int64_t process_id();
/// Whether a process with this id still runs (true when that cannot be told).
bool process_alive(std::int64_t pid);
/// A stable identity of this computer (machine id, else its host name); empty when none.
std::string machine_identity();
/// The name of the user running the program.
std::string user_name();
/// `seconds` in the local time zone.
std::tm local_time(std::time_t seconds);
/// Sets the environment variable `name` to `value`, or removes it (nullopt).
void set_environment(const std::string& name, const std::optional<std::string>& value);
/// Runs `clean(value)` once when the calling thread ends (last registered first). Per-thread
/// data that needs a clean-up is kept by pointer and registered here, never in a thread_local
/// object with a destructor: with mingw such a destructor can run after the thread's storage
/// is gone and clean up garbage.
void at_thread_exit(void (*clean)(void*), void* value);
/// Makes a write past a file-size limit fail like a full disk instead of ending the process,
/// and a write to a closed pipe fail instead of ending it (POSIX signals; nothing on Windows).
void ignore_fatal_write_signals();
/// Ends the process at once with `code`, running no destructors and flushing nothing more.
[[noreturn]] void exit_now(int code);

// ---- text ----------------------------------------------------------------------------------------

/// The character that code page 936 gives the byte pair (lead >= 0x81, trail), or 0 when the
/// pair is not a character. The user-defined areas count as no character on every system.
char32_t code_page_936_pair(unsigned char lead, unsigned char trail);

/// The 16 bytes of the MD5 digest of `bytes` (OpenSSL on POSIX, the system's BCrypt on
/// Windows); nullopt when the system cannot give it.
std::optional<std::string> md5(std::string_view bytes);

/// The certificates the system trusts for TLS, as PEM text, where the system keeps them in a
/// store of its own (Windows' ROOT store); empty where they are in a file (the TLS library
/// knows it).
std::string system_root_certificates();

// ---- the console ---------------------------------------------------------------------------------

/// The program's arguments (without the program's name) as UTF-8. Windows gives them as wide
/// strings; `argv` is used on POSIX.
std::vector<std::string> utf8_arguments(int argc, char** argv);
/// The user's language of the system as a locale name ("zh_CN"); empty where the locale
/// variables of the environment say it (POSIX).
std::string user_language();
/// `text` (UTF-8) as one word of a command line for the system's usual shell: single-quoted
/// for a POSIX shell, double-quoted by the rules Windows programs split their command line by.
/// Plain words stay as they are.
std::string command_line_word(const std::string& text);
/// Prepares the console for UTF-8 text (Windows: the console's output code page).
void use_utf8_console();
/// Whether the stream is a terminal or console.
bool is_terminal(std::FILE* stream);
/// Columns of the terminal behind `stream`; 0 when unknown.
int terminal_columns(std::FILE* stream);
/// The user's desktop: the known folder on Windows; empty elsewhere (the caller follows its
/// own rules there).
std::filesystem::path known_desktop_folder();
/// The folder for programs' settings of the user: the roaming application data on Windows;
/// empty elsewhere (the caller follows its own rules there).
std::filesystem::path known_settings_folder();
/// The folder of the running program.
std::filesystem::path executable_folder();

/// Stop requests from the console: Ctrl+C (and Ctrl+Break, closing the console) on Windows,
/// SIGINT and SIGTERM on POSIX. `take_stop_requests` must run on the main thread before any
/// other thread exists; from then on the requests are only counted for `wait_stop_request`.
void take_stop_requests();
/// Waits up to `timeout` for a stop request; true when one came.
bool wait_stop_request(std::chrono::milliseconds timeout);
/// Sends this process a stop request as the console does (tests): SIGINT on POSIX, the
/// console's Ctrl+C event to this process's handler on Windows.
void raise_stop_request();
/// Wakes `waiter`, a thread in `wait_stop_request`, early (it sees a request).
void wake_stop_waiter(std::thread& waiter);

}  // namespace shelf::platform
