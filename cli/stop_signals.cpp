#include "cli/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "cli/messages.h"
#include "text/file_io.h"

namespace shelf::cli {

namespace {

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals(Console& console) : console_(console) {
    // A file-size limit then fails a write like a full disk: the job says so and keeps its rows.
    ignore_file_size_signal();
    const sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    quit_ = true;
    // Wake the watcher now rather than at its next tick; it leaves without acting on it.
    if (watcher_.joinable()) {
        pthread_kill(watcher_.native_handle(), SIGTERM);
        watcher_.join();
    }
}

void StopSignals::set_phase(StopPhase phase) { phase_ = phase; }

void StopSignals::watch() {
    const sigset_t set = stop_set();
    const timespec tick{0, 200 * 1000 * 1000};
    while (!quit_) {
        const int signal_number = sigtimedwait(&set, nullptr, &tick);
        if (signal_number < 0 || quit_) continue;
        const StopPhase phase = phase_.load();
        if (phase == StopPhase::early) {
            console_.clear_status();
            console_.say(tr("stopped: nothing was written"));
            _exit(130);
        }
        if (phase == StopPhase::job && requests_.load() > 0) {
            console_.clear_status();
            console_.say(tr("stopped again: ending without writing the package"));
            _exit(130);
        }
        ++requests_;
    }
}

}  // namespace shelf::cli
