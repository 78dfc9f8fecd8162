/*
 * Checks that CMutex lets its owner lock again, directly or through CSingleLock, and that other
 * threads can take it only once every lock level has been released. Two threads using nested
 * guards must leave the shared counter exact.
 */
#include "platform/classlib/Mutex.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(MutexTest, OwnerMayLockAgainAndOthersWaitForTheLastUnlock) {
    CMutex mutex;
    mutex.Lock();
    {
        CSingleLock nested(mutex);  // the owning thread locks again without blocking
        EXPECT_TRUE(mutex.TryLock());
        mutex.Unlock();
    }
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] { otherGotIt = mutex.TryLock(); });
    other.join();
    EXPECT_FALSE(otherGotIt) << "still held once after the nested unlocks";

    mutex.Unlock();
    std::thread after([&] {
        otherGotIt = mutex.TryLock();
        if (otherGotIt) {
            mutex.Unlock();
        }
    });
    after.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(MutexTest, ScopedGuardsKeepCountersExact) {
    CMutex mutex;
    long counter = 0;  // guarded by mutex
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CSingleLock guard(mutex);
            CSingleLock again(mutex);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    // Two threads each make 20000 increments, so any lost update would leave the counter below
    // 40000.
    EXPECT_EQ(counter, 40000);
}

}  // namespace
