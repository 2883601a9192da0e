#include "cli/stop_signals.h"

#include <chrono>

#include "cli/messages.h"
#include "text/file_io.h"
#include "text/platform.h"

namespace shelf::cli {

StopSignals::StopSignals(Console& console) : console_(console) {
    // A file-size limit then fails a write like a full disk: the job says so and keeps its rows.
    ignore_file_size_signal();
    platform::take_stop_requests();
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    quit_ = true;
    // Wake the watcher now rather than at its next tick; it leaves without acting on it.
    if (watcher_.joinable()) {
        platform::wake_stop_waiter(watcher_);
        watcher_.join();
    }
}

void StopSignals::set_phase(StopPhase phase) { phase_ = phase; }

void StopSignals::watch() {
    while (!quit_) {
        if (!platform::wait_stop_request(std::chrono::milliseconds(200)) || quit_) continue;
        const StopPhase phase = phase_.load();
        if (phase == StopPhase::early) {
            console_.clear_status();
            console_.say(tr("stopped: nothing was written"));
            platform::exit_now(130);
        }
        if (phase == StopPhase::job && requests_.load() > 0) {
            console_.clear_status();
            console_.say(tr("stopped again: ending without writing the package"));
            platform::exit_now(130);
        }
        ++requests_;
    }
}

}  // namespace shelf::cli
