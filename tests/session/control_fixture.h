// A control link against the testbed's control node over real TCP, with a main window on the test
// thread that records what the link posts and sends to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "session/SessionTag.h"
#include "testbed/ControlNode.h"
#include "tests/thread_count.h"

namespace control_test {

using namespace std::chrono_literals;

constexpr const char* kNodeAddress = "127.0.13.1";
constexpr const char* kPadCode = "PAD-0001";
constexpr const char* kSession = "session-7f3a";
// A video address nobody listens on: the stream cannot be opened.
constexpr const char* kDeadVideoUrl = "rtmp://127.0.13.1:9/live/";

// What the main window took, as the client's main window reads it: the session tag apart from the
// parameters (a queue position carries it above its minutes, the other messages in lParam).
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint64_t tag = 0;
};

// Store contents for one pad served by the node.
inline void FillStore(const std::string& nodeIp, std::uint16_t port, int speedMode = 2) {
    CSessionStore& store = GetSessionStore();
    PadInfo pad;
    pad.padCode = kPadCode;
    pad.controlCode = "node-a";
    pad.videoUrl = kDeadVideoUrl;
    PadInfo other;
    other.padCode = "PAD-NOCODE";
    PadInfo orphan;
    orphan.padCode = "PAD-ORPHAN";
    orphan.controlCode = "node-missing";
    store.SetControlNodesAndPads(
        {ControlNode("node-b", "127.0.13.200", 1), ControlNode("node-a", nodeIp, port)},
        {other, orphan, pad});
    store.EditUserInfo([](UserInfo& user) { user.session = kSession; });
    store.EditVideoSettings([speedMode](VideoSettings& v) { v.VideoSpeedMode = speedMode; });
    store.SetCurrentPadCode(kPadCode);
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.Start(kNodeAddress));
        FillStore(node.Address(), node.Port());
        hwnd_ = CreateWindowExW(0, L"MainWindow", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                [this](HWND h, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                    GetMainWndMessenger().PostHeld();
                                    if (message >= WM_SESSION_TIMEOUT)
                                        posted.push_back(Taken(message, wParam, lParam));
                                    return DefWindowProcW(h, message, wParam, lParam);
                                });
        ASSERT_NE(hwnd_, nullptr);
        GetMainWndMessenger().SetMainWnd(hwnd_);
        link = std::make_unique<CControlLink>();
    }
    void TearDown() override {
        link->Close();
        link.reset();
        Pump(20ms);
        GetMainWndMessenger().SetMainWnd(nullptr);
        DestroyWindow(hwnd_);
        node.Stop();
    }

    static Posted Taken(UINT message, WPARAM wParam, LPARAM lParam) {
        Posted p{message, wParam, lParam, 0};
        if (message == WM_QUEUE_STATUS) {
            p.lParam = QueueMinutesOf(lParam);
            p.tag = QueueTagOf(lParam);
        } else {
            p.tag = static_cast<std::uint64_t>(lParam);
            p.lParam = 0;
        }
        return p;
    }
    // Runs the test thread's messages until done() holds or the time is up.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    void Pump(std::chrono::milliseconds time) {
        PumpUntil([] { return false; }, time);
    }
    int CountPosted(UINT message, WPARAM wParam = ~WPARAM{0}) const {
        int n = 0;
        for (const Posted& p : posted)
            n += p.message == message && (wParam == ~WPARAM{0} || p.wParam == wParam);
        return n;
    }
    bool WaitPosted(UINT message, int count = 1, std::chrono::milliseconds timeout = 10s) {
        return PumpUntil([&] { return CountPosted(message) >= count; }, timeout);
    }
    bool WaitFrames(std::uint32_t type, std::size_t count, std::chrono::milliseconds timeout = 10s) {
        return node.WaitUntil([&] { return node.FramesOfType(type).size() >= count; }, timeout);
    }
    // Connects and waits until the node has this connection's pad selection.
    void ConnectAndLogIn() {
        const std::size_t before = node.FramesOfType(testbed::kNodeSelectPad).size();
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, before + 1));
    }

    testbed::ControlNode node;
    std::unique_ptr<CControlLink> link;
    std::vector<Posted> posted;

private:
    HWND hwnd_ = nullptr;
};

}  // namespace control_test
