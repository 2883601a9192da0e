// The Windows side of the platform layer (built with mingw-w64).

#include "text/platform.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>
#include <cstring>

namespace shelf::platform {

namespace fs = std::filesystem;

namespace {

/// Sets errno from the system's last error, for callers that word errors with strerror.
void set_errno_from_last_error() {
    // Reads the last error, so it must run before any other system call replaces it; replace_file
    // restores that error with SetLastError for this reason. Any unlisted code becomes EIO.
    switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_LOCK_VIOLATION: errno = EWOULDBLOCK; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_DIRECTORY: errno = ENOTDIR; break;
        case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
        case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
        case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
        case ERROR_WRITE_PROTECT: errno = EROFS; break;
        default: errno = EIO; break;
    }
}

std::wstring wide_from(std::string_view text, UINT code_page) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Works in two passes: the first call only measures the UTF-16 length, and the second fills a
    // string of exactly that size. With flags 0, invalid input is replaced instead of failing, and
    // a measured length of 0 yields an empty string.
    const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(code_page, 0, text.data(), size, out.data(), length);
    return out;
}

std::string narrow_from(std::wstring_view text, UINT code_page) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Uses the same two-pass scheme as wide_from, measuring the UTF-8 bytes first.
    const int length =
        WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(code_page, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The lock sits on one byte far past any real end of file: Windows locks are mandatory, and a
// lock over the data would stop other readers, which POSIX's advisory locks never do.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

}  // namespace

// The native path here is UTF-16, so UTF-8 text is widened on the way in and narrowed again in
// utf8_from_path.
fs::path path_from_utf8(std::string_view utf8) { return fs::path(wide_from(utf8, CP_UTF8)); }

std::string utf8_from_path(const fs::path& path) { return narrow_from(path.native(), CP_UTF8); }

bool File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::int64_t n = write_once(bytes);
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::int64_t File::write_once(std::string_view bytes) {
    // Every file of this program is written at its end only (new files, journals that grow), so
    // each write goes there: that is the append mode, and truncate() leaves nothing behind.
    LARGE_INTEGER zero{};
    // Each write first moves to the current end, so writes after truncate() or through another
    // handle land after the last byte, as O_APPEND does on POSIX.
    if (!SetFilePointerEx(handle_of(handle_), zero, nullptr, FILE_END)) {
        set_errno_from_last_error();
        return -1;
    }
    DWORD written = 0;
    // WriteFile takes a DWORD count, so one call writes at most 2^30 bytes; write_all loops, so a
    // 3 GiB buffer takes three calls.
    const DWORD now = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_of(handle_), bytes.data(), now, &written, nullptr)) {
        set_errno_from_last_error();
        return -1;
    }
    return written;
}

bool File::truncate(std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    // Moves the pointer to `size` and ends the file there; the next write_once seeks to the end
    // anyway.
    if (!SetFilePointerEx(handle_of(handle_), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_of(handle_))) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

bool File::sync() {
    if (FlushFileBuffers(handle_of(handle_))) return true;
    set_errno_from_last_error();
    return false;
}

bool File::try_lock() {
    OVERLAPPED where{};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    // With FAIL_IMMEDIATELY the call returns at once when another handle holds the byte;
    // ERROR_LOCK_VIOLATION already maps to EWOULDBLOCK.
    if (LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                   0, &where))
        return true;
    set_errno_from_last_error();
    // A pending result is also treated as a lock held elsewhere.
    if (GetLastError() == ERROR_IO_PENDING) errno = EWOULDBLOCK;
    return false;
}

