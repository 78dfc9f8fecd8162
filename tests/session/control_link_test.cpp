/*
 * Drives CControlLink end to end against the fixture's test node. Covers Connect's immediate
 * errors and name lookups, the login sequence, how each node frame becomes a message posted to the
 * main window, reconnects after breaks and time-outs, and the frames the UI's commands produce.
 * Each test connects through the fixture's store, and the link's loop thread then talks to the
 * node over its own connection. Because the loop and the node run on their own threads, tests wait
 * with WaitPosted, WaitFrames or node.WaitUntil. Pump gives late messages time to arrive, so a
 * test can also check that nothing more was posted.
 */
#include <arpa/inet.h>

#include <atomic>
#include <random>

#include "control_fixture.h"

namespace control_test {
namespace {

using testbed::NodeBytes;
using testbed::NodeFrameBytes;

// A queued status with the distinctive values 77 and 78. If it is the only thing posted after
// another frame, the earlier frame was read and posted nothing.
const NodeBytes kMarker = NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 77, 78);

bool IsMarker(const Posted& p) {
    return p.message == WM_QUEUE_STATUS && p.wParam == 77 && p.lParam == 78;
}

using LinkConnect = LinkFixture;

// Every row fails inside Connect itself and returns its error code. Afterwards no extra thread is
// left, nothing is posted and the node accepts no connection. The stub resolver counts its calls
// and always fails. So the lookups column shows how often Connect asked for a name: none for pad
// or node errors and for a numeric address, two for a name or a blank address.
TEST_F(LinkConnect, ErrorsPostNothingAndStartNoThread) {
    std::atomic<int> lookups{0};
    link->SetHostResolver(
        [&](const std::string&, std::chrono::steady_clock::time_point, const std::atomic<bool>*, in_addr*) {
            ++lookups;
            return false;
        });
    struct {
        const char* label;
        std::string padCode;
        std::string nodeIp;
        uint32_t result;
        int lookups;
    } cases[] = {
        {"pad not in the list", "PAD-NONE", "", CControlLink::ERR_PAD_NOT_FOUND, 0},
        {"pad without control code", "PAD-NOCODE", "", CControlLink::ERR_PAD_NOT_FOUND, 0},
        {"no node for the control code", "PAD-ORPHAN", "", CControlLink::ERR_CONTROL_NODE_NOT_FOUND, 0},
        {"name that does not resolve: tried twice", kPadCode, "node-a.control",
         CControlLink::ERR_LINK_RESOLVE_FAILED, 2},
        {"empty address", kPadCode, " ", CControlLink::ERR_LINK_RESOLVE_FAILED, 2},
        // The connect itself fails at once: no TCP connection to a broadcast address.
        {"connect refused by the library at once", kPadCode, "255.255.255.255",
         CControlLink::ERR_LINK_CONNECT_FAILED, 0},
    };
    const int threads = ThreadCount();
    for (const auto& c : cases) {
        // Only rows that need a particular node address rewrite the store.
        if (!c.nodeIp.empty())
            FillStore(c.nodeIp, node.Port());
        lookups = 0;
        EXPECT_EQ(link->Connect(c.padCode), c.result) << c.label;
        EXPECT_EQ(lookups, c.lookups) << c.label;
        // The thread count must be back where it was, so a failed Connect leaves no loop thread
        // behind.
        EXPECT_EQ(ThreadCountAfterJoins(threads), threads) << c.label;
        // Puts the node's own numeric address back, so the next row starts from the same store.
        FillStore(node.Address(), node.Port());
    }
    Pump(100ms);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(node.AcceptedConnections(), 0);
}

// A numeric address never reaches the resolver. A name whose first lookup fails is looked up once
// more within the same Connect, and that second answer is enough to connect and log in.
TEST_F(LinkConnect, NumericAddressNeedsNoLookupAndANameIsLookedUpAgain) {
    std::atomic<int> lookups{0};
    link->SetHostResolver([&](const std::string& name, std::chrono::steady_clock::time_point,
                              const std::atomic<bool>*, in_addr* address) {
        // The first lookup fails, the second answers.
        if (++lookups < 2 || name != "node-a.control")
            return false;
        return inet_pton(AF_INET, kNodeAddress, address) == 1;
    });
    ConnectAndLogIn();
    EXPECT_EQ(lookups, 0);
    FillStore("node-a.control", node.Port());
    ConnectAndLogIn();
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(node.AcceptedConnections(), 2);
}

// Both lookups of a name share one deadline, so a resolver that does not answer holds Connect no
// longer than that.
TEST_F(LinkConnect, BothLookupsShareOneDeadline) {
    // One entry per resolver call, holding the deadline that call was given.
    std::vector<std::chrono::steady_clock::time_point> deadlines;
    link->SetHostResolver([&](const std::string&, std::chrono::steady_clock::time_point deadline,
                              const std::atomic<bool>*, in_addr*) {
        deadlines.push_back(deadline);
        return false;
    });
    FillStore("node-a.control", node.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->Connect(kPadCode), CControlLink::ERR_LINK_RESOLVE_FAILED);
    ASSERT_EQ(deadlines.size(), 2u);
    // Equal deadlines that fall between start plus the budget and 50 ms later show that the
    // deadline is fixed once, when Connect begins, and is not renewed for the second lookup.
    EXPECT_EQ(deadlines[0], deadlines[1]);
    EXPECT_LE(deadlines[0], start + CControlLink::kResolveBudget + 50ms);
    EXPECT_GE(deadlines[0], start + CControlLink::kResolveBudget);
}

// The window closes while the node's name is looked up: the lookup is given up at once and Connect
// says so (ERR_LINK_GIVEN_UP, not a failure the page would report), and nothing is posted.
TEST_F(LinkConnect, ACloseGivesTheLookupUpAndConnectSaysSo) {
    // Set by the resolver, so the closing thread posts WM_CLOSE during the lookup rather than
    // before Connect has started it.
    std::atomic<bool> lookingUp{false};
    link->SetHostResolver([&](const std::string&, std::chrono::steady_clock::time_point deadline,
                              const std::atomic<bool>* proceed, in_addr*) {
        lookingUp = true;
        // A resolver that does not answer: only the deadline or the give-up ends it.
        while (std::chrono::steady_clock::now() < deadline && (proceed == nullptr || proceed->load()))
            std::this_thread::sleep_for(1ms);
        return false;
    });
    FillStore("node-a.control", node.Port());
    std::thread desktop([&] {
        while (!lookingUp.load())
            std::this_thread::sleep_for(1ms);
        // Closing the main window is what sets the give-up flag the resolver polls through
        // proceed.
        PostMessageW(GetMainWndMessenger().GetMainWnd(), WM_CLOSE, 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->Connect(kPadCode), CControlLink::ERR_LINK_GIVEN_UP);
    // Returning in under half the budget shows that the close, not the deadline, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, CControlLink::kResolveBudget / 2);
    desktop.join();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(node.AcceptedConnections(), 0);
}

// A 400 ms lookup must not be mistaken for a failure; Connect still returns 0 and the node
// receives the login.
TEST_F(LinkConnect, ALookupSlowerThanAMomentStillConnects) {
    // Uncached lookups over a real network take hundreds of milliseconds.
    link->SetHostResolver([](const std::string&, std::chrono::steady_clock::time_point,
                             const std::atomic<bool>*, in_addr* address) {
        std::this_thread::sleep_for(400ms);
        return inet_pton(AF_INET, kNodeAddress, address) == 1;
    });
    FillStore("node-a.control", node.Port());
    // Connect returns once the lookup is done; the login itself reaches the node later from the
    // loop thread, hence the wait.
    ASSERT_EQ(link->Connect(kPadCode), 0u);
    EXPECT_TRUE(node.WaitUntil([&] { return node.Logins().size() == 1; }, 10s));
    link->Close();
}

// Uses the real lookup path: the name is resolved by the system and the node listens on 127.0.0.1.
TEST_F(LinkConnect, SystemLookupOfLocalhost) {
#if defined(__SANITIZE_THREAD__)
    // The bounded lookup runs on threads the C library starts for itself, which the race detector
    // never sees start.
    GTEST_SKIP() << "the race detector cannot follow the C library's lookup threads";
#endif
    testbed::ControlNode local;
    ASSERT_TRUE(local.Start("127.0.0.1"));
    FillStore("localhost", local.Port());
    ASSERT_EQ(link->Connect(kPadCode), 0u);
    EXPECT_TRUE(local.WaitUntil([&] { return local.Logins().size() == 1; }, 10s));
    link->Close();
}

// The node must see the login first, then exactly two frames: quality, then selection. The 40-byte
// session arrives cut to 32 bytes.
TEST_F(LinkConnect, LogsInWithLoginQualityAndSelectionInThatOrder) {
    const std::string longSession(40, 'x');
    GetSessionStore().EditUserInfo([&](UserInfo& u) { u.session = longSession; });
    ConnectAndLogIn();
    const auto logins = node.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Magic(), "QVPC");
    EXPECT_EQ(logins[0].Type(), 0x00010000u);
    EXPECT_EQ(logins[0].Session(), longSession.substr(0, 32));
    const auto frames = node.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, testbed::kNodeSetQuality);
    EXPECT_EQ(frames[0].First(), 3);  // stored mode 2
    EXPECT_EQ(frames[1].type, testbed::kNodeSelectPad);
    EXPECT_EQ(frames[1].Text(), kPadCode);
    // A successful login posts nothing to the main window.
    Pump(50ms);
    EXPECT_TRUE(posted.empty());
}

// Each of the 20 rounds fires pointer, quality and key commands right after Connect returns.
// Frames are grouped by the connection they arrived on, so each connection can be checked to open
// with quality then selection.
TEST_F(LinkConnect, NothingGoesOutAheadOfTheLogin) {
    // Frames sent before the connected event are dropped, so every connection starts with the login set.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        link->SendPointer(POINTER_MOVE, i, i);
        link->SendQuality(1);
        link->SendKey(3, KEY_BACK, 0);
        // Waiting for the i+1-th selection lets each round's login finish before the next Connect
        // replaces the connection.
        ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, static_cast<std::size_t>(i) + 1));
    }
    link->Close();
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 10s));
    const auto frames = node.Frames();
    EXPECT_EQ(node.Logins().size(), 20u);
    for (int c = 0; c < 20; ++c) {
        std::vector<std::uint32_t> types;
        for (const auto& f : frames) {
            if (f.connection == c)
                types.push_back(f.type);
        }
        ASSERT_GE(types.size(), 2u) << c;
        EXPECT_EQ(types[0], testbed::kNodeSetQuality) << c;
        EXPECT_EQ(types[1], testbed::kNodeSelectPad) << c;
    }
}

