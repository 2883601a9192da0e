#pragma once

// shelfmirror-cli: the main job from a terminal. `list` turns an address into an item list
// file, `collect` collects a list file into a data package, `run` does both.

#include <string>
#include <vector>

namespace shelf::cli {

/// Exit statuses.
inline constexpr int EXIT_ALL_WRITTEN = 0;
inline constexpr int EXIT_SOME_FAILED = 1;  ///< some items failed, or nothing was listed
inline constexpr int EXIT_USAGE = 2;        ///< bad arguments or unusable input or output
inline constexpr int EXIT_STARTUP = 3;      ///< no credential pool, a proxy that does not parse, or no options in --home
inline constexpr int EXIT_INTERRUPTED = 130;
/// `watch run`: new or changed items were written (or items went gone); 0 there means
/// nothing new, changed or gone, and 1 a failure.
inline constexpr int EXIT_WATCH_WRITTEN = 10;

/// Runs one command line (without the program name) and returns the exit status. Call on the
/// main thread before any other thread exists (it takes over SIGINT and SIGTERM).
int run_cli(const std::vector<std::string>& args);

}  // namespace shelf::cli
