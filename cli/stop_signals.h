#pragma once

// Ctrl-C (SIGINT and SIGTERM; on Windows Ctrl+C, Ctrl+Break and closing the console) for the
// headless front end. The requests are taken by one watcher thread (the signals are blocked in
// every thread), so no handler ever runs inside a worker's request.
//
// What a signal does depends on the phase:
// - before a job (start-up, listing): nothing has been written; the process ends at once
//   with status 130;
// - during a job: the first signal is recorded for the main thread, which stops the job like
//   the answer 是 (the finished items are written); a second one ends the process at once
//   (files are only ever replaced whole, so nothing half-written is left in place);
// - while a result file is written: the signal is only recorded.

#include <atomic>
#include <thread>

#include "cli/console.h"

namespace shelf::cli {

enum class StopPhase { early, job, writing };

class StopSignals {
public:
    /// Call on the main thread before any other thread starts: the blocked signals are
    /// inherited by every thread made afterwards.
    explicit StopSignals(Console& console);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    void set_phase(StopPhase phase);
    /// Signals received during the job and writing phases.
    int requests() const { return requests_.load(); }

private:
    void watch();

    Console& console_;
    std::atomic<StopPhase> phase_{StopPhase::early};
    std::atomic<int> requests_{0};
    std::atomic<bool> quit_{false};
    std::thread watcher_;
};

}  // namespace shelf::cli