// Connect returns 0 because the connecting happens on the loop thread. The refusal then posts
// exactly one WM_LINK_CONNECT_FAILED. No reconnect follows, even once the node accepts again.
TEST_F(LinkConnect, RefusedConnectionFailsWithoutReconnect) {
    node.SetRefuse(true);
    ASSERT_EQ(link->Connect(kPadCode), 0u);
    ASSERT_TRUE(WaitPosted(WM_LINK_CONNECT_FAILED));
    Pump(100ms);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_LINK_CONNECT_FAILED));
    node.SetRefuse(false);
    Pump(100ms);
    EXPECT_EQ(node.AcceptedConnections(), 0);
}

// A second Connect while the first loop still runs replaces that loop. The thread count is
// unchanged, a second selection arrives, only one connection stays open and nothing is posted.
TEST_F(LinkConnect, ConnectAgainWhileTheFirstLoopRuns) {
    ConnectAndLogIn();
    const int threads = ThreadCount();
    ASSERT_EQ(link->Connect(kPadCode), 0u);
    ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, 2));
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 1; }, 10s));
    Pump(50ms);
    EXPECT_TRUE(posted.empty());
}

// The first Close ends the loop thread; the second is a no-op that also returns 0. Commands after
// Close send nothing, so the node keeps only the two frames of the login set.
TEST_F(LinkConnect, CloseTwiceIsHarmlessAndEndsTheThread) {
    const int threads = ThreadCount();
    ConnectAndLogIn();
    EXPECT_EQ(ThreadCountAfterJoins(threads + 1), threads + 1);
    EXPECT_EQ(link->Close(), 0);
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    EXPECT_EQ(link->Close(), 0);
    link->SendPointer(POINTER_MOVE, 1, 1);
    link->SendKey(3, KEY_BACK, 0);
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 10s));
    Pump(50ms);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(node.Frames().size(), 2u);
}

