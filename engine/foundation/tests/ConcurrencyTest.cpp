/*
 * Tests how values and tasks pass between threads: an EventChannel filled by producers and read
 * through an EventStream, and a SerialQueue that runs submitted tasks one after another. Values
 * from competing producers carry a producer number and a running number, so loss and reordering
 * show up per producer while the mix between producers stays free. The remaining tests pin down
 * how waiting ends: by a value, a timeout, finish() or a stream that goes away.
 */
#include "foundation/EventChannel.h"
#include "foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace tolvane;
using namespace std::chrono_literals;

TEST(EventChannel, ManyProducersNeverDropAndKeepEachProducersOrder)
{
    auto channel = std::make_shared<EventChannel<std::pair<int, int>>>();
    EventStream<std::pair<int, int>> stream(channel);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 5000; ++i)
                channel->push({p, i});
        });
    // finish() may come only after the last push, so this thread joins the producers first. It is
    // a thread of its own so that the test thread can read meanwhile.
    std::thread closer([&] {
        for (auto& t : producers)
            t.join();
        channel->finish();
    });
    // The number expected next from each producer, starting at 0 because operator[] creates a
    // zero. After {2,0} and {2,1} it holds 2 for producer 2, so a {2,3} arriving then would fail.
    std::map<int, int> next;
    int count = 0;
    while (auto value = stream.next()) {
        EXPECT_EQ(value->second, next[value->first]++);
        ++count;
    }
    closer.join();
    // 4 producers times 5000 values.
    EXPECT_EQ(count, 20000);
    EXPECT_TRUE(stream.isDone());
}

// A gathered channel wakes its consumer for groups of values: nothing is
// lost or reordered, a lone value still arrives, and finish() ends a wait.
TEST(EventChannel, GatheredValuesKeepOrderAndLoneValuesStillArrive)
{
    // 9000 values leave 5 over when divided by 7 and 40 when divided by 64, so the total is no
    // whole number of groups.
    for (size_t group : {size_t(1), size_t(7), size_t(64)}) {
        SCOPED_TRACE(group);
        auto channel = std::make_shared<EventChannel<std::pair<int, int>>>();
        channel->gather(group, 5ms);
        EventStream<std::pair<int, int>> stream(channel);
        std::vector<std::thread> producers;
        for (int p = 0; p < 3; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < 3000; ++i) {
                    channel->push({p, i});
                    if (i % 500 == 0)
                        std::this_thread::sleep_for(1ms); // groups left short
                }
            });
        // All 9000 values are pushed before the first is read, so push() must not wait for a
        // consumer.
        for (auto& t : producers)
            t.join();
        std::map<int, int> next;
        int count = 0;
        // Counts to a fixed total because the channel is not finished yet: one call too many would
        // wait for a value that never comes.
        for (; count < 9000; ++count) {
            auto value = stream.next();
            ASSERT_TRUE(value);
            EXPECT_EQ(value->second, next[value->first]++);
        }
        // One value alone, fewer than a group: next() still answers it.
        channel->push({9, 0});
        EXPECT_EQ(stream.next(), std::make_pair(9, 0));
        channel->push({9, 1});
        EXPECT_EQ(channel->nextFor(1s), std::make_pair(9, 1));
        // A consumer waiting on an empty channel is released by finish().
        std::thread closer([&] {
            // Gives the test thread time to be waiting in next() first; the expected result is the
            // same if it is not.
            std::this_thread::sleep_for(2ms);
            channel->finish();
        });
        EXPECT_EQ(stream.next(), std::nullopt);
        closer.join();
        EXPECT_TRUE(stream.isDone());
    }
}

TEST(EventChannel, TerminationRunsOnceWhetherFinishedOrAbandoned)
{
    {
        auto channel = std::make_shared<EventChannel<int>>();
        int calls = 0;
        channel->setOnTermination([&] { ++calls; });
        channel->push(1);
        channel->finish();
        channel->finish();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(channel->next(), 1); // queued values survive finish
        EXPECT_EQ(channel->next(), std::nullopt);
    }
    {
        auto channel = std::make_shared<EventChannel<int>>();
        std::atomic<int> calls = 0;
        channel->setOnTermination([&] { ++calls; });
        {
            // The test still holds the channel, so it is the end of the stream, not of the
            // channel, that cancels it and runs the callback.
            EventStream<int> stream(channel); // a consumer that walks away
        }
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(channel->isCancelled());
        channel->push(2); // ignored, never blocks
        channel->finish();
        EXPECT_EQ(calls, 1);
    }
    {
        auto channel = std::make_shared<EventChannel<int>>();
        channel->finish();
        int calls = 0;
        channel->setOnTermination([&] { ++calls; }); // late registration runs at once
        EXPECT_EQ(calls, 1);
    }
}

TEST(EventChannel, NextForTimesOut)
{
    // A timeout and a finished channel both answer nullopt; isDone() tells them apart.
    EventChannel<int> channel;
    EXPECT_EQ(channel.nextFor(10ms), std::nullopt);
    EXPECT_FALSE(channel.isDone());
}

TEST(SerialQueue, RunsInOrderAndDrainWaitsForEverything)
{
    // Deliberately longer than the 15 characters Linux allows for a thread name, which matters for
    // the name checks at the end.
    SerialQueue queue(QStringLiteral("engine.pipelineVerify.0A1B2C3D"));
    std::vector<int> seen;
    std::vector<std::thread> submitters;
    // seen needs no lock: the queue's tasks run one at a time, and the test reads it only after
    // drain().
    for (int i = 0; i < 1000; ++i)
        queue.async([&, i] { seen.push_back(i); });
    queue.drain();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(seen[size_t(i)], i);

    int value = 0;
    // sync() returns once the task has run, so value can be read right after it.
    queue.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);

    std::string name;
    queue.sync([&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    });
    EXPECT_LE(name.size(), 15u);
    EXPECT_FALSE(name.empty());
}

TEST(SerialQueue, DestructorFinishesQueuedTasks)
{
    std::atomic<int> ran = 0;
    {
        SerialQueue queue(QStringLiteral("q"));
        for (int i = 0; i < 100; ++i)
            queue.async([&] {
                // Makes the tasks slow enough that many are still queued when the block ends. ran
                // is declared outside the block because the tasks still use it while the queue is
                // being destroyed.
                std::this_thread::sleep_for(100us);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 100);
}
