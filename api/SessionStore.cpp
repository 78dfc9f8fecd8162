/*
 * Implements the store's locked accessors and the process-wide instance. Each getter copies its
 * member while holding the recursive store lock, and each setter moves its argument in under the
 * same lock, so a caller's copy is never changed by later writes. The pay-type helpers take no
 * lock: the store's HasPayType and MergePayMode call them under its lock, and the pay-mode parser
 * uses them on its own unshared list before storing it. ClearDeviceLists takes the store lock and
 * the notice lock one after the other, never nested.
 */
#include "api/SessionStore.h"

#include <algorithm>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// A function-local static is built once, on the first call, with thread-safe initialization, and
// lives until the process ends.
CSessionStore& GetSessionStore() {
    static CSessionStore store;
    return store;
}

// An empty list gives false.
bool HasPayTypeIn(const std::vector<PayType>& list, std::int32_t payType) {
    return std::any_of(list.begin(), list.end(),
                       [payType](const PayType& t) { return t.payType == payType; });
}

// Every entry with a matching payType gets its own copy of the mode. With no match the list is
// left unchanged, so a caller first checks HasPayTypeIn and appends a new entry itself.
void MergePayModeInto(std::vector<PayType>& list, std::int32_t payType, const PayMode& mode) {
    for (PayType& t : list) {
        if (t.payType == payType)
            t.AddPayMode(mode);
    }
}

// The copy is taken while the lock is held. Callers then read it without the lock.
const UserInfo CSessionStore::GetUserInfo() const {
    Guard guard(mutex_);
    return userInfo_;
}

void CSessionStore::SetUserInfo(const UserInfo& info) {
    Guard guard(mutex_);
    userInfo_ = info;
}

const VideoSettings CSessionStore::GetVideoSettings() const {
    Guard guard(mutex_);
    return videoSettings_;
}

void CSessionStore::SetVideoSettings(const VideoSettings& settings) {
    Guard guard(mutex_);
    videoSettings_ = settings;
}

const std::vector<ControlNode> CSessionStore::GetControlNodes() const {
    Guard guard(mutex_);
    return controlNodes_;
}

// The list is taken by value so a caller can move it in, and the lock is held only for the move
// assignment.
void CSessionStore::SetControlNodes(std::vector<ControlNode> nodes) {
    Guard guard(mutex_);
    controlNodes_ = std::move(nodes);
}

const std::vector<PadInfo> CSessionStore::GetPads() const {
    Guard guard(mutex_);
    return pads_;
}

void CSessionStore::SetPads(std::vector<PadInfo> pads) {
    Guard guard(mutex_);
    pads_ = std::move(pads);
}

// Both assignments happen under one hold of the lock, which a pair of SetControlNodes and SetPads
// calls would not give.
void CSessionStore::SetControlNodesAndPads(std::vector<ControlNode> nodes, std::vector<PadInfo> pads) {
    Guard guard(mutex_);
    controlNodes_ = std::move(nodes);
    pads_ = std::move(pads);
}

const std::string CSessionStore::GetCurrentPadCode() const {
    Guard guard(mutex_);
    return currentPadCode_;
}

void CSessionStore::SetCurrentPadCode(const std::string& padCode) {
    Guard guard(mutex_);
    currentPadCode_ = padCode;
}

const std::vector<IdcInfo> CSessionStore::GetIdcs() const {
    Guard guard(mutex_);
    return idcs_;
}

void CSessionStore::SetIdcs(std::vector<IdcInfo> idcs) {
    Guard guard(mutex_);
    idcs_ = std::move(idcs);
}

const std::vector<FaultLabel> CSessionStore::GetFaultLabels() const {
    Guard guard(mutex_);
    return faultLabels_;
}

void CSessionStore::SetFaultLabels(std::vector<FaultLabel> labels) {
    Guard guard(mutex_);
    faultLabels_ = std::move(labels);
}

const std::vector<FaultInfo> CSessionStore::GetFaults() const {
    Guard guard(mutex_);
    return faults_;
}

void CSessionStore::SetFaults(std::vector<FaultInfo> faults) {
    Guard guard(mutex_);
    faults_ = std::move(faults);
}

const std::vector<GoodsInfo> CSessionStore::GetGoods() const {
    Guard guard(mutex_);
    return goods_;
}

void CSessionStore::SetGoods(std::vector<GoodsInfo> goods) {
    Guard guard(mutex_);
    goods_ = std::move(goods);
}

const std::vector<OrderInfo> CSessionStore::GetOrders() const {
    Guard guard(mutex_);
    return orders_;
}

void CSessionStore::SetOrders(std::vector<OrderInfo> orders) {
    Guard guard(mutex_);
    orders_ = std::move(orders);
}

const std::vector<PayType> CSessionStore::GetPayTypes() const {
    Guard guard(mutex_);
    return payTypes_;
}

void CSessionStore::SetPayTypes(std::vector<PayType> payTypes) {
    Guard guard(mutex_);
    payTypes_ = std::move(payTypes);
}

// The lock is recursive, so this may also be called from inside an EditUserInfo function on the
// same thread.
bool CSessionStore::HasPayType(std::int32_t payType) const {
    Guard guard(mutex_);
    return HasPayTypeIn(payTypes_, payType);
}

void CSessionStore::MergePayMode(std::int32_t payType, PayMode mode) {
    Guard guard(mutex_);
    MergePayModeInto(payTypes_, payType, mode);
}

const std::vector<TaskInfo> CSessionStore::GetTasks() const {
    Guard guard(mutex_);
    return tasks_;
}

void CSessionStore::SetTasks(std::vector<TaskInfo> tasks) {
    Guard guard(mutex_);
    tasks_ = std::move(tasks);
}

void CSessionStore::ClearDeviceLists() {
    // The store's lock and the notice lock are never held together: the notice service calls into the
    // store while it holds the notice lock.
    {
        // First block: the store lock, released at the closing brace.
        Guard guard(mutex_);
        controlNodes_.clear();
        pads_.clear();
    }
    {
        // Second block: only the notice lock, taken after the store lock was released.
        CSingleLock noticeGuard(noticeLock_);
        notices_.clear();
    }
    // Third block: the store lock again, for the data-centre list.
    Guard guard(mutex_);
    idcs_.clear();
}