using LinkNodeFrames = LinkFixture;

// One row per node frame: the message it should post with its wParam and lParam (0 for none), and
// whether the link closes. Each row connects again from scratch, and records and posts are cleared
// first.
TEST_F(LinkNodeFrames, EveryNodeFrameToItsMessage) {
    struct {
        const char* label;
        NodeBytes frame;
        UINT message;  // 0: no effect
        WPARAM wParam;
        LPARAM lParam;
        bool closes;
    } cases[] = {
        {"session ended", NodeFrameBytes(testbed::kNodeSession, 1), WM_SESSION_TIMEOUT, 0, 0, true},
        {"session, other code", NodeFrameBytes(testbed::kNodeSession, 2), 0, 0, 0, false},
        {"pad offline", NodeFrameBytes(testbed::kNodeSelectPad, 1), WM_PAD_OFFLINE, 0, 0, true},
        {"pad disconnected", NodeFrameBytes(testbed::kNodeSelectPad, 2), WM_PAD_DISCONNECTED, 0, 0, true},
        {"taken over", NodeFrameBytes(testbed::kNodeSelectPad, 3), WM_PAD_TAKEN_OVER, 0, 0, true},
        {"idle too long", NodeFrameBytes(testbed::kNodeSelectPad, 4), WM_IDLE_TIMEOUT, 0, 0, true},
        {"queued", NodeFrameBytes(testbed::kNodeSelectPad, 5, 12, 30), WM_QUEUE_STATUS, 12, 30, false},
        {"time exhausted", NodeFrameBytes(testbed::kNodeSelectPad, 6), WM_CONTROL_TIME_EXHAUSTED, 0, 0, true},
        {"not controllable", NodeFrameBytes(testbed::kNodeSelectPad, 7), WM_PAD_NOT_CONTROLLABLE, 0, 0, true},
        {"pad state 0", NodeFrameBytes(testbed::kNodeSelectPad, 0), 0, 0, 0, false},
        {"pad state 8", NodeFrameBytes(testbed::kNodeSelectPad, 8), 0, 0, 0, false},
        {"stream cannot be opened", NodeFrameBytes(testbed::kNodeStartVideo, 1), WM_STREAM_CONNECT_FAILED, 0,
         0, true},
        {"video server fault", NodeFrameBytes(testbed::kNodeVideoServerFault), WM_STREAM_SERVER_FAULT, 0, 0,
         true},
        {"unknown type", NodeFrameBytes(0x7E000001, 1, 2, 3), 0, 0, 0, false},
        {"heartbeat echo", NodeFrameBytes(testbed::kNodeHeartbeat, 1), 0, 0, 0, false},
        {"client-only type", NodeFrameBytes(testbed::kNodePointerMove, 1, 2, 3), 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        posted.clear();
        node.ClearRecords();
        const int accepted = node.AcceptedConnections();
        ConnectAndLogIn();
        NodeBytes tick = c.frame;
        // Byte 4 is the low byte of the tick. Changing it shows that handling does not depend on
        // the tick.
        tick[4] = 0xEF;  // the node's tick means nothing
        ASSERT_TRUE(node.Send(tick));
        // Rows without a message can only be checked by what follows them, hence the marker.
        if (c.message == 0) {
            // A marker behind it shows that the frame was handled, and handled without effect.
            ASSERT_TRUE(node.Send(kMarker));
            ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS));
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_TRUE(IsMarker(posted[0]));
        } else {
            ASSERT_TRUE(WaitPosted(c.message));
            // The extra pump makes sure the expected message is the only one.
            Pump(30ms);
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].wParam, c.wParam);
            EXPECT_EQ(posted[0].lParam, c.lParam);
        }
        if (c.closes) {
            EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 10s));
            Pump(50ms);
            // A link the node's frame closed must stay closed: exactly one more accepted
            // connection than before the row.
            EXPECT_EQ(node.AcceptedConnections(), accepted + 1) << "no reconnect after a close";
        } else {
            // Still open: the link still carries commands.
            link->SendPointer(POINTER_DOWN, 5, 6);
            EXPECT_TRUE(WaitFrames(testbed::kNodePointerDown, 1));
        }
    }
}

