// The session store: look-ups, clearing, and its lists under concurrent readers and writers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "api/ReplyParsers.h"
#include "api/SessionStore.h"

namespace {

PayType Type(std::int32_t type, const char* name) {
    return PayType(type, name, {});
}

TEST(SessionStore, FreshStoreIsEmpty) {
    CSessionStore store;
    const UserInfo u = store.GetUserInfo();
    EXPECT_EQ(u.userId, 0);
    EXPECT_TRUE(u.userName.empty());
    EXPECT_TRUE(u.passwordDigest.empty());
    EXPECT_TRUE(u.session.empty());
    EXPECT_FALSE(u.savePassword);
    EXPECT_FALSE(u.autoLogin);
    EXPECT_EQ(u.kpcAmount, 0);
    EXPECT_EQ(store.GetVideoSettings().linkQuality, 0);
    EXPECT_TRUE(store.GetPads().empty());
    EXPECT_TRUE(store.GetControlNodes().empty());
    EXPECT_TRUE(store.GetCurrentPadCode().empty());
    for (std::size_t slot = 0; slot < UrlTable::kSlotCount; ++slot)
        EXPECT_TRUE(store.GetUrlTable()[slot].empty());
    EXPECT_FALSE(store.HasPayType(0));
}

TEST(SessionStore, PayTypeLookupAndMerge) {
    CSessionStore store;
    store.SetPayTypes({Type(2, "first"), Type(0, "alipay"), Type(2, "second")});
    EXPECT_TRUE(store.HasPayType(2));
    EXPECT_TRUE(store.HasPayType(0));
    EXPECT_FALSE(store.HasPayType(1));

    store.MergePayMode(2, PayMode("WX", "n", "d", "p"));
    store.MergePayMode(1, PayMode("NONE", "", "", ""));  // no entry of type 1: nothing changes
    const auto types = store.GetPayTypes();
    ASSERT_EQ(types.size(), 3u);
    ASSERT_EQ(types[0].modes.size(), 1u);
    EXPECT_EQ(types[0].modes[0].payModeCode, "WX");
    EXPECT_TRUE(types[1].modes.empty());
    ASSERT_EQ(types[2].modes.size(), 1u);
    EXPECT_EQ(types[2].modes[0].payModeCode, "WX");
}

TEST(SessionStore, ClearDeviceListsKeepsEverythingElse) {
    CSessionStore store;
    store.SetControlNodesAndPads({ControlNode("C", "ip", 1)}, {PadInfo()});
    {
        CSingleLock lock(store.GetNoticeLock());
        store.GetNotices().push_back(NoticeInfo(1, "u", "t", "c", 1, 4));
    }
    store.SetIdcs({IdcInfo("I", "n")});
    store.SetGoods({GoodsInfo()});
    store.SetOrders({OrderInfo()});
    store.SetPayTypes({Type(0, "a")});
    store.SetFaults({FaultInfo()});
    store.SetFaultLabels({FaultLabel()});
    store.SetTasks({TaskInfo()});
    store.SetCurrentPadCode("PAD1");
    store.EditUserInfo([](UserInfo& u) { u.session = "S"; });
    store.EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 3; });

    store.ClearDeviceLists();

    EXPECT_TRUE(store.GetControlNodes().empty());
    EXPECT_TRUE(store.GetPads().empty());
    {
        CSingleLock lock(store.GetNoticeLock());
        EXPECT_TRUE(store.GetNotices().empty());
    }
    EXPECT_TRUE(store.GetIdcs().empty());
    EXPECT_EQ(store.GetGoods().size(), 1u);
    EXPECT_EQ(store.GetOrders().size(), 1u);
    EXPECT_EQ(store.GetPayTypes().size(), 1u);
    EXPECT_EQ(store.GetFaults().size(), 1u);
    EXPECT_EQ(store.GetFaultLabels().size(), 1u);
    EXPECT_EQ(store.GetTasks().size(), 1u);
    EXPECT_EQ(store.GetCurrentPadCode(), "PAD1");
    EXPECT_EQ(store.GetUserInfo().session, "S");
    EXPECT_EQ(store.GetVideoSettings().VideoSpeedMode, 3);
}

