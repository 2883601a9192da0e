#include "engine/package_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "config/platform_paths.h"
#include "engine/hold_point.h"
#include "engine/package_lock.h"
#include "engine/package_notes.h"
#include "engine/package_writer.h"
#include "text/file_io.h"
#include "text/gbk_text.h"

namespace shelf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STAGED_MARK = ".replacing-";
constexpr std::string_view ASIDE_MARK = ".replaced-";
constexpr std::string_view READY_SUFFIX = ".ready";
constexpr std::string_view MARK_SUFFIX = ".staging";

/// This run's id: the process id and a random part, so that a later process given the same id
/// by the system is still another run. Digits only. Made again in a forked child.
std::string own_run() {
    static std::mutex mutex;
    static std::int64_t made_by = 0;
    static std::string run;
    std::lock_guard guard(mutex);
    if (made_by != platform::process_id()) {
        made_by = platform::process_id();
        std::random_device random;
        const auto part = static_cast<unsigned>(random() % 1000000u);
        std::string digits = std::to_string(part);
        run = std::to_string(made_by) + std::string(6 - digits.size(), '0') + digits;
    }
    return run;
}

fs::path mark_of(const SaveTarget& staged) {
    return path_from_text(staged.package_folder + staged.base_name) += std::string(MARK_SUFFIX);
}

/// The names one replacing run uses beside the package.
struct SwapNames {
    fs::path final_csv;
    fs::path final_folder;
    fs::path staged_folder;
    fs::path ready;  ///< the new CSV, whole, waiting to take the old one's place
    fs::path aside;  ///< the old picture folder while the new one moves in
};

SwapNames swap_names(const SaveTarget& final_target, const std::string& run) {
    SwapNames names;
    names.final_csv = path_from_text(final_target.csv_path);
    names.final_folder = path_from_text(final_target.package_folder + final_target.base_name);
    names.staged_folder = names.final_folder;
    names.staged_folder += std::string(STAGED_MARK) + run;
    names.ready = names.staged_folder;
    names.ready += std::string(READY_SUFFIX);
    names.aside = names.final_folder;
    names.aside += std::string(ASIDE_MARK) + run;
    return names;
}

bool there(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool move(const fs::path& from, const fs::path& to) { return platform::replace_file(from, to); }

}  // namespace

SaveTarget replacement_target(const SaveTarget& final_target) {
    SaveTarget staged;
    staged.package_folder = final_target.package_folder;
    staged.base_name = final_target.base_name + std::string(STAGED_MARK) + own_run();
    staged.csv_path = staged.package_folder + staged.base_name + ".csv";
    return staged;
}

