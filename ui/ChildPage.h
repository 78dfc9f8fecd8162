// The client's small popup windows: a child window laid over part of its owner's window, built from
// its own layout file, whose name selects what the popup does (wait animation, notices, mobile
// binding, advertisement seconds, fault report form). The owner creates, closes and deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/DuiLib.h"
#include "ui/HyperLink.h"

class CChildPage : public DuiLib::WindowImplBase,
                   public DuiLib::INotifyUI,
                   public DuiLib::IMessageFilterUI,
                   public DuiLib::IDialogBuilderCallback {
public:
    static constexpr const wchar_t* kWaitingLayout = L"WaitingLogin.xml";
    static constexpr const wchar_t* kNoticeLayout = L"ShowNotice.xml";
    static constexpr const wchar_t* kBindMobileLayout = L"\\UserBindMobile\\UserBindMobile.xml";
    static constexpr const wchar_t* kAdTimeLayout = L"ShowPlayAdTime.xml";
    static constexpr const wchar_t* kFaultLayout = L"FeedbackFault.xml";
    // Description of a fault report, in UTF-16 units.
    static constexpr std::size_t kMaxFaultDescription = 500;
    static constexpr int kSmsCountdownSeconds = 60;
    static constexpr UINT kWaitAnimationMs = 70;

    struct LinkRange {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::wstring url;
    };

    explicit CChildPage(HWND parent);
    ~CChildPage() override;

    // Deletes a popup its owner is done with. A popup whose own handler is still running (a message
    // box inside it runs a nested loop in which the owner may get here) is deleted once that handler
    // has returned and its window is gone; its window is closed if still open.
    static void Release(CChildPage* popup);
    // The owners' two steps: a new popup of the layout, created as a visible child of parent under
    // windowName and placed on top at rc (null when its window cannot be made); and closing one
    // (unless it is closed already) before letting it go. Close empties the pointer.
    static CChildPage* Open(HWND parent, const wchar_t* layout, const wchar_t* windowName, const RECT& rc);
    static void Close(CChildPage*& popup);

    std::wstring GetWndClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    std::wstring GetSkinDirectory() const override;
    std::wstring GetLayoutFile() const override;
    int GetResourceKind() const override;
    std::wstring GetResourceArchive() const override;
    std::wstring GetWndName() const override;
    UINT GetWndClassStyle() const override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;

    void SetLayoutFile(const std::wstring& file) { m_layoutFile = file; }
    void SetSkinDirectory(const std::wstring& folder) { m_skinFolder = folder; }
    void SetMode(std::int32_t mode) { m_mode = mode; }
    void SetNoticeIndex(std::int32_t index) { m_noticeIndex = index; }
    std::int32_t GetMode() const { return m_mode; }
    std::int32_t GetNoticeIndex() const { return m_noticeIndex; }

    // Per-layout preparation after the window exists and before it is shown.
    void InitForLayout();
    // Closes the window once.
    void ClosePopup();
    bool IsClosed() const { return m_closed != 0; }
    // "ShowPlayAdTime.xml": the seconds label shows text.
    void SetAdSecondsText(const std::wstring& text);

    // "ShowNotice.xml": the list of the notice service's popup notices, one notice's title and text
    // with its links, and the read mark of the shown notice's row.
    void FillNoticeList();
    void ShowNotice();
    void AppendNoticeText(const std::wstring& text);
    void MarkNoticeItemRead();

    HWND GetParentWindow() const { return m_parent; }
    int GetAnimationFrame() const { return m_frame; }
    int GetSmsCountdown() const { return m_smsCountdown; }
    std::vector<LinkRange>& LinkRanges() { return m_linkRanges; }
    CHyperLink& Link() { return m_link; }

private:
    bool IsLayout(const wchar_t* layout) const { return m_layoutFile == layout; }
    DuiLib::CControlUI* Find(const wchar_t* name) const;
    std::wstring TextOf(const wchar_t* name) const;
    void Box(const std::wstring& text);
    void FocusOn(const wchar_t* name);

    // The notice layout's own handling of a notification; true when the handling ends there.
    bool OnNoticeNotify(DuiLib::TNotifyUI& msg);
    void OpenLinksAt(LPARAM point);

    void OnWaitAnimationTick();
    void OnSmsCountdownTick();
    void RequestSmsCode();
    void BindMobile();
    void InitFaultForm();
    void SubmitFault();

    HWND m_parent = nullptr;
    std::wstring m_layoutFile;
    std::wstring m_skinFolder;
    std::int32_t m_mode = 0;
    std::int32_t m_noticeIndex = -1;
    std::int32_t m_frame = 0;
    std::int32_t m_closed = 0;
    std::int32_t m_smsCountdown = 0;
    std::vector<LinkRange> m_linkRanges;
    CHyperLink m_link;

    int m_handlerDepth = 0;        // this popup's handlers now on the stack
    bool m_deletePending = false;  // its owner let it go while a handler ran
};