TEST_F(LinkNodeFrames, FramesSplitAndJoined) {
    ConnectAndLogIn();
    // One frame a byte at a time: handled once, when its 40th byte has come.
    ASSERT_TRUE(node.Send(NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 1, 2), 1));
    ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS, 1));
    // Three frames and half of a fourth in one write, the rest in a second write.
    NodeBytes joined = testbed::JoinFrames({NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 3, 4),
                                            NodeFrameBytes(0x55555555, 9, 9, 9),
                                            NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 5, 6),
                                            NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 7, 8)});
    // All but the last 20 bytes: three whole frames and half of the fourth. Of the whole frames,
    // the unknown type posts nothing, so together with the earlier frame three statuses are
    // expected.
    ASSERT_TRUE(node.Send(NodeBytes(joined.begin(), joined.end() - 20)));
    ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS, 3));
    Pump(50ms);
    // Still three after pumping, so a partial frame is held back and not handled early.
    EXPECT_EQ(CountPosted(WM_QUEUE_STATUS), 3);
    ASSERT_TRUE(node.Send(NodeBytes(joined.end() - 20, joined.end())));
    ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS, 4));
    std::vector<std::pair<WPARAM, LPARAM>> queue;
    for (const Posted& p : posted)
        queue.emplace_back(p.wParam, p.lParam);
    // Statuses arrive in the order of the frames, across both splits.
    EXPECT_EQ(queue, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
}

