// The player view: the pad's last picture drawn 1:1 at the top-left of its video control, the user's
// mouse over the picture sent to the pad as pointer commands, and for free pads an advertisement page
// with a seconds countdown before the picture shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/DuiLib.h"
#include "ui/CustomWebEventHandler.h"

class CChildPage;
struct VideoFrame;

class CShowPlayerUI : public DuiLib::CContainerUI, public DuiLib::IDialogBuilderCallback {
public:
    CShowPlayerUI(const std::wstring& pageName, const std::wstring& layoutFile,
                  DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    ~CShowPlayerUI() override;

    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPaint(DuiLib::HDC hDC, const RECT& rcPaint) override;
    // Inside the picture's place the picture covers everything while it is on show.
    bool PaintsOpaque(const RECT& rcPaint) const override;
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;

    void StartPlay(HWND mainWnd);
    void OnAdTimer(HWND mainWnd);
    void ShowAdCountdown(int mode, HWND parent);
    void SetVideoSize(int width, int height);
    // Copies the picture and deletes the record (its pixels stay the stream worker's).
    void TakeFrame(VideoFrame* frame);
    void SetPlaying(bool playing) { m_playing = playing ? 1 : 0; }

    bool IsPlaying() const { return m_playing != 0; }
    int GetVideoWidth() const { return m_width; }
    int GetVideoHeight() const { return m_height; }
    const std::vector<std::uint8_t>& GetFrameBuffer() const { return m_frame; }
    int GetAdElapsed() const { return m_adElapsed; }
    int GetAdTotal() const { return m_adTotal; }
    CChildPage* GetAdPopup() const { return m_adPopup; }
    DuiLib::CWebBrowserUI* GetBrowser() const { return m_browser; }
    CCustomWebEventHandler* GetBrowserHandler() const { return m_handler.get(); }

    // The largest picture taken: a size beyond it leaves the view without a buffer.
    static constexpr int kMaxSide = 8192;

private:
    bool ShowsVideo() const;
    // Whether DoPaint draws the picture (rather than the page's own controls).
    bool DrawsPicture() const;
    // Where the picture lies: the video control's top-left, as large as both the picture and the control.
    RECT PictureRect() const;
    void SelectTab(int item);
    std::wstring SecondsLeftText() const;

    std::wstring m_layoutFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    std::int32_t m_playing = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::vector<std::uint8_t> m_frame;  // BGRA, bottom row first; empty: no buffer
    std::int32_t m_adElapsed = 0;
    std::int32_t m_adTotal = 0;
    DuiLib::CControlUI* m_video = nullptr;
    DuiLib::CTabLayoutUI* m_tab = nullptr;
    DuiLib::CWebBrowserUI* m_browser = nullptr;
    std::unique_ptr<CCustomWebEventHandler> m_handler;
    CChildPage* m_adPopup = nullptr;
};