bool File::is_file_at(const fs::path& path) const {
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(handle_of(handle_), &opened)) return false;
    // Opened with no access rights and full sharing, only to read its identity, so it conflicts
    // with no other handle of the file.
    HANDLE named = CreateFileW(path.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    // The volume serial plus the 64-bit file index identify a file as device and inode do on
    // POSIX. A failed query counts as a different file.
    BY_HANDLE_FILE_INFORMATION info{};
    // Wine reports no volume (0) for a handle whose file was renamed since it was opened.
    const bool same = GetFileInformationByHandle(named, &info) &&
                      (info.dwVolumeSerialNumber == opened.dwVolumeSerialNumber ||
                       opened.dwVolumeSerialNumber == 0) &&
                      info.nFileIndexHigh == opened.nFileIndexHigh &&
                      info.nFileIndexLow == opened.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// Nothing is copied on this side.
void File::copy_permissions_of(const fs::path&) {}

bool File::close() {
    if (handle_ == INVALID) return true;
    HANDLE handle = handle_of(handle_);
    // As on POSIX, the handle is marked invalid before closing: a second close returns true
    // without touching a handle value that may be reused.
    handle_ = INVALID;
    if (CloseHandle(handle)) return true;
    set_errno_from_last_error();
    return false;
}

File open_file(const fs::path& path, const OpenMode& mode) {
    // Writing always includes read access. No append flag is needed, because write_once seeks to
    // the end itself.
    const DWORD access = mode.write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Create with exclusive maps to CREATE_NEW, which fails when the file exists (EEXIST through
    // the map). Create alone opens or creates, and otherwise the file must already exist.
    if (mode.create) disposition = mode.exclusive ? CREATE_NEW : OPEN_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // Opens a symbolic link or other reparse point itself rather than its target.
    if (mode.no_follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Delete sharing lets other handles rename or delete the file while this one is open, which
    // replace_file relies on.
    HANDLE handle = CreateFileW(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return File();
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

// The error map produces no quota code, so ENOSPC alone means full.
bool is_disk_full(int error) { return error == ENOSPC; }

bool replace_file(const fs::path& from, const fs::path& to) {
    // WRITE_THROUGH returns only after the move is on disk, which is why sync_folder has nothing
    // to do here.
    constexpr DWORD REPLACE = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), REPLACE)) return true;
    const DWORD error = GetLastError();
    const DWORD target = GetFileAttributesW(to.c_str());
    // The fallback is tried only for an access or sharing error on an existing target that is
    // neither a folder nor read-only. Anything else fails with the move's own error.
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        target == INVALID_FILE_ATTRIBUTES ||
        (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        // GetFileAttributesW may have replaced the last error, so the move's error is restored
        // before it is mapped.
        SetLastError(error);
        set_errno_from_last_error();
        return false;
    }
    // A file still open (with delete sharing, as this program opens every file) cannot be
    // replaced under Wine: it moves aside first, which an open file allows, and goes once its
    // last handle closes. Between the two moves the name is briefly free.
    static std::atomic<unsigned> counter{0};
    // The aside name is hidden beside the target: "dir/data.txt" in process 1234 with counter 0
    // becomes "dir/.data.txt.replaced-1234-0". The atomic counter gives each attempt in the
    // process its own name.
    fs::path aside = to.parent_path() / (L"." + to.filename().wstring());
    aside += L".replaced-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++);
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        SetLastError(error);
        set_errno_from_last_error();
        return false;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), REPLACE)) {
        set_errno_from_last_error();
        const int saved = errno;
        // Puts the old file back under its name, keeping the errno of the failed move rather than
        // that of the restore.
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        errno = saved;
        return false;
    }
    DeleteFileW(aside.c_str());
    return true;
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, leaving both files as
    // they are.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    set_errno_from_last_error();
    return false;
}

bool link_file(const fs::path& from, const fs::path& to) {
    // CreateHardLinkW takes the new name first, so `to` is passed before `from`.
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
    set_errno_from_last_error();
    return false;
}

bool remove_file(const fs::path& path) {
    if (DeleteFileW(path.c_str())) return true;
    set_errno_from_last_error();
    return false;
}

bool make_folder(const fs::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    set_errno_from_last_error();
    return false;
}

void sync_folder(const fs::path&) {
    // MOVEFILE_WRITE_THROUGH already made the renames durable; folders cannot be flushed.
}

std::int64_t process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool process_alive(std::int64_t pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means a process with that id exists but may not be opened, so it counts as
    // alive; any other failure means gone.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An exit code of STILL_ACTIVE marks a running process, and a process whose code cannot be
    // read is also taken as running.
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::string machine_identity() {
    // The installation's MachineGuid, else the computer's name.
    HKEY key = nullptr;
    // KEY_WOW64_64KEY reads the 64-bit registry view, so 32-bit and 64-bit builds see the same
    // value.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        wchar_t guid[128] = {};
        // One wchar_t of the zeroed buffer is held back, so the value ends in NUL even if it was
        // stored without one.
        DWORD size = sizeof guid - sizeof(wchar_t);
        DWORD type = 0;
        const bool found = RegQueryValueExW(key, L"MachineGuid", nullptr, &type,
                                            reinterpret_cast<BYTE*>(guid), &size) == ERROR_SUCCESS &&
                           type == REG_SZ && guid[0] != L'\0';
        RegCloseKey(key);
        if (found) return narrow_from(guid, CP_UTF8);
    }
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    // On success, `length` counts the characters without the terminator.
    if (GetComputerNameW(name, &length)) return narrow_from(std::wstring_view(name, length), CP_UTF8);
    return {};
}

