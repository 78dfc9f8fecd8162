// Painting a control tree: what a control covers with opaque pixels is not painted behind it, and
// everything in front of it still is.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "platform/win/MessageQueue.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

constexpr ARGB kYellow = 0xFFFFFF00;
constexpr ARGB kRed = 0xFFFF0000;

// Fills its place with opaque yellow while on, else paints as a plain control (nothing).
class OpaqueBox : public CControlUI {
public:
    bool on = true;
    void DoPaint(HDC hDC, const RECT& rcPaint) override {
        RECT part{};
        if (!on || !IntersectRect(&part, rcPaint, m_rcItem)) {
            CControlUI::DoPaint(hDC, rcPaint);
            return;
        }
        hDC->Canvas()->PushClip(part);
        hDC->Canvas()->Clear(kYellow);
        hDC->Canvas()->PopClip();
    }
    bool PaintsOpaque(const RECT& rcPaint) const override { return on && ContainsRect(m_rcItem, rcPaint); }
};

// Counts its paints.
class CountingBox : public CControlUI {
public:
    int paints = 0;
    void DoPaint(HDC hDC, const RECT& rcPaint) override {
        ++paints;
        CControlUI::DoPaint(hDC, rcPaint);
    }
};

class OpaqueWindow : public SkinWindow {
public:
    using SkinWindow::SkinWindow;
    CControlUI* CreateCustomControl(const std::wstring& className) override {
        if (className == L"OpaqueBox")
            return box = new OpaqueBox();
        if (className == L"CountingBox")
            return under = new CountingBox();
        return nullptr;
    }
    OpaqueBox* box = nullptr;
    CountingBox* under = nullptr;
};

// The box lies at 20,20 - 120,100 inside a green page; the red control under it covers only its left
// half, the translucent white one over it its right edge.
const char* kSkin = R"(<Window size="200,160"><VerticalLayout name="root" bkcolor="#FF2040FF">
    <VerticalLayout name="page" bkcolor="#FF00FF00" inset="20,20,20,20">
      <CountingBox name="under" float="true" pos="20,20,70,100" bkcolor="#FFFF0000"/>
      <OpaqueBox name="box" width="100" height="80"/>
      <Label name="over" float="true" pos="100,20,120,100" bkcolor="#80FFFFFF"/>
    </VerticalLayout></VerticalLayout></Window>)";

TEST(ToolkitPainting, WhatAnOpaqueControlCoversIsNotPaintedBehindIt) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    OpaqueWindow window{L"", L"win.xml"};
    window.Create(nullptr, L"不透明", WS_POPUP | WS_VISIBLE, 0);
    auto driver = std::make_unique<CHeadlessDriver>(window);
    driver->Layout();
    driver->Pump();  // the window's first whole paint
    ASSERT_NE(window.box, nullptr);
    ASSERT_NE(window.under, nullptr);
    const ARGB overYellow = driver->GetPixel(110, 50);
    EXPECT_NE(overYellow, kYellow) << "the translucent control lies over the box";

    const struct {
        const char* name;
        bool on;
        RECT part;
        bool underPainted;
        ARGB at30, at80, at110;  // pixels on row 50: under the red control, beside it, under the white one
    } cases[] = {
        {"inside the box", true, {25, 30, 115, 90}, false, kYellow, kYellow, overYellow},
        {"over the box's edge", true, {10, 30, 115, 90}, true, kYellow, kYellow, overYellow},
        {"the box showing nothing", false, {25, 30, 115, 90}, true, kRed, 0xFF00FF00, 0},
        {"inside the box again", true, {25, 30, 115, 90}, false, kYellow, kYellow, overYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.box->on = c.on;
        const int before = window.under->paints;
        window.GetPaintManager().InvalidateArea(c.part);
        driver->Pump();
        EXPECT_EQ(window.under->paints > before, c.underPainted);
        EXPECT_EQ(driver->GetPixel(30, 50), c.at30);
        EXPECT_EQ(driver->GetPixel(80, 50), c.at80);
        if (c.at110 != 0)
            EXPECT_EQ(driver->GetPixel(110, 50), c.at110);
        else
            EXPECT_NE(driver->GetPixel(110, 50), overYellow) << "the page shows through the white one";
    }
    driver.reset();
    DestroyWindow(window.GetHWND());
}

}  // namespace
