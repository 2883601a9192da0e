#include "text/time_text.h"

namespace shelf {

namespace {
class StubClock : public Clock {
public:
    LocalTime now_local() const override { return {}; }
};
}  // namespace

const Clock& system_clock() {
    static const StubClock clock;
    return clock;
}
std::int64_t seconds_since_epoch_utc8(const LocalTime&) { return 0; }
Text unix_time_now(bool, const Clock&) { return "0"; }
Text date_text(int, int, int) { return {}; }
Text log_time_text(const Clock&) { return {}; }
Text log_time_text_of(const LocalTime&) { return {}; }

}  // namespace shelf
