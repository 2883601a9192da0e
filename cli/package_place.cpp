#include <system_error>

#include "cli/cli_app.h"
#include "cli/messages.h"
#include "cli/save_path.h"
#include "cli/session.h"
#include "cli/terminal_text.h"
#include "engine/job_texts.h"
#include "engine/package_replace.h"
#include "text/file_io.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

/// A package that --append adds to must be one; its dialect decides the rows'.
int check_appendable(Session& s, const fs::path& csv_file) {
    const std::optional<std::string> bytes = read_whole_file(csv_file);
    const std::optional<PackageFormat> format = bytes ? package_format_of(*bytes) : std::nullopt;
    if (!format) {
        s.console.say(bytes ? trf("--append {}: this file is not a data package (its first line "
                                  "is no package header); nothing was added",
                                  {shown(csv_file)})
                            : trf("--append {}: the package cannot be read", {shown(csv_file)}));
        return EXIT_USAGE;
    }
    if (s.args.format && *s.args.format != *format) {
        s.console.say(std::string("--format ") + (*s.args.format == PackageFormat::v4 ? "4" : "5") +
                      ": the package is in the " + (*format == PackageFormat::v4 ? "4.X" : "5.X") +
                      " dialect, and the added rows take the package's own");
    }
    return 0;
}

/// Takes the lock of the package `csv_file` before anything of it is looked at, and finishes
/// or clears what a killed replacement of it left. 0 when this run is its one writer.
int lock_package(Session& s, const SaveTarget& package, PackageLock& lock) {
    // The lock lives beside the package: its folder is made now rather than by the job.
    std::error_code ec;
    fs::create_directories(path_from_text(package.package_folder), ec);
    lock = PackageLock::take(path_from_text(package.csv_path));
    if (lock.busy()) {
        s.console.say(trf("another run is writing this package: {}; nothing was changed",
                          {display_text(package.csv_path)}));
        return EXIT_USAGE;
    }
    if (!lock.held()) {
        s.console.say(trf("the package {} cannot be locked: {}",
                          {display_text(package.csv_path), lock.error()}));
        return EXIT_USAGE;
    }
    const SettledReplacements settled = settle_replacements(package);
    if (settled.finished) {
        s.console.say(trf("finished replacing the package {}, which an interrupted run had begun",
                          {display_text(package.csv_path)}));
    }
    for (const fs::path& leftover : settled.removed)
        s.console.say(trf("removed what an interrupted replacement left: {}", {shown(leftover)}));
    if (!settled.stuck.empty()) {
        s.console.say(trf("an interrupted replacement left {}, which cannot be removed: remove "
                          "it, then run again; nothing was changed",
                          {shown(settled.stuck.front())}));
        return EXIT_USAGE;
    }
    return 0;
}


}  // namespace

/// Where the package goes: `target` is set for --out; otherwise the default folder on the
/// desktop is checked. With --overwrite and a package already there, `target` is where the new
/// one is collected and `replaces` the package it replaces once written. `lock` holds the
/// package (--out, --append) from here on. 0 when the place can be written.
int choose_package_place(Session& s, const PlatformPaths& paths, std::optional<SaveTarget>& target,
                         std::optional<SaveTarget>& replaces, PackageLock& lock) {
    std::string reason;
    if (s.args.out || s.args.append) {
        const std::string flag = s.args.append ? "--append " : "--out ";
        const fs::path& given = s.args.append ? *s.args.append : *s.args.out;
        const SavePathChoice choice = choose_save_path(given, s.working_folder);
        if (!choice.ok) {
            s.console.say(trf("{}{}: {}", {flag, shown(given), display_text(choice.message)}));
            return EXIT_USAGE;
        }
        const fs::path folder = path_from_text(choice.target.package_folder);
        if (!check_writable_folder(folder, reason)) {
            s.console.say(
                trf("cannot write the package to the folder {}: {}", {shown(folder), reason}));
            return EXIT_USAGE;
        }
        if (const int status = lock_package(s, choice.target, lock); status != 0) return status;
        const fs::path csv_file = path_from_text(choice.target.csv_path);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(csv_file, ec);
        target = choice.target;
        if (!fs::exists(status)) return 0;
        if (fs::is_directory(status)) {
            s.console.say(
                trf("{}{} is a folder; name the package's CSV file", {flag, shown(csv_file)}));
            return EXIT_USAGE;
        }
        if (s.args.append) return check_appendable(s, csv_file);
        if (!s.args.overwrite) {
            s.console.say(
                trf("--out {}: a package is already there and is left as it is (--overwrite "
                    "replaces it once the new one is written whole, or choose another --out)",
                    {shown(csv_file)}));
            return EXIT_USAGE;
        }
        replaces = choice.target;
        target = replacement_target(choice.target);
        return 0;
    }
    const fs::path folder =
        paths.desktop_folder() / path_from_text(Text(job_texts::PACKAGE_FOLDER_NAME));
    if (!check_writable_folder(folder, reason)) {
        s.console.say(
            trf("cannot write the package to the folder {}: {} (choose another place with --out or "
                "--desktop)",
                {shown(folder), reason}));
        return EXIT_USAGE;
    }
    return 0;
}

}  // namespace shelf::cli
