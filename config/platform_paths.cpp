/*
 * Finds the executable's folder, the desktop and the user's configuration folder, each taken first
 * from an override, then from the platform layer, then from environment variables and fixed
 * fallbacks. It also converts between GBK path texts and filesystem paths.
 */
#include "config/platform_paths.h"
#include "text/file_io.h"

#include <cstdlib>
#include <system_error>


namespace shelf {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return platform::path_from_utf8(value);
}

fs::path home_folder() {
    if (auto home = env_path("HOME")) return *home;
    std::error_code ec;
    // The current folder is used when HOME is unset; on error current_path returns an empty path.
    return fs::current_path(ec);
}

fs::path xdg_config_home() {
    // A relative XDG_CONFIG_HOME is ignored.
    if (auto config = env_path("XDG_CONFIG_HOME"); config && config->is_absolute()) return *config;
    return home_folder() / ".config";
}

}  // namespace

std::optional<fs::path> desktop_from_user_dirs(std::string_view file_bytes, const fs::path& home) {
    constexpr std::string_view KEY = "XDG_DESKTOP_DIR=";
    std::size_t pos = 0;
    // The `<=` gives a last line without a newline one pass; an empty file yields one empty line.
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
        // The first XDG_DESKTOP_DIR line decides. An unquoted or unusable value returns nullopt
        // rather than looking further.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) {
            std::string_view rest = value.substr(5);
            // "$HOME/Desktop" becomes home / "Desktop", "$HOME" alone is home, and "$HOMEx" is
            // refused.
            if (!rest.empty() && rest.front() != '/') return std::nullopt;
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            return rest.empty() ? home : home / platform::path_from_utf8(rest);
        }
        // Anything other than $HOME must be an absolute path.
        if (value.empty() || value.front() != '/') return std::nullopt;
        return platform::path_from_utf8(value);
    }
    return std::nullopt;
}

bool is_installed_layout(const fs::path& executable_folder) {
    std::error_code ec;
    return fs::is_regular_file(executable_folder / INSTALL_MARKER, ec);
}

fs::path program_home(const PlatformPaths& paths) {
    const fs::path executable = paths.executable_folder();
    // An installed layout keeps user data out of the shared program folder.
    return is_installed_layout(executable) ? paths.user_config_folder() : executable;
}

fs::path SystemPlatformPaths::executable_folder() const {
    if (overrides_.executable_folder) return *overrides_.executable_folder;
    fs::path folder = platform::executable_folder();
    if (!folder.empty()) return folder;
    std::error_code cwd_ec;
    return fs::current_path(cwd_ec);
}

fs::path SystemPlatformPaths::desktop_folder() const {
    if (overrides_.desktop_folder) return *overrides_.desktop_folder;
    if (fs::path known = platform::known_desktop_folder(); !known.empty()) return known;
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
    if (fs::path known = platform::known_settings_folder(); !known.empty())
        return known / "shelfmirror";
    return xdg_config_home() / "shelfmirror";
}

fs::path path_from_text(std::string_view text) {
    return platform::path_from_utf8(gbk_to_utf8(text));
}

Text text_from_path(const fs::path& path) { return utf8_to_gbk(platform::utf8_from_path(path)); }

std::size_t file_name_start(std::string_view path_text) {
    const int at = find_last_text(path_text, PATH_SEPARATOR);
    // The code takes a non-negative result as one-based: at - 1 is the separator's index, and
    // adding its size steps past it. A negative result means there is no separator, so the name
    // starts at 0.
    return at < 0 ? 0 : static_cast<std::size_t>(at - 1) + PATH_SEPARATOR.size();
}

Text folder_text(const fs::path& folder) {
    Text text = text_from_path(folder);
    // A separator is added only when missing, so it never doubles.
    if (!ends_with_text(text, PATH_SEPARATOR)) text += PATH_SEPARATOR;
    return text;
}

}  // namespace shelf
