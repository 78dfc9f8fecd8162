/*
 * Tests CWorkerThread objects made by BeginWorkerThread: the thread id being known at start, Join
 * and a repeated Join, the destructor's join, the function form with JoinServicingSends, a worker
 * deleting its own handle, and refusal of a null procedure.
 */
#include "platform/classlib/WorkerThread.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/win/MessageQueue.h"

namespace {

// Written on the worker and read on the test thread, hence atomics.
struct Shared {
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> done{false};
};

UINT RecordId(void* param) {
    auto* shared = static_cast<Shared*>(param);
    shared->seenId = GetCurrentThreadId();
    // Keeps the procedure running long enough that the destructor test only passes if destruction
    // waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared->done = true;
    return 0;
}

TEST(WorkerThreadTest, KnowsTheNewThreadsIdWhenStarted) {
    Shared shared;
    std::unique_ptr<CWorkerThread> worker = BeginWorkerThread(RecordId, &shared);
    ASSERT_NE(worker, nullptr);
    DWORD id = worker->GetThreadId();  // read before the worker may have run its procedure
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    worker->Join();
    EXPECT_TRUE(shared.done);
    // The id known at start matches the one the thread saw itself.
    EXPECT_EQ(shared.seenId.load(), id);
    EXPECT_FALSE(worker->Joinable());
    worker->Join();  // a second join is harmless
}

TEST(WorkerThreadTest, DestructorJoins) {
    Shared shared;
    // Destroying the handle at once must join, or done would still be false.
    BeginWorkerThread(RecordId, &shared).reset();
    EXPECT_TRUE(shared.done);
}

TEST(WorkerThreadTest, FunctionFormAndJoinServicingSends) {
    std::atomic<bool> ran{false};
    auto worker = BeginWorkerThread([&]() -> UINT {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ran = true;
        return 0;
    });
    ASSERT_NE(worker, nullptr);
    worker->JoinServicingSends();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(worker->Joinable());
}

TEST(WorkerThreadTest, WorkerMayDropItsOwnHandle) {
    std::atomic<bool> finished{false};
    std::unique_ptr<CWorkerThread> worker;
    std::atomic<CWorkerThread*> handle{nullptr};
    worker = BeginWorkerThread([&]() -> UINT {
        // Spins until the test hands over the released pointer, then deletes its own handle from
        // inside the thread; the test waits up to 500 × 10 ms = 5 s for it.
        while (!handle)
            std::this_thread::yield();
        delete handle.load();  // the worker ends its own handle: no self-join
        finished = true;
        return 0;
    });
    ASSERT_NE(worker, nullptr);
    handle = worker.release();
    for (int i = 0; i < 500 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(finished);
}

TEST(WorkerThreadTest, NullProcedureStartsNothing) {
    // Both a null function pointer and an empty std::function start no thread.
    EXPECT_EQ(BeginWorkerThread(static_cast<WorkerProc>(nullptr), nullptr), nullptr);
    EXPECT_EQ(BeginWorkerThread(std::function<UINT()>()), nullptr);
}

}  // namespace
