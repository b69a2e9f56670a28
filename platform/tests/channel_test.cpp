/*
 * Exercises the channel from make_channel: a Sender that can be copied and moved, and a receiving
 * end. The tests pin down delivery in send order, and that recv, try_recv and recv_timeout report
 * Disconnected only once every sender is gone and the queue is drained. On an open, empty channel
 * those reads report Empty or Timeout, and send returns false once the receiver is destroyed.
 * Threaded tests check that a blocking recv wakes both for a value and for the last sender
 * leaving, and that concurrent producers lose nothing and keep their own order.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pel_platform {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInSendOrderThenClosesWhenEverySenderIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    {
        Sender<std::string> copy = tx;
        EXPECT_TRUE(tx.send("a"));
        EXPECT_TRUE(copy.send("b"));
        EXPECT_TRUE(tx.send("c"));
        Sender<std::string> moved = std::move(tx);  // still one sender: the channel stays open
    }
    // Values sent before the last sender went are still delivered, then the channel reports closed.
    for (const char* expected : {"a", "b", "c"}) {
        auto v = rx.recv();
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, expected);
    }
    auto end = rx.recv();
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), RecvError::Disconnected);
    // Once disconnected, the non-blocking and timed reads report Disconnected rather than Empty or
    // Timeout.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.recv_timeout(1ms).error(), RecvError::Disconnected);
}

TEST(Channel, TryRecvAndTimeoutTellAnEmptyOpenChannel) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(5ms).error(), RecvError::Timeout);
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(*rx.try_recv(), 7);
    ASSERT_TRUE(tx.send(8));
    EXPECT_EQ(*rx.recv_timeout(0ms), 8);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
    const Sender<int> copy = tx;
    EXPECT_FALSE(copy.send(3));
}

TEST(Channel, BlockingRecvWakesForAValueAndForTheLastSenderLeaving) {
    auto [tx, rx] = make_channel<int>();
    // Held in an optional so the producer thread can drop the last Sender part way through with
    // reset().
    std::optional<Sender<int>> sender(std::move(tx));
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(sender->send(42));
        std::this_thread::sleep_for(20ms);
        sender.reset();
    });
    EXPECT_EQ(*rx.recv(), 42);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    producer.join();
}

TEST(Channel, KeepsEachProducersOrderAndLosesNothing) {
    constexpr int producers = 8, per_producer = 5000;
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    {
        std::vector<std::jthread> threads;
        for (int p = 0; p < producers; ++p) {
            // Each thread captures its own copy of tx; dropping the original below leaves those
            // copies as the only senders, so the receive loop ends once every thread has finished.
            threads.emplace_back([p, tx = tx] {
                for (int i = 0; i < per_producer; ++i) EXPECT_TRUE(tx.send({p, i}));
            });
        }
        auto dropped = std::move(tx);
    }
    std::vector<int> next(producers, 0);
    int received = 0;
    while (auto v = rx.recv()) {
        EXPECT_EQ(v->second, next[v->first]++) << "producer " << v->first;
        ++received;
    }
    EXPECT_EQ(received, producers * per_producer);
}

}  // namespace
}  // namespace pel_platform
