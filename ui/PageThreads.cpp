/*
 * Starts page worker threads through a replaceable starter kept behind a mutex. With no starter
 * set, the real worker thread function is used.
 */
#include "ui/PageThreads.h"

#include <mutex>
#include <utility>

namespace {

struct StarterSlot {
    std::mutex mutex;
    PageThreadStarter starter;
};

StarterSlot& Starter() {
    static StarterSlot* slot = new StarterSlot;
    return *slot;
}

}  // namespace

std::unique_ptr<CWorkerThread> StartPageThread(std::function<UINT()> proc) {
    PageThreadStarter starter;
    {
        StarterSlot& slot = Starter();
        std::lock_guard<std::mutex> lock(slot.mutex);
        // The starter is copied under the lock and called outside it, so a slow or reentrant
        // starter never holds the mutex.
        starter = slot.starter;
    }
    return starter ? starter(std::move(proc)) : BeginWorkerThread(std::move(proc));
}

void SetPageThreadStarterForTests(PageThreadStarter starter) {
    StarterSlot& slot = Starter();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.starter = std::move(starter);
}