std::string user_name() {
    wchar_t name[257] = {};
    // 257 holds the longest user name (256) plus its terminator. Here `length` includes the
    // terminator, hence length - 1.
    DWORD length = 257;
    if (GetUserNameW(name, &length) && length > 1)
        return narrow_from(std::wstring_view(name, length - 1), CP_UTF8);
    if (const char* value = std::getenv("USERNAME"); value && *value) return value;
    return "user";
}

std::tm local_time(std::time_t seconds) {
    std::tm parts{};
    // This form takes the result first and the time second.
    localtime_s(&parts, &seconds);
    return parts;
}

// _putenv_s with an empty value removes the variable from the C runtime's copy, so an empty string
// and nullopt both leave it unset there. The system's copy is deleted only for nullopt.
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // The C runtime's copy (getenv) and the system's (child processes) both.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    SetEnvironmentVariableW(wide_from(name, CP_UTF8).c_str(),
                            value ? wide_from(*value, CP_UTF8).c_str() : nullptr);
}

namespace {

struct ThreadExitList {
    std::vector<std::pair<void (*)(void*), void*>> items;
};

// Fiber-local storage: its callback runs as the thread ends, whatever the C++ runtime does.
VOID WINAPI run_thread_exit_list(PVOID data) {
    // The system calls this with the thread's stored value as the thread ends. The callbacks run
    // newest first, then the list itself is freed.
    auto* list = static_cast<ThreadExitList*>(data);
    if (list == nullptr) return;
    for (auto it = list->items.rbegin(); it != list->items.rend(); ++it) it->first(it->second);
    delete list;
}

DWORD thread_exit_slot() {
    // The slot is allocated once per process on first use; each thread then keeps its own list in
    // it.
    static const DWORD slot = FlsAlloc(run_thread_exit_list);
    return slot;
}

}  // namespace

void at_thread_exit(void (*clean)(void*), void* value) {
    const DWORD slot = thread_exit_slot();
    if (slot == FLS_OUT_OF_INDEXES) return;  // left to the end of the process
    auto* list = static_cast<ThreadExitList*>(FlsGetValue(slot));
    if (list == nullptr) {
        // A thread's list is created on its first registration, and the slot's callback deletes
        // it.
        list = new ThreadExitList;
        FlsSetValue(slot, list);
    }
    list->items.emplace_back(clean, value);
}

void ignore_fatal_write_signals() {}

// ExitProcess ends every thread of the process at once with this code.
void exit_now(int code) { ExitProcess(static_cast<UINT>(code)); }

char32_t code_page_936_pair(unsigned char lead, unsigned char trail) {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t out[2] = {};
    // MB_ERR_INVALID_CHARS makes undefined pairs fail instead of becoming a replacement character.
    // Only a single UTF-16 unit is accepted, so a pair that decodes to a surrogate pair or to
    // nothing gives 0.
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, out, 2);
    if (n != 1) return 0;
    const char32_t cp = out[0];
    if (cp >= 0xE000 && cp <= 0xF8FF) return 0;  // user-defined area: no character on Linux
    return cp;
}

std::optional<std::string> md5(std::string_view bytes) {
    // mingw's headers lack the ready-made MD5 handle: open the provider once.
    static BCRYPT_ALG_HANDLE algorithm = [] {
        // The provider is opened once per process by the static initialiser; if that fails, every
        // call returns nullopt.
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0)
            handle = nullptr;
        return handle;
    }();
    if (algorithm == nullptr) return std::nullopt;
    std::string digest(16, '\0');
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    std::size_t offset = 0;
    while (ok && offset < bytes.size()) {
        // BCryptHashData takes a ULONG length, so input is fed in 1 GiB pieces. An empty input
        // hashes nothing and still finishes with the digest of no bytes.
        const ULONG now = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)),
                            now, 0) == 0;
        offset += now;
    }
    // The digest is the 16 raw bytes. The hash object is destroyed on success and failure alike.
    ok = ok && BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), 16, 0) == 0;
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (!ok) return std::nullopt;
    return digest;
}

