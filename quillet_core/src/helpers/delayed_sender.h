// Forwards values to a channel at a limited rate: producers hand over values as often as they
// like, a background thread sends only the newest one, at most once per delay. A value handed
// over while an earlier one waits replaces it; what waits at release is never sent.
#pragma once

#include "platform/channel.h"
#include "platform/fatal.h"
#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quillet_core {

namespace detail {

inline constexpr std::string_view delayed_sender_target = "quillet_core::helpers::delayed_sender";

// The shares of one DelayedSender, jointly owned with its thread.
template <class T>
struct DelayedSlot {
    std::mutex mutex;
    std::optional<T> value;
    std::atomic<bool> stop{false};

    std::unique_lock<std::mutex> lock() {
        try {
            return std::unique_lock(mutex);
        } catch (const std::system_error&) {
            pel_platform::fatal("Failed to lock slot in DelayedSender", delayed_sender_target);
        }
    }
};

// One fifth of the delay, computed in floating-point seconds.
std::chrono::nanoseconds delayed_sender_interval(std::chrono::nanoseconds delay);

void log_failed_delayed_send();

}  // namespace detail

template <class T>
void delayed_sender_loop(std::shared_ptr<detail::DelayedSlot<T>> slot, pel_platform::Sender<T> sender,
                         std::chrono::nanoseconds delay) {
    using clock = std::chrono::steady_clock;
    const auto interval = detail::delayed_sender_interval(delay);
    std::optional<clock::time_point> last_send;
    while (!slot->stop.load()) {
        if (last_send && clock::now() - *last_send < delay) {
            std::this_thread::sleep_for(interval);
            continue;
        }
        std::optional<T> value;
        {
            auto lock = slot->lock();
            value.swap(slot->value);
        }
        if (!value) {
            std::this_thread::sleep_for(interval);
            continue;
        }
        if (slot->stop.load()) return;  // released meanwhile: the value is dropped unsent
        if (!sender.send(std::move(*value))) detail::log_failed_delayed_send();
        last_send = clock::now();
    }
}

template <class T>
class DelayedSender {
public:
    DelayedSender(pel_platform::Sender<T> sender, std::chrono::nanoseconds delay)
        : slot_(std::make_shared<detail::DelayedSlot<T>>()) {
        std::thread(delayed_sender_loop<T>, slot_, std::move(sender), delay).detach();
    }
    DelayedSender(const DelayedSender&) = delete;
    DelayedSender& operator=(const DelayedSender&) = delete;

    // Tells the thread to end; neither waits for it nor sends what is waiting.
    ~DelayedSender() { slot_->stop.store(true); }

    // Never blocks on the channel: one lock and one copy.
    void delayed_send(T value) {
        auto lock = slot_->lock();
        slot_->value = std::move(value);
    }

private:
    std::shared_ptr<detail::DelayedSlot<T>> slot_;
};

}  // namespace quillet_core
