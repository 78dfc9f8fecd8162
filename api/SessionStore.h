// The client's one in-memory store of what the service told it: the signed-in user, the picture-quality
// settings, the API address table, the pad being connected and one list per kind of record.
//
// Thread safety. The store is read and written from the UI thread, the login thread, the notice thread
// and the session threads (control link, stream player). Every getter returns a copy taken under the
// store's lock and every setter replaces the member under it, so a list is never rebuilt while another
// thread reads it. A read-modify-write of UserInfo or VideoSettings goes through EditUserInfo /
// EditVideoSettings, which run the given function on the member under the lock; that function must
// not take other locks (the notice lock, the request lock) or wait for another thread.
//
// Two exceptions keep their own road: the URL table is filled once at start-up, before any other
// thread exists, and only read afterwards, so GetUrlTable returns the table itself; the notice list is
// guarded by the notice lock, which every reader and writer of it holds (GetNoticeLock), never the
// store's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/Records.h"
#include "api/UrlTable.h"
#include "platform/classlib/Mutex.h"

class CSessionStore {
public:
    CSessionStore() = default;
    CSessionStore(const CSessionStore&) = delete;
    CSessionStore& operator=(const CSessionStore&) = delete;

    // Saved settings: the application's profile values and the version value in the registry.
    // LoadSettings fills the URL table, reads the six profile values and writes the version value.
    void LoadSettings();
    // After a successful login: AutoLogin, SavePassword, UserName and Password (protected, or empty).
    void SaveLoginSettings();
    // After the device list changed the quality: VideoSpeedMode, VideoSpeedAutoChange.
    void SaveVideoSettings();
    // The registry value Version "1.2.3" under Software\OstrelPlayer.
    void WriteVersionKey();

    const UserInfo GetUserInfo() const;
    void SetUserInfo(const UserInfo& info);
    template <typename Edit>
    void EditUserInfo(Edit&& edit) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        std::forward<Edit>(edit)(userInfo_);
    }

    const VideoSettings GetVideoSettings() const;
    void SetVideoSettings(const VideoSettings& settings);
    template <typename Edit>
    void EditVideoSettings(Edit&& edit) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        std::forward<Edit>(edit)(videoSettings_);
    }

    // Filled once by LoadSettings before any other thread starts; read-only afterwards.
    UrlTable& GetUrlTable() { return urlTable_; }
    const UrlTable& GetUrlTable() const { return urlTable_; }

    const std::vector<ControlNode> GetControlNodes() const;
    void SetControlNodes(std::vector<ControlNode> nodes);

    const std::vector<PadInfo> GetPads() const;
    void SetPads(std::vector<PadInfo> pads);
    // Replaces both lists at once, so no reader sees the nodes of one reply with the pads of another.
    void SetControlNodesAndPads(std::vector<ControlNode> nodes, std::vector<PadInfo> pads);

    const std::string GetCurrentPadCode() const;
    void SetCurrentPadCode(const std::string& padCode);

    // The notice list itself: hold GetNoticeLock() for every read and write of it.
    std::vector<NoticeInfo>& GetNotices() { return notices_; }
    // The notice lock (recursive): guards the notice list and the notice service's popup list.
    CMutex& GetNoticeLock() { return noticeLock_; }

    const std::vector<IdcInfo> GetIdcs() const;
    void SetIdcs(std::vector<IdcInfo> idcs);

    const std::vector<FaultLabel> GetFaultLabels() const;
    void SetFaultLabels(std::vector<FaultLabel> labels);

    const std::vector<FaultInfo> GetFaults() const;
    void SetFaults(std::vector<FaultInfo> faults);

    const std::vector<GoodsInfo> GetGoods() const;
    void SetGoods(std::vector<GoodsInfo> goods);

    const std::vector<OrderInfo> GetOrders() const;
    void SetOrders(std::vector<OrderInfo> orders);

    const std::vector<PayType> GetPayTypes() const;
    void SetPayTypes(std::vector<PayType> payTypes);
    // True when some entry of the pay-type list has that payType.
    bool HasPayType(std::int32_t payType) const;
    // Appends the mode to every entry with that payType, in list order; nothing without one.
    void MergePayMode(std::int32_t payType, PayMode mode);

    const std::vector<TaskInfo> GetTasks() const;
    void SetTasks(std::vector<TaskInfo> tasks);

    // Empties the control-node, pad, notice (under the notice lock) and data-centre lists, in that
    // order. The current pad code, the user, the video settings and the other lists stay.
    void ClearDeviceLists();

private:
    mutable std::recursive_mutex mutex_;
    UserInfo userInfo_;
    VideoSettings videoSettings_;
    UrlTable urlTable_;
    std::vector<ControlNode> controlNodes_;
    std::vector<PadInfo> pads_;
    std::string currentPadCode_;
    CMutex noticeLock_;
    std::vector<NoticeInfo> notices_;
    std::vector<IdcInfo> idcs_;
    std::vector<FaultLabel> faultLabels_;
    std::vector<FaultInfo> faults_;
    std::vector<GoodsInfo> goods_;
    std::vector<OrderInfo> orders_;
    std::vector<PayType> payTypes_;
    std::vector<TaskInfo> tasks_;
};

// The process's one store.
CSessionStore& GetSessionStore();

// Free-function helpers over a pay-type list, shared by the store and the pay-mode parser.
bool HasPayTypeIn(const std::vector<PayType>& list, std::int32_t payType);
void MergePayModeInto(std::vector<PayType>& list, std::int32_t payType, const PayMode& mode);