TEST_F(LinkNodeFrames, TenMegabytesOfAnythingThenTheLinkStillWorks) {
    ConnectAndLogIn();
    // Random frames of any type except the ones that end the link or post.
    std::mt19937 random(1234);
    NodeBytes flood;
    flood.reserve(10u << 20);
    // Adds only whole 40-byte frames, stopping before the flood would pass 10 MiB.
    while (flood.size() + 40 <= (10u << 20)) {
        NodeBytes frame(40);
        for (auto& b : frame)
            b = static_cast<std::uint8_t>(random());
        // The type is read little-endian from the first four bytes. The cast on the top byte keeps
        // the shift by 24 from going through a signed int.
        const std::uint32_t type =
            frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
        // Skips the four types that post a message or close the link, so only the marker can post.
        if (type == CMD_SESSION || type == CMD_SELECT_PAD || type == CMD_START_VIDEO ||
            type == CMD_VIDEO_SERVER_FAULT)
            continue;
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    flood.insert(flood.end(), kMarker.begin(), kMarker.end());
    // Sent from its own thread, so the test thread can issue commands while the node is still
    // writing.
    std::thread sender([&] { EXPECT_TRUE(node.Send(flood)); });
    // The loop keeps serving the UI's commands while it works through the flood.
    for (int i = 0; i < 50; ++i)
        link->SendPointer(POINTER_MOVE, i, -i);
    // The marker comes last, so its arrival means the whole flood has been read. Hence the long
    // wait.
    ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS, 1, 60s));
    sender.join();
    // Nothing in the flood posted anything.
    EXPECT_EQ(posted.size(), 1u);
    // All 50 pointer moves issued during the flood still reached the node.
    EXPECT_TRUE(WaitFrames(testbed::kNodePointerMove, 50));
}

using LinkBreaks = LinkFixture;

