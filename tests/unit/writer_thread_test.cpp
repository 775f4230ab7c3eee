#include "platform/writer_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// Two threads passing turns back and forth through one lock and two
// conditions, as the run and the document's writer do: each turn is taken
// by the thread whose turn it is, and only after the other's turn before it.
struct TurnTaking {
    ThreadLock lock;
    ThreadCondition first_may_go;
    ThreadCondition second_may_go;
    // The turns taken so far, each the number of the thread that took it.
    std::vector<int> turns; // guarded by lock
    std::uint64_t next = 0; // guarded by lock
    std::uint64_t last = 0;
};

// Takes the odd turns of the TurnTaking at `state`.
void take_second_turns(void* state)
{
    TurnTaking& taking = *static_cast<TurnTaking*>(state);
    const std::lock_guard<ThreadLock> guard(taking.lock);
    for (;;) {
        while (taking.next % 2 == 0 && taking.next < taking.last) {
            taking.second_may_go.wait(taking.lock);
        }
        if (taking.next >= taking.last) {
            return;
        }
        taking.turns.push_back(2);
        ++taking.next;
        taking.first_may_go.wake_one();
    }
}

// Counts the calls of a thread function into the counter at `counter`.
void count_call(void* counter)
{
    ++*static_cast<int*>(counter);
}

} // namespace

TEST(WriterThread, TwoThreadsTakeTurnsThroughTheLockAndTheConditions)
{
    for (const std::uint64_t last : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2000}}) {
        TurnTaking taking;
        taking.last = last;
        JoinableThread second;
        ASSERT_TRUE(second.start(&take_second_turns, &taking));
        EXPECT_TRUE(second.started());
        {
            const std::lock_guard<ThreadLock> guard(taking.lock);
            while (taking.next < taking.last) {
                while (taking.next % 2 == 1) {
                    taking.first_may_go.wait(taking.lock);
                }
                if (taking.next >= taking.last) {
                    break;
                }
                taking.turns.push_back(1);
                ++taking.next;
                taking.second_may_go.wake_one();
            }
        }
        // The second thread may still sleep with nothing left to take.
        taking.second_may_go.wake_one();
        second.join();
        EXPECT_FALSE(second.started());
        ASSERT_EQ(taking.turns.size(), last);
        for (std::size_t turn = 0; turn < taking.turns.size(); ++turn) {
            EXPECT_EQ(taking.turns[turn], turn % 2 == 0 ? 1 : 2) << turn;
        }
    }
}

TEST(WriterThread, AThreadRunsItsFunctionOnceAndIsJoinedOnceOrByItsEnd)
{
    int calls = 0;
    {
        JoinableThread thread;
        EXPECT_FALSE(thread.started());
        // Joining a thread never started does nothing.
        thread.join();
        ASSERT_TRUE(thread.start(&count_call, &calls));
        thread.join();
        EXPECT_EQ(calls, 1);
        thread.join();
        EXPECT_FALSE(thread.started());
        // A joined thread object starts another.
        ASSERT_TRUE(thread.start(&count_call, &calls));
    }
    // Its end waited for the second thread.
    EXPECT_EQ(calls, 2);
}
