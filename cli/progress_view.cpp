/*
 * Turns a progress snapshot into one terminal line made of an optional bar, the counts, the rate
 * and the time left. The counts are clamped first, so negative or inconsistent snapshot values
 * still give a readable line.
 */
#include "cli/progress_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shelf::cli {

std::string duration_text(double seconds) {
    // `!(seconds >= 0)` also catches NaN; anything above 8,640,000 seconds is shown as unknown.
    if (!(seconds >= 0) || seconds > 360000.0 * 24) return "--:--";
    // Example: 3725 seconds gives 1 hour, 2 minutes and 5 seconds, which prints as "1:02:05".
    const long total = std::lround(seconds);
    const long hours = total / 3600;
    const long minutes = (total / 60) % 60;
    const long secs = total % 60;
    char buffer[32];
    if (hours > 0) {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", hours, minutes, secs);
    } else {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", minutes, secs);
    }
    return buffer;
}

std::string progress_line(const ProgressSnapshot& s, int width) {
    const int total = std::max(0, s.total);
    // This only raises a negative count to 0; a `done` above `total` is kept as it is.
    const int done = std::clamp(s.done, 0, std::max(total, s.done));
    // Keeping `succeeded` between 0 and `done` keeps `failed` from going negative.
    const int succeeded = std::clamp(s.succeeded, 0, done);
    const int failed = done - succeeded;

    std::string rate = "-- items/s";
    std::string left = "left --:--";
    if (done > 0 && s.elapsed_seconds > 0) {
        const double per_second = done / s.elapsed_seconds;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f items/s", per_second);
        rate = buffer;
        // Example: 12 items done in 5 seconds is 2.4 items/s; 28 items left / 2.4 is about 11.7
        // seconds, which shows as "0:12".
        left = "left " + duration_text(std::max(0, total - done) / per_second);
    }
    // While the job is paused, the word "paused" replaces the time-left estimate.
    if (s.paused) left = "paused";

    const std::string counts = "  " + std::to_string(done) + "/" + std::to_string(total) + "  ok " +
                               std::to_string(succeeded) + "  failed " + std::to_string(failed) +
                               "  " + rate + "  " + left;
    // The room left over after the counts and the two brackets, capped at 40 columns; below 5
    // columns no bar is drawn.
    const int bar_width = std::clamp(width - static_cast<int>(counts.size()) - 2, 0, 40);
    std::string bar;
    if (bar_width >= 5) {
        const int filled =
            total > 0 ? static_cast<int>(static_cast<long long>(done) * bar_width / total) : 0;
        bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(bar_width - filled), '.') + "]";
    }
    return bar + counts;
}

}  // namespace shelf::cli