// Each Connect makes four connections: its own and three reconnects. Each reconnect posts
// WM_LINK_RECONNECTING with wParam 1, and after the third the link posts WM_LINK_DISCONNECTED.
// Round two getting the same three reconnects shows the count starts again with each Connect.
TEST_F(LinkBreaks, ThreeReconnectsPerConnectThenDisconnected) {
    // Every connection ends once the login set is in.
    node.SetCloseAfterFrames(2);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        posted.clear();
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        ASSERT_TRUE(WaitPosted(WM_LINK_DISCONNECTED));
        Pump(100ms);
        std::vector<UINT> messages;
        for (const Posted& p : posted) {
            messages.push_back(p.message);
            if (p.message == WM_LINK_RECONNECTING) {
                EXPECT_EQ(p.wParam, 1u);
            }
        }
        EXPECT_EQ(messages, (std::vector<UINT>{WM_LINK_RECONNECTING, WM_LINK_RECONNECTING,
                                               WM_LINK_RECONNECTING, WM_LINK_DISCONNECTED}));
        EXPECT_EQ(node.AcceptedConnections(), 4 * round);
        EXPECT_EQ(node.Logins().size(), 4u * round);
    }
}

// After a break, the reconnect logs in again with the same session and posts WM_LINK_RECONNECTING
// once and nothing else.
TEST_F(LinkBreaks, ReconnectAfterABreakLogsInAgain) {
    ConnectAndLogIn();
    node.CloseConnections();
    ASSERT_TRUE(WaitPosted(WM_LINK_RECONNECTING));
    ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, 2));
    const auto logins = node.Logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].Session(), kSession);
    // The new connection carries commands; the reconnect announced itself once and reported no break.
    link->SendPointer(POINTER_UP, 1, 2);
    EXPECT_TRUE(WaitFrames(testbed::kNodePointerUp, 1));
    // Connections are numbered from 0, so 1 is the reconnected one.
    EXPECT_EQ(node.FramesOfType(testbed::kNodePointerUp)[0].connection, 1);
    EXPECT_EQ(posted.size(), 1u);
}

// A reconnect whose connect fails (the node no longer listens) ends the link with a connect failure.
TEST_F(LinkBreaks, ReconnectWhoseConnectFailsReportsConnectFailed) {
    ConnectAndLogIn();
    node.SetRefuse(true);
    node.CloseConnections();
    ASSERT_TRUE(WaitPosted(WM_LINK_CONNECT_FAILED));
    std::vector<std::pair<UINT, WPARAM>> messages;
    for (const Posted& p : posted)
        messages.emplace_back(p.message, p.wParam);
    EXPECT_EQ(messages,
              (std::vector<std::pair<UINT, WPARAM>>{{WM_LINK_RECONNECTING, 1}, {WM_LINK_CONNECT_FAILED, 0}}));
    // Only the first connection was ever accepted.
    EXPECT_EQ(node.AcceptedConnections(), 1);
}

// The first SetTimeouts value is the read time-out and the second the beat interval. With a 300 ms
// read time-out and a node that never answers, every connection times out. That gives three
// reconnects and then WM_LINK_DISCONNECTED, four logins in all.
TEST_F(LinkBreaks, SilentNodeTimesOut) {
    link->SetTimeouts(300ms, 60s);
    node.SetAnswerHeartbeats(false);
    ASSERT_EQ(link->Connect(kPadCode), 0u);
    ASSERT_TRUE(WaitPosted(WM_LINK_DISCONNECTED, 1, 20s));
    EXPECT_EQ(CountPosted(WM_LINK_RECONNECTING, 1), 3);
    EXPECT_EQ(node.Logins().size(), 4u);
}

TEST_F(LinkBreaks, AnsweredHeartbeatsKeepAnIdleLinkUp) {
    // Twenty beats span four read time-outs: only the node's answers keep the link up that long.
    link->SetTimeouts(500ms, 100ms);
    ConnectAndLogIn();
    ASSERT_TRUE(WaitFrames(testbed::kNodeHeartbeat, 20, 120s));
    Pump(20ms);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(node.AcceptedConnections(), 1);
    // A heartbeat's payload is all zero.
    for (const auto& beat : node.FramesOfType(testbed::kNodeHeartbeat))
        EXPECT_EQ(beat.payload, (std::array<std::uint8_t, 32>{}));
}

