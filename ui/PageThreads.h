// The worker threads the pages start (the login thread, the pay threads), through one seam: tests
// replace the starter to see a thread that cannot start.
#pragma once

#include <functional>
#include <memory>

#include "platform/classlib/WorkerThread.h"

using PageThreadStarter = std::function<std::unique_ptr<CWorkerThread>(std::function<UINT()>)>;

// Starts proc on a new thread (or through the test's starter); null when no thread started.
std::unique_ptr<CWorkerThread> StartPageThread(std::function<UINT()> proc);
// An empty starter puts the real one back.
void SetPageThreadStarterForTests(PageThreadStarter starter);
