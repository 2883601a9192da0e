// What Ctrl-C does in each phase of a run. Each case runs in a child process of its own (a
// death test): the signals are real, sent to the process and taken by the watcher thread.

#include "cli/stop_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "text/platform.h"

namespace shelf::cli {
namespace {

using namespace std::chrono_literals;

/// In the child: sends itself Ctrl-C (SIGINT) `times` times, each once the one before was taken, then
/// ends with the number of signals recorded (a signal that ends the process ends it first).
[[noreturn]] void interrupt(StopPhase phase, int times) {
    Console console(false);
    StopSignals signals(console);
    signals.set_phase(phase);
    for (int k = 1; k <= times; ++k) {
        platform::raise_stop_request();
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (signals.requests() < k && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(100ms);  // time for a signal that would end the process
    std::_Exit(signals.requests());
}

TEST(StopSignals, EachPhaseTakesCtrlCAsDocumented) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        StopPhase phase;
        int signals;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"before the job: ends at once", StopPhase::early, 1, 130,
         "stopped: nothing was written"},
        {"the first during the job: recorded", StopPhase::job, 1, 1, ""},
        {"a second during the job: ends at once", StopPhase::job, 2, 130,
         "stopped again: ending without writing the package"},
        {"while writing: only recorded", StopPhase::writing, 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(interrupt(c.phase, c.signals), ::testing::ExitedWithCode(c.status), c.says);
    }
}

}  // namespace
}  // namespace shelf::cli