// The fixture's default interval is long enough that no beat precedes the pointer frame.
TEST_F(LinkBreaks, FirstHeartbeatComesOneIntervalAfterTheConnect) {
    // With the usual minute, a pointer frame sent after the login reaches the node before any beat.
    ConnectAndLogIn();
    link->SendPointer(POINTER_DOWN, 1, 2);
    ASSERT_TRUE(WaitFrames(testbed::kNodePointerDown, 1));
    EXPECT_TRUE(node.FramesOfType(testbed::kNodeHeartbeat).empty());
}

// With this node, RestartVideo ends in WM_STREAM_CONNECT_FAILED and the connection closing.
TEST_F(LinkBreaks, RestartVideoThatCannotOpenEndsTheLink) {
    ConnectAndLogIn();
    link->RestartVideo();
    ASSERT_TRUE(WaitPosted(WM_STREAM_CONNECT_FAILED));
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 10s));
}

using LinkCommands = LinkFixture;

TEST_F(LinkCommands, PointerAndKeyFrames) {
    // Pointer kind 99 goes out as a pointer-up frame. Key kind 3 sends a down and an up with
    // KEY_BACK (158), 1 sends only down, 2 only up, and 0 sends nothing.
    ConnectAndLogIn();
    link->SendPointer(POINTER_MOVE, -3, 4000);
    link->SendPointer(POINTER_DOWN, 10, 20);
    link->SendPointer(POINTER_UP, 11, 21);
    link->SendPointer(99, 12, 22);
    link->SendKey(3, KEY_BACK, 0);
    link->SendKey(1, 24, 5);
    link->SendKey(2, 25, 6);
    link->SendKey(0, 26, 7);
    // Two login-set frames plus four pointer and four key frames. A frame from key kind 0 would
    // break the exact size check below.
    ASSERT_TRUE(node.WaitUntil([&] { return node.Frames().size() >= 2 + 4 + 4; }, 10s));
    Pump(50ms);
    struct Expected {
        std::uint32_t type;
        std::int32_t first, second;
    };
    const Expected expected[] = {
        {testbed::kNodePointerMove, -3, 4000}, {testbed::kNodePointerDown, 10, 20},
        {testbed::kNodePointerUp, 11, 21},     {testbed::kNodePointerUp, 12, 22},
        {testbed::kNodeKeyDown, 158, 0},       {testbed::kNodeKeyUp, 158, 0},
        {testbed::kNodeKeyDown, 24, 5},        {testbed::kNodeKeyUp, 25, 6},
    };
    const auto frames = node.Frames();
    ASSERT_EQ(frames.size(), 2u + std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& f = frames[i + 2];
        EXPECT_EQ(f.type, expected[i].type) << i;
        EXPECT_EQ(f.First(), expected[i].first) << i;
        EXPECT_EQ(f.Second(), expected[i].second) << i;
        // Past the two argument words, the payload stays zero.
        EXPECT_TRUE(
            std::all_of(f.payload.begin() + 8, f.payload.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

// The fixture starts with stored mode 2. A level is sent and stored only when there is a
// connection and it lies in 0 to 3. Levels 0 and 3 go out as wire values 1 and 4, and the stored
// mode becomes the last level sent.
TEST_F(LinkCommands, SendQualityOnlyForLevelsZeroToThreeOnAConnection) {
    auto mode = [] { return GetSessionStore().GetVideoSettings().VideoSpeedMode; };
    // Without a connection object nothing changes, the stored value included.
    link->SendQuality(1);
    EXPECT_EQ(mode(), 2);
    ConnectAndLogIn();
    for (int level : {4, -1, 100}) {
        link->SendQuality(level);
        EXPECT_EQ(mode(), 2) << level;
    }
    link->SendQuality(0);
    link->SendQuality(3);
    ASSERT_TRUE(WaitFrames(testbed::kNodeSetQuality, 3));
    Pump(50ms);
    const auto quality = node.FramesOfType(testbed::kNodeSetQuality);
    ASSERT_EQ(quality.size(), 3u);
    // Index 0 is the quality frame from the login set.
    EXPECT_EQ(quality[1].First(), 1);
    EXPECT_EQ(quality[2].First(), 4);
    EXPECT_EQ(mode(), 3);
    link->Close();
    link->SendQuality(1);
    EXPECT_EQ(mode(), 3);
}

}  // namespace
}  // namespace control_test