bool mark_replacement(const SaveTarget& staged, std::string& error) {
    const fs::path mark = mark_of(staged);
    if (!write_file_atomic(mark, std::string())) {
        error = "cannot write " + mark.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void unmark_replacement(const SaveTarget& staged) { platform::remove_file(mark_of(staged)); }

bool replace_package(const SaveTarget& staged, const SaveTarget& final_target, std::string& error) {
    const fs::path staged_csv = path_from_text(staged.csv_path);
    const std::optional<std::string> text = read_whole_file(staged_csv);
    if (!text) {
        error = "cannot read " + staged_csv.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string run = staged.base_name.substr(
        std::min(staged.base_name.size(), final_target.base_name.size() + STAGED_MARK.size()));
    const SwapNames names = swap_names(final_target, run);
    const fs::path staged_folder = path_from_text(staged.package_folder + staged.base_name);

    // Description pictures are addressed by their full path, inside the picture folder.
    const Text moved = replace_all(*text, staged.picture_folder(), final_target.picture_folder());
    if (!write_file_atomic(names.ready, moved)) {
        // Named by the package it was to replace: that is the file the user asked for.
        error = "cannot write " + names.final_csv.string() + " (its new text " +
                names.ready.string() + "): " + std::strerror(errno);
        return false;
    }
    hold_point("replace-ready");

    const bool old_folder = there(names.final_folder);
    if (old_folder && !move(names.final_folder, names.aside)) {
        error = "cannot move the old picture folder " + names.final_folder.string() + ": " +
                std::strerror(errno);
        platform::remove_file(names.ready);
        return false;
    }
    hold_point("replace-aside");

    const bool new_folder = there(staged_folder);
    if (new_folder && !move(staged_folder, names.final_folder)) {
        error = "cannot move the new picture folder " + staged_folder.string() + " to " +
                names.final_folder.string() + ": " + std::strerror(errno);
        if (old_folder) move(names.aside, names.final_folder);
        platform::remove_file(names.ready);
        return false;
    }
    hold_point("replace-pictures");

    if (!move(names.ready, names.final_csv)) {
        error = "cannot write " + names.final_csv.string() + ": " + std::strerror(errno);
        // Back as it was: the old package whole, the new one whole under its own names.
        if (new_folder) move(names.final_folder, staged_folder);
        if (old_folder) move(names.aside, names.final_folder);
        platform::remove_file(names.ready);
        return false;
    }
    hold_point("replace-csv");
    // What the new package remembers (its rules, its unfinished rows) goes with it.
    move_package_notes(staged_csv, names.final_csv);

    std::error_code ec;
    if (old_folder) fs::remove_all(names.aside, ec);
    platform::remove_file(staged_csv);
    unmark_replacement(staged);  // last: until here a kill leaves something to settle
    return true;
}

SettledReplacements settle_replacements(const SaveTarget& final_target) {
    SettledReplacements settled;
    const fs::path folder = path_from_text(final_target.package_folder);
    const std::string base = path_from_text(final_target.base_name).string();
    const std::string prefix = base + std::string(STAGED_MARK);
    // The runs that began a replacement: each left its mark, "<base>.replacing-<run>.staging".
    // Names that only look like a run's (a package of the user's) have none.
    std::set<std::string> runs;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(MARK_SUFFIX)) continue;
        const std::string run =
            name.substr(prefix.size(), name.size() - prefix.size() - MARK_SUFFIX.size());
        if (!run.empty() && run.find_first_not_of("0123456789") == std::string::npos &&
            run != own_run())
            runs.insert(run);
    }
    for (const std::string& run : runs) {
        const SwapNames names = swap_names(final_target, run);
        fs::path staged_csv = names.staged_folder;
        staged_csv += ".csv";
        // A run that still holds its staged package is alive: what it has is its own.
        PackageLock lock = PackageLock::take(staged_csv);
        if (lock.busy()) continue;
        if (!lock.held()) {
            settled.stuck.push_back(staged_csv);
            continue;
        }
        const fs::path lock_file = PackageLock::lock_file_for(staged_csv);
        fs::path mark = names.staged_folder;
        mark += std::string(MARK_SUFFIX);
        if (there(names.ready)) {
            // The new package was whole when its run was killed in the swap: finish it.
            if (there(names.staged_folder)) {
                if (there(names.final_folder) && !there(names.aside))
                    move(names.final_folder, names.aside);
                if (!there(names.final_folder)) move(names.staged_folder, names.final_folder);
            }
            if (!there(names.staged_folder) && move(names.ready, names.final_csv)) {
                move_package_notes(staged_csv, names.final_csv);
                settled.finished = true;
            }
            if (there(names.ready)) {
                // Not finished: the new CSV stays, and with it everything of that run.
                settled.stuck.push_back(names.ready);
                continue;
            }
        }
        // Everything else of that run: its staged CSV, pictures, journal, the old pictures.
        // Its lock goes when it is let go, its mark last of all.
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == lock_file.filename().string() || name == mark.filename().string()) continue;
            for (const fs::path& mine : {names.staged_folder, names.aside}) {
                const std::string stem = mine.filename().string();
                if (name == stem || name.starts_with(stem + ".")) leftovers.push_back(it->path());
            }
        }
        bool all_gone = true;
        for (const fs::path& leftover : leftovers) {
            std::error_code remove_ec;
            fs::remove_all(leftover, remove_ec);
            (remove_ec ? settled.stuck : settled.removed).push_back(leftover);
            all_gone = all_gone && !remove_ec;
        }
        if (all_gone) platform::remove_file(mark);
    }
    return settled;
}

}  // namespace shelf
