#pragma once

// Start-up of the headless front end, in the program's order: the options file (fatal only
// in a home given with --home), the network settings and the cookie store (which the first
// request needs), the credential pool (fatal), the options, then the version notice.

#include <filesystem>
#include <map>
#include <optional>

#include "cli/console.h"
#include "config/options.h"
#include "config/options_file.h"
#include "config/platform_paths.h"
#include "maker/credential.h"
#include "net/network_settings.h"

namespace shelf::cli {

/// The cookie store's file inside a home chosen with --home.
inline constexpr std::string_view HOME_COOKIE_FILE = "cookies.txt";
/// The log file of a terminal session, beside the options folder.
inline constexpr std::string_view LOG_FILE_NAME = "shelfmirror-cli.log";

/// The options file's section of the command line's own settings: `log_max_bytes` (default
/// 5 MB) and `log_keep` (default 3) for the log file's rotation.
inline constexpr std::string_view LOG_SECTION = "CLI";
/// The log rotation the options file asks for; defaults where it says nothing usable.
LogRotation log_rotation_of(const std::filesystem::path& options_file);

/// A folder named on the command line, absolute and without a trailing separator.
std::filesystem::path absolute_folder(const std::filesystem::path& folder);

/// The folder that holds options/: the given one; else `program_home` (the user's
/// configuration folder for an installed program, else the program's own folder).
std::filesystem::path choose_home(const std::optional<std::filesystem::path>& given,
                                  const std::filesystem::path& executable_folder,
                                  const std::filesystem::path& user_config_folder);

struct StartupRequest {
    /// Answers the program's folder with the home, and the desktop (from --desktop or the
    /// system).
    const PlatformPaths& paths;
    /// Cookie file: empty for the per-user default of the cookie store.
    std::filesystem::path cookie_file;
    /// --format: replaces the package format for this run only (the file is not written).
    std::optional<PackageFormat> format;
    /// --log, or empty for the default (a file beside the options on a terminal, none else).
    std::optional<std::filesystem::path> log_file;
    /// --home was given: the options stay in that folder, or the program stops.
    bool home_given = false;
    /// The copy-rule flags (`CliArguments::rule_flags`): over the file's [RULES], this run only.
    std::map<std::string, std::string> rule_flags;
    /// The picture flags (`CliArguments::picture_flags`): over the file's [PICTURES].
    std::map<std::string, std::string> picture_flags;
};

struct StartupResult {
    /// 0 when the program can go on; `EXIT_USAGE` when the copy rules or the picture settings
    /// (file and flags) cannot be read; `EXIT_STARTUP` when the credential pool failed, network.ini names a proxy that
    /// does not parse (nothing is sent then), or the options file in a home given with --home
    /// cannot be used.
    int exit_code = 0;
    OptionsLocation options;
    NetworkSettings settings;
    CredentialPool pool;
    std::filesystem::path cookie_file;
};

/// Runs the start-up steps, telling the user on `console` what they report; fills `holder`.
StartupResult run_startup(const StartupRequest& request, Console& console, OptionsHolder& holder);

}  // namespace shelf::cli
