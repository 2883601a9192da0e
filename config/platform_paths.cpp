#include "config/platform_paths.h"
#include "text/file_io.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace shelf {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

fs::path home_folder() {
    if (auto home = env_path("HOME")) return *home;
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path xdg_config_home() {
    if (auto config = env_path("XDG_CONFIG_HOME"); config && config->is_absolute()) return *config;
    return home_folder() / ".config";
}

}  // namespace

std::optional<fs::path> desktop_from_user_dirs(std::string_view file_bytes, const fs::path& home) {
    constexpr std::string_view KEY = "XDG_DESKTOP_DIR=";
    std::size_t pos = 0;
    while (pos <= file_bytes.size()) {
        std::size_t end = file_bytes.find('\n', pos);
        if (end == std::string_view::npos) end = file_bytes.size();
        std::string_view line = file_bytes.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.starts_with(KEY)) continue;
        std::string_view value = line.substr(KEY.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) {
            std::string_view rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') return std::nullopt;
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            return rest.empty() ? home : home / fs::path(std::string(rest));
        }
        if (value.empty() || value.front() != '/') return std::nullopt;
        return fs::path(std::string(value));
    }
    return std::nullopt;
}

bool is_installed_layout(const fs::path& executable_folder) {
    std::error_code ec;
    return fs::is_regular_file(executable_folder / INSTALL_MARKER, ec);
}

fs::path program_home(const PlatformPaths& paths) {
    const fs::path executable = paths.executable_folder();
    return is_installed_layout(executable) ? paths.user_config_folder() : executable;
}

fs::path SystemPlatformPaths::executable_folder() const {
    if (overrides_.executable_folder) return *overrides_.executable_folder;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    if (length > 0 && length < std::size(buffer)) return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
#endif
    std::error_code cwd_ec;
    return fs::current_path(cwd_ec);
}

fs::path SystemPlatformPaths::desktop_folder() const {
    if (overrides_.desktop_folder) return *overrides_.desktop_folder;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buffer))) {
        return fs::path(buffer);
    }
#endif
    if (auto desktop = env_path("XDG_DESKTOP_DIR")) return *desktop;
    const fs::path home = home_folder();
    if (auto desktop =
            desktop_from_user_dirs(read_whole_file(xdg_config_home() / "user-dirs.dirs").value_or(""), home)) {
        return *desktop;
    }
    return home / "Desktop";
}

fs::path SystemPlatformPaths::user_config_folder() const {
    if (overrides_.user_config_folder) return *overrides_.user_config_folder;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, buffer))) {
        return fs::path(buffer) / "shelfmirror";
    }
#endif
    return xdg_config_home() / "shelfmirror";
}

fs::path path_from_text(std::string_view text) {
#ifdef _WIN32
    // Paths are ANSI texts on Windows: the code page is the system's own.
    return fs::path(std::string(text));
#else
    return fs::path(gbk_to_utf8(text));
#endif
}

Text text_from_path(const fs::path& path) {
#ifdef _WIN32
    return path.string();
#else
    return utf8_to_gbk(path.string());
#endif
}

Text folder_text(const fs::path& folder) {
    Text text = text_from_path(folder);
    if (!text.ends_with(PATH_SEPARATOR)) text += PATH_SEPARATOR;
    return text;
}

}  // namespace shelf
