#pragma once

// The live progress bar of a collection job on a terminal. Pure formatting: the caller reads
// the counts and the clock and redraws the line.

#include <string>

namespace shelf::cli {

struct ProgressSnapshot {
    int total = 0;      ///< items of the job
    int done = 0;       ///< items finished, written or not
    int succeeded = 0;  ///< items written to the package
    double elapsed_seconds = 0;
    bool paused = false;
};

/// "m:ss", or "h:mm:ss" from an hour on; "--:--" for a negative or unknown time.
std::string duration_text(double seconds);

/// One line of at most `width` columns (never less than what the counts need):
/// "[#####.....]  12/40  ok 11  failed 1  2.4 items/s  left 0:12".
std::string progress_line(const ProgressSnapshot& snapshot, int width);

}  // namespace shelf::cli
