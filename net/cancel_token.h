#pragma once

// Cooperative cancellation for network requests. A job owns one token and hands copies of it
// to every request it makes; cancelling any copy wakes the requests in flight at once, so a
// stopped job never waits for a deadline.

#include <cstdint>
#include <functional>
#include <memory>

namespace shelf {

namespace cancel_detail {
struct State;
}

class CancelToken {
public:
    /// A fresh token, not cancelled. Copies share the same state.
    CancelToken();

    /// Marks the token cancelled and runs every registered wake-up. Thread-safe, idempotent.
    void cancel() const;
    /// True once `cancel` was called on this token or a copy of it. Thread-safe.
    bool cancelled() const;

    /// Registers `wake` to run (on the cancelling thread) when the token is cancelled; runs it
    /// at once when it already is. The wake-up stays registered while the returned guard lives;
    /// once the guard is gone, `wake` is never called again.
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&&) noexcept;
        Registration& operator=(Registration&&) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class CancelToken;
        std::shared_ptr<cancel_detail::State> state_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Registration on_cancel(std::function<void()> wake) const;

private:
    std::shared_ptr<cancel_detail::State> state_;
};

}  // namespace shelf
