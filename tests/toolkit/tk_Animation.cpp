// Controls that live on window timers and outside pages: the animated button and the browser stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "ToolkitTestSupport.h"
#include "platform/win/Clock.h"

using namespace DuiLib;
using namespace toolkit_test;

TEST(ToolkitAnimation, GifButtonStepsItsFramesOnTheWindowTimer) {
    // Virtual time from 1000 ms; SetClock makes window timers read it, so Advance then Pump fires
    // them without waiting.
    VirtualClock clock(1000);
    SetClock(&clock);
    UseSourceTreeSkins();
    {
        // The window lives in this block so it is destroyed before the clock is removed.
        SkinWindow w(L"skin/gallery/", L"Gallery.xml");
        ASSERT_TRUE(w.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0));
        CHeadlessDriver d(w);
        auto* gif = dynamic_cast<CButtonGifUI*>(d.Find(L"Gif_Wait"));
        ASSERT_NE(gif, nullptr);
        // Gif_Wait in the gallery skin has 3 frames.
        ASSERT_EQ(gif->GetFrameCount(), 3);
        d.Pump();
        EXPECT_EQ(gif->GetCurrentFrame(), 0);
        // Frames of 200 ms: 0 -> 1 -> 2 -> 0.
        std::vector<int> frames;
        for (int i = 0; i < 3; ++i) {
            clock.Advance(200);
            d.Pump();
            frames.push_back(gif->GetCurrentFrame());
        }
        EXPECT_EQ(frames, (std::vector<int>{1, 2, 0}));
        // Hidden, it stops.
        gif->SetVisible(false);
        clock.Advance(600);
        d.Pump();
        EXPECT_EQ(gif->GetCurrentFrame(), 0);
        DestroyWindow(w.GetHWND());
    }
    // Puts back the default clock for later tests.
    SetClock(nullptr);
}

namespace {

class RecordingHandler : public CWebBrowserEventHandler {
public:
    // Fills the host information the browser asks for; a null pointer is accepted and left alone.
    HRESULT FillHostInfo(DOCHOSTUIINFO* info) override {
        if (!info)
            return S_OK;
        info->cbSize = 20;
        info->dwFlags |= 0x20000E;
        const wchar_t css[] = L"BODY{Zoom:100%;}";
        // The CSS with its terminator is copied into COM task memory, which passes to the caller.
        info->pchHostCss = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(css)));
        std::memcpy(info->pchHostCss, css, sizeof(css));
        return S_OK;
    }
    // Each completed navigation's URL is kept in order.
    void NavigateComplete2(const std::wstring& url) override { completed.push_back(url); }
    std::vector<std::wstring> completed;
};

}  // namespace

TEST(ToolkitAnimation, BrowserRecordsWhereItIsSentAndAsksItsHandler) {
    UseSourceTreeSkins();
    SkinWindow w(L"skin/gallery/", L"Gallery.xml");
    ASSERT_TRUE(w.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0));
    CHeadlessDriver d(w);
    auto* web = dynamic_cast<CWebBrowserUI*>(d.Find(L"Web_Ad"));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetCurrentUrl(), L"http://127.0.0.1/ad/index.html");  // its home page
    RecordingHandler handler;
    web->SetWebBrowserEventHandler(&handler);
    web->Navigate2(L"about:blank");
    web->Navigate2(L"http://127.0.0.1:8680/ad/index.html");
    // The list starts with the home page from the skin, then each Navigate2 in call order.
    EXPECT_EQ(web->GetNavigatedUrls(),
              (std::vector<std::wstring>{L"http://127.0.0.1/ad/index.html", L"about:blank",
                                         L"http://127.0.0.1:8680/ad/index.html"}));
    // Only the two navigations made after the handler was set reach it.
    EXPECT_EQ(handler.completed.size(), 2u);
    EXPECT_EQ(web->GetWebBrowserEventHandler(), &handler);
    // The CSS and flags written by FillHostInfo appear on the control, so the browser asked the
    // handler.
    EXPECT_EQ(web->GetHostCss(), L"BODY{Zoom:100%;}");
    EXPECT_EQ(web->GetHostFlags() & 0x20000Eu, 0x20000Eu);
    // Its host window lies over the control; a popup made a child of it shows there.
    HWND host = web->GetHostWindow();
    ASSERT_TRUE(IsWindow(host));
    RECT hr{};
    GetWindowRect(host, &hr);
    EXPECT_EQ(hr.left, web->GetPos().left);
    EXPECT_EQ(hr.top, web->GetPos().top);
    TempSkin skin;
    skin.Write(
        "ShowPlayAdTime.xml",
        R"(<Window size="60,30"><Label name="Label_playadTime" text="5" bkcolor="#FF00FF00"/></Window>)");
    SkinWindow popup(L"", L"ShowPlayAdTime.xml");
    // Made a child of the host window; its 60x30 green label must paint over the host's area.
    ASSERT_TRUE(popup.Create(host, L"ShowPlayAdTime", 0x56000000, 0, 0, 0, 0, 0));
    d.PaintNow();
    // Five pixels into the host window, inside the popup.
    EXPECT_EQ(d.GetPixel((int)hr.left + 5, (int)hr.top + 5), 0xFF00FF00u);
    DestroyWindow(popup.GetHWND());
    DestroyWindow(w.GetHWND());
}