TEST(SessionStore, ClearDeviceListsNeverHoldsTheStoreWhileWaitingForTheNoticeLock) {
    CSessionStore store;
    store.SetControlNodesAndPads({ControlNode()}, {PadInfo()});
    {
        CSingleLock lock(store.GetNoticeLock());
        store.GetNotices().push_back(NoticeInfo());
    }
    std::thread clearer;
    {
        CSingleLock lock(store.GetNoticeLock());
        clearer = std::thread([&] { store.ClearDeviceLists(); });
        // The clearer has emptied the pad list and now waits for the notice lock: the store itself
        // must stay usable (the notice service reads it while it holds the notice lock).
        while (!store.GetPads().empty())
            std::this_thread::yield();
        store.SetCurrentPadCode("X");
        EXPECT_EQ(store.GetCurrentPadCode(), "X");
        EXPECT_EQ(store.GetNotices().size(), 1u);
    }
    clearer.join();
    CSingleLock lock(store.GetNoticeLock());
    EXPECT_TRUE(store.GetNotices().empty());
}

// Writers rebuild the pad and node lists (through the parser, as a refresh does) and change the video
// settings while readers copy them out. Each write keeps an invariant inside one value: every pad of a
// list carries the generation as its status and the node list has as many entries as the pad list.
// A reader that sees a torn or half-built list fails; the sanitizer builds see the races themselves.
TEST(SessionStore, ConcurrentReadersAndWriters) {
    CSessionStore& store = GetSessionStore();
    store.SetControlNodesAndPads({}, {});
    store.SetVideoSettings(VideoSettings{});
    store.SetUserInfo(UserInfo{});
    constexpr int kWrites = 400;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::thread parserWriter([&] {
        for (int gen = 1; gen <= kWrites; ++gen) {
            Json::Value info;
            info["controlList"] = Json::Value(Json::arrayValue);
            info["padList"] = Json::Value(Json::arrayValue);
            const int count = gen % 17 + 1;
            for (int i = 0; i < count; ++i) {
                Json::Value node;
                node["controlCode"] = "C" + std::to_string(i);
                info["controlList"].append(node);
                Json::Value pad;
                pad["padCode"] = "P" + std::to_string(i);
                pad["padStatus"] = std::to_string(gen);
                info["padList"].append(pad);
            }
            ParsePadListReply(info);
        }
    });
    std::thread settingsWriter([&] {
        for (int gen = 1; gen <= kWrites * 4; ++gen) {
            store.EditVideoSettings([gen](VideoSettings& v) {
                v.VideoSpeedMode = gen % 4;
                v.linkQuality = gen % 4;
                v.VideoSpeedAutoChange = gen % 2 == 0;
            });
            store.SetCurrentPadCode("PAD" + std::to_string(gen));
            store.EditUserInfo([gen](UserInfo& u) {
                u.kpcAmount = gen;
                u.freeRate = gen;
            });
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                // Both lists are taken by one parse; a reader copies them one after the other, so it
                // only checks each list's own consistency.
                const auto pads = store.GetPads();
                for (const PadInfo& p : pads) {
                    if (p.padStatus != pads.front().padStatus)
                        ++torn;
                }
                if (!pads.empty() && static_cast<int>(pads.size()) != pads.front().padStatus % 17 + 1)
                    ++torn;
                const auto nodes = store.GetControlNodes();
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    if (nodes[i].controlCode != "C" + std::to_string(i))
                        ++torn;
                }
                const VideoSettings v = store.GetVideoSettings();
                if (v.VideoSpeedMode != v.linkQuality)
                    ++torn;
                const UserInfo u = store.GetUserInfo();
                if (u.kpcAmount != u.freeRate)
                    ++torn;
                const std::string code = store.GetCurrentPadCode();
                if (!code.empty() && code.rfind("PAD", 0) != 0)
                    ++torn;
            }
        });
    }
    parserWriter.join();
    settingsWriter.join();
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    const auto pads = store.GetPads();
    ASSERT_EQ(pads.size(), static_cast<std::size_t>(kWrites % 17 + 1));
    EXPECT_EQ(pads.front().padStatus, kWrites);
    EXPECT_EQ(store.GetControlNodes().size(), pads.size());
}

}  // namespace
