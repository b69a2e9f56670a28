/*
 * Tests DelayedSender, which hands the newest value given to delayed_send to a channel from its
 * own thread, at most once per delay. Destroying the sender ends that thread, and the channel then
 * reports Disconnected. drain_until_closed collects whatever still arrives until then. The tests
 * cover rate and order, a pending value dropped at destruction, many concurrent producers, logging
 * on a closed channel and the thread's wake-up interval.
 */
#include "quillet_core/src/helpers/delayed_sender.h"

#include "platform/log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet_core {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Generous bounds for things that must happen; never a speed requirement.
constexpr auto bound = 30s;

// Everything the channel still delivers until it closes (the sender's thread has ended).
template <class T>
std::vector<T> drain_until_closed(pel_platform::Receiver<T>& rx) {
    // Each receive waits at most `bound`. A timeout, as opposed to a disconnect, means the
    // sender's thread is still alive and fails the expectation.
    std::vector<T> values;
    while (true) {
        auto v = rx.recv_timeout(bound);
        if (!v) {
            EXPECT_EQ(v.error(), pel_platform::RecvError::Disconnected) << "the thread did not end";
            return values;
        }
        values.push_back(*v);
    }
}

// 400 values, about 1 ms apart, are sent against a 50 ms delay, so most of them must be coalesced
// away.
TEST(DelayedSender, SendsTheNewestValueAtMostOncePerDelay) {
    auto [tx, rx] = pel_platform::make_channel<int>();
    constexpr int last = 400;
    const auto delay = 50ms;
    std::vector<int> received;
    const auto start = clock::now();
    {
        DelayedSender<int> sender(std::move(tx), delay);
        for (int i = 1; i <= last; ++i) {
            sender.delayed_send(i);
            std::this_thread::sleep_for(1ms);
        }
        // The newest value arrives in the end.
        while (received.empty() || received.back() != last) {
            auto v = rx.recv_timeout(bound);
            ASSERT_TRUE(v.has_value()) << "the newest value never arrived";
            received.push_back(*v);
        }
    }
    // The elapsed time is measured after the sender's scope has closed, so it includes the time
    // its thread takes to end.
    const auto elapsed = clock::now() - start;
    // After the newest value, destruction sends nothing more.
    EXPECT_EQ(drain_until_closed(rx), std::vector<int>{});
    // Always newer than the one before; values in between never arrive.
    for (size_t i = 1; i < received.size(); ++i) EXPECT_LT(received[i - 1], received[i]);
    // Sends lie at least one delay apart (a slower machine only sends fewer).
    EXPECT_LE(received.size(), static_cast<size_t>(elapsed / delay) + 1);
    // Fewer than 400 received proves that values in between were dropped.
    EXPECT_LT(received.size(), static_cast<size_t>(last));
}

TEST(DelayedSender, AValueHandedOverJustBeforeTheReleaseIsNeverSent) {
    auto [tx, rx] = pel_platform::make_channel<std::string>();
    {
        DelayedSender<std::string> sender(std::move(tx), 5s);  // the thread checks every second
        sender.delayed_send("first");
        // The first value goes out without waiting, since nothing has been sent before it.
        auto first = rx.recv_timeout(bound);  // nothing sent yet: the first goes out at once
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, "first");
        // This value is still waiting for its delay when the scope ends; the drain below expects
        // it never to be sent.
        sender.delayed_send("waiting");
    }
    EXPECT_EQ(drain_until_closed(rx), std::vector<std::string>{});
}

// An idle sender, alive for five delays, must not send anything on its own.
TEST(DelayedSender, WithoutValuesNothingIsSent) {
    auto [tx, rx] = pel_platform::make_channel<int>();
    {
        DelayedSender<int> sender(std::move(tx), 10ms);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(drain_until_closed(rx), std::vector<int>{});
}

TEST(DelayedSender, ManyProducersNeverWaitAndEachKeepsItsOrder) {
    auto [tx, rx] = pel_platform::make_channel<std::pair<int, int>>();
    constexpr int producers = 8, per_producer = 20000;
    {
        DelayedSender<std::pair<int, int>> sender(std::move(tx), 5ms);
        // threads is declared after sender, so it is destroyed first. Each jthread joins in its
        // destructor, so every producer has finished before the sender goes.
        std::vector<std::jthread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&sender, p] {
                for (int i = 0; i < per_producer; ++i) sender.delayed_send({p, i});
            });
        }
    }
    // Per producer the received indices must rise strictly; gaps are allowed, since values are
    // coalesced across all producers.
    std::vector<int> newest(producers, -1);
    for (const auto& [p, i] : drain_until_closed(rx)) {
        EXPECT_GT(i, newest[p]);
        newest[p] = i;
    }
}

TEST(DelayedSender, AClosedChannelIsLoggedForEveryValueAndTheThreadGoesOn) {
    // The ring buffer keeps the last 64 formatted log lines, and failures counts those from the
    // sender's log target that carry the send error text.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    pel_platform::log::add_sink(sink);
    const auto failures = [&] {
        int n = 0;
        for (const auto& line : sink->last_formatted()) {
            n += line.find("[quillet_core::helpers::delayed_sender]") != std::string::npos &&
                 line.find("Failed to send value: SendError(..)") != std::string::npos;
        }
        return n;
    };
    const auto wait_for = [&](int count) {
        for (auto until = clock::now() + bound; failures() < count && clock::now() < until;) {
            std::this_thread::sleep_for(5ms);
        }
        return failures();
    };
    {
        auto [tx, rx] = pel_platform::make_channel<int>();
        { auto gone = std::move(rx); }
        DelayedSender<int> sender(std::move(tx), 10ms);
        sender.delayed_send(1);
        // Each value gives exactly one failure line. The second count shows that the thread keeps
        // running after a failed send.
        EXPECT_EQ(wait_for(1), 1);
        sender.delayed_send(2);
        EXPECT_EQ(wait_for(2), 2);
    }
    // Removing the sink keeps later tests from logging into it.
    pel_platform::log::remove_sink(sink);
}

// The interval is the delay divided by five with integer arithmetic, so 5 ns gives 1 ns.
TEST(DelayedSender, SleepsOneFifthOfTheDelay) {
    EXPECT_EQ(detail::delayed_sender_interval(200ms), 40ms);
    EXPECT_EQ(detail::delayed_sender_interval(1s), 200ms);
    EXPECT_EQ(detail::delayed_sender_interval(5ns), 1ns);
}

}  // namespace
}  // namespace quillet_core
