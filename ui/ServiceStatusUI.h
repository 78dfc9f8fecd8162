// The device list: the user's pads four at a time with a picture by grade, a caption and a status
// colour, the selected pad's details, paging, refresh, the picture quality later sessions use, and the
// double-click that starts a live session with a pad.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "api/Records.h"
#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CServiceStatusUI : public CServicePage {
public:
    static constexpr int kSlots = 4;

    CServiceStatusUI(const std::wstring& pageName, const std::wstring& skinPath,
                     DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    // Each display of the list: the first page, nothing selected, the pads fetched again.
    void Reset();
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

    int CurrentPage() const { return m_currentPage; }
    int PageCount() const { return m_pageCount; }
    int SelectedSlot() const { return m_selectedSlot; }
    bool IsOccupied(int slot) const { return slot >= 0 && slot < kSlots && m_slots[slot].occupied != 0; }
    const PadInfo& SlotPad(int slot) const { return m_slots[static_cast<std::size_t>(slot)].pad; }

    // The status picture and text of a pad (picture without the image folder).
    static std::wstring StatusImage(const PadInfo& pad);
    static std::wstring StatusText(const PadInfo& pad);

private:
    struct DeviceSlot {
        std::int32_t occupied = 0;
        DuiLib::COptionUI* slotOption = nullptr;
        DuiLib::COptionUI* statusOption = nullptr;
        DuiLib::CControlUI* statusLabel = nullptr;
        PadInfo pad;
    };

    void RefreshDevices();
    void FillSlots();
    void UpdateSlotLooks();
    void SelectSlot(int slot);
    void ShowSlotInfo();
    void FollowSelection();
    void UpdatePageArrows();
    void UpdateQualityOptions();
    void StartSession(HWND mainWnd, bool withLoginTask);

    std::array<DeviceSlot, kSlots> m_slots;
    DuiLib::CTabLayoutUI* m_detail = nullptr;
    DuiLib::CControlUI* m_serviceId = nullptr;
    DuiLib::CControlUI* m_onlineTime = nullptr;
    DuiLib::CControlUI* m_controlTime = nullptr;
    DuiLib::CControlUI* m_status = nullptr;
    DuiLib::CButtonUI* m_leftPage = nullptr;
    DuiLib::CButtonUI* m_rightPage = nullptr;
    DuiLib::CControlUI* m_listClose = nullptr;
    DuiLib::CControlUI* m_refresh = nullptr;
    std::array<DuiLib::COptionUI*, 4> m_quality{};
    std::int32_t m_currentPage = 0;
    std::int32_t m_selectedSlot = -1;
    std::int32_t m_pageCount = 0;
};
