/*
 * Implements CancelToken over one shared State that all copies hold. cancel sets the flag once and
 * runs the registered wake-ups under the mutex. Each Registration removes its own wake-up by id
 * when it dies.
 */
#include "net/cancel_token.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace shelf {

namespace cancel_detail {
struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;  // guards wakes and next_id; held while wake-ups run
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakes;
};
}  // namespace cancel_detail

CancelToken::CancelToken() : state_(std::make_shared<cancel_detail::State>()) {}

void CancelToken::cancel() const {
    std::lock_guard lock(state_->mutex);
    // exchange makes only the first cancel run the wake-ups; later calls return at once.
    if (state_->cancelled.exchange(true)) return;
    // Wake-ups run with the mutex held, so a wake-up must not register or drop a registration on
    // this same token.
    for (auto& [id, wake] : state_->wakes) wake();
}

bool CancelToken::cancelled() const { return state_->cancelled.load(); }

CancelToken::Registration CancelToken::on_cancel(std::function<void()> wake) const {
    Registration reg;
    std::lock_guard lock(state_->mutex);
    // When the token is already cancelled, the wake-up runs now. The returned guard then holds no
    // state, so its destructor does nothing.
    if (state_->cancelled.load()) {
        wake();
        return reg;
    }
    reg.state_ = state_;
    // Ids start at 1 and only grow, so each entry is found and erased by its own id.
    reg.id_ = state_->next_id++;
    state_->wakes.emplace_back(reg.id_, std::move(wake));
    return reg;
}

CancelToken::Registration::~Registration() {
    if (!state_) return;
    // Taking the lock also waits for a wake-up that is running right now.
    std::lock_guard lock(state_->mutex);
    auto& wakes = state_->wakes;
    for (auto it = wakes.begin(); it != wakes.end(); ++it) {
        if (it->first == id_) {
            wakes.erase(it);
            break;
        }
    }
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.state_.reset();
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // The old registration moves into dying and is released when this block ends, after the
        // new one has been taken over.
        Registration dying(std::move(*this));
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.state_.reset();
    }
    return *this;
}

}  // namespace shelf
