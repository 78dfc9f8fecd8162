// The class library's unnamed recursive mutex and its scoped guard.
#pragma once

#include <mutex>

// Recursive, so a thread that already holds it may lock it again; each Lock needs its own Unlock
// before another thread can take it.
class CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    void Lock() { mutex_.lock(); }
    bool TryLock() { return mutex_.try_lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class CSingleLock {
public:
    // Locks in the constructor and unlocks in the destructor, so the lock holds for exactly the
    // guard's scope.
    explicit CSingleLock(CMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~CSingleLock() { mutex_.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CMutex& mutex_;
};
