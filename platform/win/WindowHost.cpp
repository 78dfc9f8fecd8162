/*
 * Holds the process-wide window host as an atomic pointer, null until set.
 */
#include "platform/win/WindowHost.h"

#include <atomic>

namespace {
std::atomic<IWindowHost*> g_host{nullptr};
}

void SetWindowHost(IWindowHost* host) {
    g_host.store(host);
}
IWindowHost* GetWindowHost() {
    return g_host.load();
}