std::string system_root_certificates() {
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return pem;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert)) {
        DWORD size = 0;
        // BASE64HEADER wraps each certificate in BEGIN and END CERTIFICATE lines, so the result is
        // one PEM bundle.
        const DWORD flags = CRYPT_STRING_BASE64HEADER;
        // The first call only measures the text, and a certificate that cannot be encoded is
        // skipped.
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, nullptr, &size))
            continue;
        std::string text(size, '\0');
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, text.data(),
                                  &size))
            continue;
        // The second call reports the length without the terminating NUL, so the resize drops it.
        text.resize(size);
        pem += text;
    }
    CertCloseStore(store, 0);
    return pem;
}

std::vector<std::string> utf8_arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    // argc and argv are ignored: the UTF-16 command line is split again so that non-ANSI arguments
    // survive. Entry 0, the program, is skipped.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return out;
    for (int i = 1; i < count; ++i) out.push_back(narrow_from(wide[i], CP_UTF8));
    LocalFree(wide);
    return out;
}

std::string user_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return {};
    std::string language = narrow_from(name, CP_UTF8);
    for (char& c : language)
        if (c == '-') c = '_';
    return language;
}

std::string command_line_word(const std::string& text) {
    // Text with no blank, quote or cmd special character is passed as it is, backslashes included.
    const bool plain = !text.empty() && text.find_first_of(" \t\"&|<>^%") == std::string::npos;
    if (plain) return text;
    // Backslashes are literal unless they come before a quote: then each is doubled, and the
    // quote is escaped.
    std::string word = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            word.append(backslashes * 2 + 1, '\\');
        } else {
            word.append(backslashes, '\\');
        }
        backslashes = 0;
        word += c;
    }
    word.append(backslashes * 2, '\\');
    return word + "\"";
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // The progress line is redrawn with "\r" and the erase-line sequence: consoles take such
    // sequences once asked to (Windows 10 and later).
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE console = GetStdHandle(which);
        DWORD mode = 0;
        // Applies to consoles only: when a stream is redirected, GetConsoleMode fails and its mode
        // is left alone.
        if (GetConsoleMode(console, &mode))
            SetConsoleMode(console, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */);
    }
    // Text written by the C runtime goes out byte for byte (no LF to CR LF).
    _setmode(_fileno(stdout), 0x8000 /* _O_BINARY */);
    _setmode(_fileno(stderr), 0x8000);
}

bool is_terminal(std::FILE* stream) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on console handles, so pipes and files give false.
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

int terminal_columns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &info))
        return 0;
    // The width of the visible window, not of the buffer: Left 0 and Right 119 give 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

fs::path known_desktop_folder() {
    wchar_t buffer[MAX_PATH] = {};
    // An empty path is returned when the folder cannot be found.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buffer)))
        return fs::path(buffer);
    return {};
}

fs::path known_settings_folder() {
    wchar_t buffer[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buffer)))
        return fs::path(buffer);
    return {};
}

fs::path executable_folder() {
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length equal to the buffer size means the name was cut off, so nothing is returned.
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return fs::path(buffer).parent_path();
}

namespace {

// Counts stop requests: each console event or wake adds one, and each successful wait takes one.
HANDLE stop_requests = nullptr;

// The system calls this on its own thread. Returning TRUE for Ctrl+C, Ctrl+Break and close stops
// the default handling, which would end the process; other events go on to the next handler.
BOOL WINAPI on_console_control(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (stop_requests != nullptr) ReleaseSemaphore(stop_requests, 1, nullptr);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void take_stop_requests() {
    // Created once, starting at 0 and holding at most 1000 pending requests.
    if (stop_requests == nullptr) stop_requests = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool wait_stop_request(std::chrono::milliseconds timeout) {
    // Without take_stop_requests there is nothing to wait on, so it returns false at once.
    if (stop_requests == nullptr) return false;
    return WaitForSingleObject(stop_requests, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

// Runs the handler directly, releasing the semaphore as a real Ctrl+C would.
void raise_stop_request() { on_console_control(CTRL_C_EVENT); }

void wake_stop_waiter(std::thread&) {
    // The thread is not needed here: one release wakes whichever thread is waiting.
    if (stop_requests != nullptr) ReleaseSemaphore(stop_requests, 1, nullptr);
}

}  // namespace shelf::platform
