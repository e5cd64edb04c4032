// The writer's buffers: take hands out the common ones, and the fifth only
// while the producer allows it (a fork with two side threads, each holding
// one).
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/asyncwrite.h"

TEST(WriteBehindBuffers, TheFifthIsHandedOutOnlyWhileAllowed) {
    WriteBehind writer;
    ASSERT_TRUE(writer.open());
    std::set<int> held;
    for (int i = 0; i < WriteBehind::kCommonBuffers; ++i) held.insert(writer.take());
    EXPECT_EQ(held, (std::set<int>{0, 1, 2, 3}));

    // Every common buffer held: take waits for one to come back, though the
    // fifth is free.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writer.giveBack(2);
    });
    EXPECT_EQ(writer.take(), 2);
    giver.join();

    writer.useBuffers(WriteBehind::kBuffers);
    // Should the fifth not be handed out, the take gets buffer 0 instead of
    // waiting for ever.
    std::thread fallback([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer.giveBack(0);
    });
    EXPECT_EQ(writer.take(), WriteBehind::kCommonBuffers);
    fallback.join();
    writer.useBuffers(WriteBehind::kCommonBuffers);
    for (int i : {1, 2, 3, WriteBehind::kCommonBuffers}) writer.giveBack(i);
    writer.shutdown();
}
