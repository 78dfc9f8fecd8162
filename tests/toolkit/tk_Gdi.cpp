// Bitmap sections copied into the canvas by painting overrides, and layered pictures composited over
// their owner.
#include <gtest/gtest.h>

#include <cstring>

#include "ToolkitTestSupport.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// A page that paints a picture of its own at its video control's corner, as the player view does.
class PicturePage : public CContainerUI {
public:
    void DoPaint(HDC hDC, const RECT& rcPaint) override {
        RECT paint;
        if (!IntersectRect(&paint, rcPaint, m_rcItem))
            return;
        if (!picture) {
            CContainerUI::DoPaint(hDC, rcPaint);
            return;
        }
        CControlUI* video = m_pManager->FindSubControlByName(this, L"video");
        BITMAPINFO bmi;
        bmi.bmiHeader.biSize = 40;
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = bottomUp ? height : -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = (WORD)bits;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* out = nullptr;
        HBITMAP bmp = CreateDIBSection(hDC, &bmi, DIB_RGB_COLORS, &out, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        int stride = ((width * bits / 8) + 3) & ~3;
        for (int r = 0; r < height; ++r)
            std::memcpy((uint8_t*)out + r * stride, picture->data() + r * stride, (size_t)stride);
        HDC mem = CreateCompatibleDC(hDC);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(hDC, video->GetX(), video->GetY(), std::min(width, video->GetWidth()),
               std::min(height, video->GetHeight()), mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
    }
    const std::vector<uint8_t>* picture = nullptr;
    int width = 0, height = 0, bits = 32;
    bool bottomUp = true;
};

}  // namespace

TEST(ToolkitGdi, BitmapSectionsAreCopiedUnscaledAndClipped) {
    CPaintManagerUI pm;
    pm.SetInitSize(100, 80);
    auto* page = new PicturePage();
    auto* video = new CControlUI();
    video->SetName(L"video");
    video->SetFloat(true);
    video->SetFixedXY(SIZE{10, 20});
    video->SetFixedWidth(6);
    video->SetFixedHeight(3);
    page->Add(video);
    pm.AttachDialog(page);
    // 8 x 4 pixels, 32 bits, rows bottom-up: the first row in memory is the bottom row (blue), the
    // others red.
    std::vector<uint8_t> px(8 * 4 * 4, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            uint8_t* p = &px[(size_t)(r * 8 + c) * 4];
            if (r == 0)
                p[0] = 0xFF;
            else
                p[2] = 0xFF;
        }
    page->picture = &px;
    page->width = 8;
    page->height = 4;
    pm.PaintNow();
    CCanvas& c = pm.GetCanvas();
    struct Case {
        int x, y;
        ARGB expect;
    } cases[] = {{10, 20, 0xFFFF0000},
                 {15, 22, 0xFFFF0000},
                 {16, 20, 0xFFFFFFFF},
                 {10, 23, 0xFFFFFFFF},
                 {9, 20, 0xFFFFFFFF}};
    for (const Case& k : cases)
        EXPECT_EQ(c.GetPixel(k.x, k.y), k.expect) << k.x << "," << k.y;
    // The video control made larger: the bottom row (blue) shows, the rest of the control is the page's.
    video->SetFixedWidth(20);
    video->SetFixedHeight(10);
    pm.PaintNow();
    EXPECT_EQ(c.GetPixel(10, 23), 0xFF0000FFu);
    EXPECT_EQ(c.GetPixel(18, 20), 0xFFFFFFFFu);
    // 24 bits, top row first, rows padded to 4 bytes (5 pixels = 15 bytes + 1).
    std::vector<uint8_t> qr(16 * 2, 0);
    for (int x = 0; x < 5; ++x)
        qr[(size_t)x * 3 + 1] = 0xFF;  // top row green, bottom row black
    page->picture = &qr;
    page->width = 5;
    page->height = 2;
    page->bits = 24;
    page->bottomUp = false;
    pm.PaintNow();
    EXPECT_EQ(c.GetPixel(14, 20), 0xFF00FF00u);
    EXPECT_EQ(c.GetPixel(14, 21), 0xFF000000u);
    EXPECT_EQ(c.GetPixel(15, 20), 0xFFFFFFFFu);
}

TEST(ToolkitGdi, LayeredPictureWithHollowRegionShowsOverItsOwner) {
    TempSkin skin;
    skin.Write("owner.xml",
               R"(<Window size="200,150"><Control name="owner_root" bkcolor="#FF0000FF"/></Window>)");
    skin.Write("frame.png", "");
    SkinWindow owner(L"", L"owner.xml");
    HWND ho = owner.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 150);
    ASSERT_NE(ho, nullptr);
    HWND popup = CreateWindowExW(0x00080080, L"Layered", L"", 0x86000000, 90, 90, 40, 40, ho,
                                 [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(popup, nullptr);
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    // A half-transparent red picture of 40 x 40, drawn into a bottom-up section as a memory context.
    HDC screen = GetDC(popup);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bmi;
    bmi.bmiHeader.biSize = 40;
    bmi.bmiHeader.biWidth = 40;
    bmi.bmiHeader.biHeight = 40;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memset(bits, 0, 40 * 40 * 4);
    HGDIOBJ old = SelectObject(mem, bmp);
    CRenderEngine::DrawColor(mem, RECT{0, 0, 40, 40}, 0xFFFF0000);
    POINT dst{90, 90}, src{0, 0};
    SIZE size{40, 40};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(popup, screen, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(popup, screen);
    // Two overlapping hollow rectangles: their overlap stays part of the popup (exclusive-or).
    HRGN region = CreateRectRgn(0, 0, 40, 40);
    HRGN a = CreateRectRgn(15, 15, 30, 30);
    HRGN b = CreateRectRgn(25, 25, 35, 35);
    CombineRgn(region, region, a, RGN_XOR);
    CombineRgn(region, region, b, RGN_XOR);
    DeleteObject(a);
    DeleteObject(b);
    SetWindowRgn(popup, region, TRUE);
    CHeadlessDriver d(owner);
    d.PaintNow();
    struct Case {
        int x, y;  // owner client coordinates; the popup's (0,0) is at (-10,-10)
        ARGB expect;
    } cases[] = {{0, 0, 0xFFFF0000},   {12, 12, 0xFF0000FF}, {7, 7, 0xFF0000FF},
                 {16, 16, 0xFFFF0000}, {22, 22, 0xFF0000FF}, {28, 28, 0xFFFF0000},
                 {2, 20, 0xFFFF0000},  {35, 35, 0xFF0000FF}, {40, 40, 0xFF0000FF}};
    for (const Case& k : cases)
        EXPECT_EQ(d.GetPixel(k.x, k.y), k.expect) << k.x << "," << k.y;
    DestroyWindow(popup);
    DestroyWindow(ho);
}
