#pragma once

// The few places of the computer the program needs to know: the folder of the executable,
// the user's desktop and the user's configuration folder. Behind one interface so that a
// Windows build can answer from the shell and tests can point everything at a temporary
// folder.

#include <filesystem>
#include <optional>

#include "text/gbk_text.h"
#include "text/platform.h"

namespace shelf {

/// The separator that paths shown to the user (save path box, package folder) are written
/// with.
inline constexpr std::string_view PATH_SEPARATOR = platform::PATH_SEPARATOR;

class PlatformPaths {
public:
    virtual ~PlatformPaths() = default;
    /// The folder that holds the running executable.
    virtual std::filesystem::path executable_folder() const = 0;
    /// The user's desktop folder.
    virtual std::filesystem::path desktop_folder() const = 0;
    /// The program's folder among the user's configuration folders
    /// ($XDG_CONFIG_HOME/shelfmirror or ~/.config/shelfmirror).
    virtual std::filesystem::path user_config_folder() const = 0;
};

/// Answers from the running system. Each folder can be overridden (the headless front end
/// takes a desktop folder from its command line).
class SystemPlatformPaths : public PlatformPaths {
public:
    struct Overrides {
        std::optional<std::filesystem::path> executable_folder;
        std::optional<std::filesystem::path> desktop_folder;
        std::optional<std::filesystem::path> user_config_folder;
    };

    SystemPlatformPaths() = default;
    explicit SystemPlatformPaths(Overrides overrides) : overrides_(std::move(overrides)) {}

    std::filesystem::path executable_folder() const override;
    /// Windows: the known desktop folder. Elsewhere $XDG_DESKTOP_DIR, else the
    /// XDG_DESKTOP_DIR entry of user-dirs.dirs, else ~/Desktop.
    std::filesystem::path desktop_folder() const override;
    std::filesystem::path user_config_folder() const override;

private:
    Overrides overrides_;
};

/// Fixed answers (tests, and front ends that decide the folders themselves).
class FixedPlatformPaths : public PlatformPaths {
public:
    FixedPlatformPaths(std::filesystem::path executable, std::filesystem::path desktop,
                       std::filesystem::path user_config)
        : executable_(std::move(executable)),
          desktop_(std::move(desktop)),
          user_config_(std::move(user_config)) {}

    std::filesystem::path executable_folder() const override { return executable_; }
    std::filesystem::path desktop_folder() const override { return desktop_; }
    std::filesystem::path user_config_folder() const override { return user_config_; }

private:
    std::filesystem::path executable_;
    std::filesystem::path desktop_;
    std::filesystem::path user_config_;
};

/// Relative to the program's folder: present in an installed layout only (cmake --install),
/// where the folder beside the program is shared and not the user's to write.
inline constexpr std::string_view INSTALL_MARKER = "../share/shelfmirror/installed-layout";

/// Whether the program in `executable_folder` runs from an installed layout.
bool is_installed_layout(const std::filesystem::path& executable_folder);

/// The folder that holds the program's options/ when no other is chosen: the user's
/// configuration folder for an installed program, else the program's own folder. Every front
/// end decides it here, so they agree.
std::filesystem::path program_home(const PlatformPaths& paths);

/// Pure form of the desktop lookup in a user-dirs.dirs file: the value of XDG_DESKTOP_DIR with
/// "$HOME" expanded; nullopt when the entry is missing or unusable.
std::optional<std::filesystem::path> desktop_from_user_dirs(std::string_view file_bytes,
                                                            const std::filesystem::path& home);

/// A path for a GBK text (a path shown in the save path box or written into a package).
std::filesystem::path path_from_text(std::string_view text);
/// The GBK text of a path, ending without separator.
Text text_from_path(const std::filesystem::path& path);
/// Where the file name of a GBK path text begins: after its last separator (a separator byte
/// that is the second byte of a Chinese character, as "\\" can be on Windows, is none).
std::size_t file_name_start(std::string_view path_text);
/// The GBK text of a folder, ending with `PATH_SEPARATOR`.
Text folder_text(const std::filesystem::path& folder);

}  // namespace shelf
