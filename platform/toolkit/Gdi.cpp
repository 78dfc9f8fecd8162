/*
 * Implements Windows-style drawing, region, cursor and coordinate calls over the software canvas.
 * A memory device context holds a CDibBitmap; drawing into it goes to a mirror canvas that
 * Canvas() copies from the bitmap on first use, and Flush() writes back when the bitmap is
 * reselected, the context is deleted, or the context is the source of BitBlt or
 * UpdateLayeredWindow. BitBlt and SetDIBitsToDevice clip the source rectangle and hand whole rows
 * to CCanvas::BlitPixels. Regions are byte masks over a bounding box, combined pixel by pixel, and
 * layered pictures and regions are stored on the window's record.
 */
#include "platform/toolkit/Gdi.h"

#include <sys/mman.h>

#include "platform/win/WindowHost.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/RenderEngine.h"
#include "platform/toolkit/WindowRegistry.h"
#include "platform/win/Window.h"

namespace DuiLib {

// Rows are padded to a multiple of 4 bytes: width 10 at 24 bits gives 30 bytes, and (30 + 3) & ~3
// = 32. A negative width or height is treated as 0.
CDibBitmap::CDibBitmap(int width, int height, int bitCount, bool bottomUp)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bitCount_(bitCount),
      stride_(((std::max(width, 0) * bitCount / 8) + 3) & ~3),
      bottomUp_(bottomUp),
      size_((size_t)stride_ * (size_t)height_) {
    // Buffers of 256 KiB or more get their own anonymous mapping, which the system zero-fills. If
    // mmap fails, or the buffer is smaller, the pixels come from new[] and are value-initialised
    // to zero. A zero size still allocates one byte so Bits() is never null.
    constexpr std::size_t kOwnPages = 256 * 1024;
    if (size_ >= kOwnPages) {
        void* pages = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            bits_ = static_cast<std::uint8_t*>(pages);
            mapped_ = true;
            return;
        }
    }
    bits_ = new std::uint8_t[size_ == 0 ? 1 : size_]();
}

// Frees the pixels the same way the constructor got them.
CDibBitmap::~CDibBitmap() {
    if (mapped_)
        munmap(bits_, size_);
    else
        delete[] bits_;
}

// Bounds are half-open, and the mask is row-major over the bounds: with bounds (10,5)-(14,8), the
// point (12,6) reads index (6-5)*4 + (12-10) = 6.
bool CRegion::Contains(int x, int y) const {
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
        return false;
    long w = bounds.right - bounds.left;
    return mask[(size_t)((y - bounds.top) * w + (x - bounds.left))] != 0;
}

CDeviceContext::CDeviceContext(CCanvas* canvas) : memory_(false), canvas_(canvas) {}
CDeviceContext::CDeviceContext() : memory_(true) {}
// Flushing here means pixels drawn into the mirror reach the bitmap even when the context is
// deleted without deselecting it.
CDeviceContext::~CDeviceContext() {
    Flush();
}

// The mirror is built once and kept until Flush, so repeated calls return the same canvas. Rows
// are flipped for a bottom-up bitmap so the mirror is always top row first, and only width*4 bytes
// per row are copied, leaving out the stride padding.
CCanvas* CDeviceContext::Canvas() {
    if (!memory_)
        return canvas_;
    if (!selected_ || selected_->BitCount() != 32)
        return nullptr;
    if (!mirror_) {
        mirror_ = std::make_unique<CCanvas>(selected_->Width(), selected_->Height());
        for (int y = 0; y < selected_->Height(); ++y) {
            int srcRow = selected_->BottomUp() ? selected_->Height() - 1 - y : y;
            std::memcpy(mirror_->Bits() + (size_t)y * mirror_->Stride(),
                        selected_->Bits() + (size_t)srcRow * selected_->Stride(),
                        (size_t)selected_->Width() * 4);
        }
    }
    return mirror_.get();
}

// After the write-back the mirror is dropped, so the next Canvas() call copies the bits again and
// sees any writes made through the bitmap's own pointer in the meantime.
void CDeviceContext::Flush() {
    if (!mirror_ || !selected_) {
        mirror_.reset();
        return;
    }
    for (int y = 0; y < selected_->Height(); ++y) {
        int dstRow = selected_->BottomUp() ? selected_->Height() - 1 - y : y;
        std::memcpy(selected_->Bits() + (size_t)dstRow * selected_->Stride(),
                    mirror_->Bits() + (size_t)y * mirror_->Stride(), (size_t)selected_->Width() * 4);
    }
    mirror_.reset();
}

// The flush must come before the swap; otherwise the mirror's pixels would be written into the
// newly selected bitmap instead of the one they were drawn for.
HBITMAP CDeviceContext::Select(HBITMAP bitmap) {
    Flush();
    HBITMAP old = selected_;
    selected_ = bitmap;
    return old;
}

// A positive biHeight makes the bitmap bottom-up. Images over 64M pixels are refused. On any
// failure *bits is left null. The caller owns the returned bitmap and frees it with DeleteObject.
HBITMAP CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* info, UINT /*usage*/, void** bits, void* /*section*/,
                         DWORD /*offset*/) {
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || (h.biBitCount != 24 && h.biBitCount != 32) ||
        h.biCompression != BI_RGB) {
        return nullptr;
    }
    long height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if ((long long)h.biWidth * height > 64LL * 1024 * 1024)
        return nullptr;
    auto* bmp = new CDibBitmap((int)h.biWidth, (int)height, h.biBitCount, h.biHeight > 0);
    if (bits)
        *bits = bmp->Bits();
    return bmp;
}

HDC CreateCompatibleDC(HDC /*hdc*/) {
    return new CDeviceContext();
}

// An object that is not a bitmap is refused with null and leaves the selection as it was. A null
// object deselects, flushing the mirror into the old bitmap first.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (!hdc)
        return nullptr;
    auto* bmp = dynamic_cast<CDibBitmap*>(object);
    if (!bmp && object)
        return nullptr;
    return hdc->Select(bmp);
}

BOOL DeleteDC(HDC hdc) {
    delete hdc;
    return TRUE;
}

// The virtual destructor frees a bitmap or a region alike; passing null returns FALSE.
BOOL DeleteObject(HGDIOBJ object) {
    delete object;
    return object ? TRUE : FALSE;
}

namespace {

// Clips the source rectangle to a bitmap of width x height; false when nothing is left.
bool ClipSource(int& x, int& y, int& cx, int& cy, int& xSrc, int& ySrc, int width, int height) {
    // A negative source origin moves the destination by the same amount and shrinks the size:
    // x=10, xSrc=-3, cx=20 becomes x=13, xSrc=0, cx=17. For a bitmap 15 wide the width is then
    // capped at 15.
    if (xSrc < 0)
        cx += xSrc, x -= xSrc, xSrc = 0;
    if (ySrc < 0)
        cy += ySrc, y -= ySrc, ySrc = 0;
    cx = std::min(cx, width - xSrc);
    cy = std::min(cy, height - ySrc);
    return cx > 0 && cy > 0;
}

// 32-bit rows straight into the canvas: it reads them bottom-up when asked and makes them opaque.
void Blit32(CCanvas& canvas, int x, int y, int cx, int cy, const std::uint8_t* bits, int height, int stride,
            bool bottomUp, int xSrc, int ySrc) {
    // For a bottom-up bitmap the rows wanted lie in reverse order in memory. With height 100, ySrc
    // 10 and cy 20, image rows 10..29 are stored at rows 89..70, so the copy starts at stored row
    // 70.
    const std::size_t firstRow = bottomUp ? (size_t)(height - ySrc - cy) : (size_t)ySrc;
    canvas.BlitPixels(RECT{x, y, x + cx, y + cy}, bits + firstRow * stride + (size_t)xSrc * 4, cx, cy, stride,
                      bottomUp);
}

}  // namespace

// On a memory context, the Canvas() check here also creates the mirror. Each row is exactly
// width*4 bytes because 32-bit rows need no padding. The sizes are capped at INT32_MAX before
// becoming int. The bitmap's height is returned even when clipping leaves nothing to draw.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT /*usage*/) {
    if (!hdc || !bits || !info || !hdc->Canvas())
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const long height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biWidth <= 0 || height == 0 || h.biBitCount != 32 || h.biCompression != BI_RGB || startScan != 0 ||
        lines < static_cast<UINT>(height) || (long long)h.biWidth * height > 64LL * 1024 * 1024)
        return 0;
    int w = static_cast<int>(std::min<DWORD>(cx, INT32_MAX)),
        hh = static_cast<int>(std::min<DWORD>(cy, INT32_MAX));
    if (ClipSource(x, y, w, hh, xSrc, ySrc, (int)h.biWidth, (int)height))
        Blit32(*hdc->Canvas(), x, y, w, hh, static_cast<const std::uint8_t*>(bits), (int)height,
               (int)h.biWidth * 4, h.biHeight > 0, xSrc, ySrc);
    return static_cast<int>(height);
}

BOOL BitBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, DWORD rop) {
    if (!hdcDest || !hdcSrc || rop != SRCCOPY)
        return FALSE;
    // The source's mirror must be written back first, or pixels drawn on it since the last flush
    // would be missing from the bits read below.
    hdcSrc->Flush();
    HBITMAP bmp = hdcSrc->Selected();
    CCanvas* canvas = hdcDest->Canvas();
    if (!bmp || !canvas)
        return FALSE;
    // A copy clipped away entirely still counts as success.
    if (!ClipSource(x, y, cx, cy, xSrc, ySrc, bmp->Width(), bmp->Height()))
        return TRUE;
    const RECT dest{x, y, x + cx, y + cy};
    if (bmp->BitCount() == 32) {
        Blit32(*canvas, x, y, cx, cy, bmp->Bits(), bmp->Height(), bmp->Stride(), bmp->BottomUp(), xSrc, ySrc);
        return TRUE;
    }
    // A 24-bit source is widened into a top-down 32-bit buffer with opaque alpha, so the canvas
    // only ever receives 32-bit rows.
    std::vector<std::uint8_t> rows((size_t)cx * cy * 4);
    int bpp = bmp->BitCount() / 8;
    for (int r = 0; r < cy; ++r) {
        int srcRow = ySrc + r;
        if (bmp->BottomUp())
            srcRow = bmp->Height() - 1 - srcRow;
        const std::uint8_t* s = bmp->Bits() + (size_t)srcRow * bmp->Stride() + (size_t)xSrc * bpp;
        std::uint8_t* d = rows.data() + (size_t)r * cx * 4;
        for (int c = 0; c < cx; ++c) {
            d[c * 4 + 0] = s[c * bpp + 0];
            d[c * 4 + 1] = s[c * bpp + 1];
            d[c * 4 + 2] = s[c * bpp + 2];
            d[c * 4 + 3] = 255;
        }
    }
    canvas->BlitPixels(dest, rows.data(), cx, cy, cx * 4, false);
    return TRUE;
}

// A window without a paint manager gets a memory context with no bitmap, whose Canvas() is null,
// so drawing calls on it fail. Release either kind with ReleaseDC.
HDC GetDC(HWND hwnd) {
    CPaintManagerUI* m = CPaintManagerUI::FromWindow(hwnd);
    if (m)
        return new CDeviceContext(&m->GetCanvas());
    return new CDeviceContext();
}

int ReleaseDC(HWND /*hwnd*/, HDC hdc) {
    delete hdc;
    return 1;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC /*hdcDst*/, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         DWORD /*crKey*/, BLENDFUNCTION* pblend, DWORD /*dwFlags*/) {
    if (!IsWindow(hwnd) || !hdcSrc)
        return FALSE;
    hdcSrc->Flush();
    HBITMAP bmp = hdcSrc->Selected();
    if (!bmp || bmp->BitCount() != 32)
        return FALSE;
    // Size and source origin default to the whole bitmap, then are clamped to what lies inside it:
    // with a bitmap 200 wide, sx 50 and psize->cx 300, w becomes 150.
    int w = psize ? (int)psize->cx : bmp->Width();
    int h = psize ? (int)psize->cy : bmp->Height();
    int sx = pptSrc ? (int)pptSrc->x : 0;
    int sy = pptSrc ? (int)pptSrc->y : 0;
    w = std::max(0, std::min(w, bmp->Width() - sx));
    h = std::max(0, std::min(h, bmp->Height() - sy));
    auto img = std::make_shared<Image>();
    img->width = w;
    img->height = h;
    img->bgra.assign((size_t)w * h * 4, 0);
    BYTE constant = pblend ? pblend->SourceConstantAlpha : 255;
    bool perPixel = pblend && (pblend->AlphaFormat & AC_SRC_ALPHA);
    for (int r = 0; r < h; ++r) {
        int srcRow = sy + r;
        if (bmp->BottomUp())
            srcRow = bmp->Height() - 1 - srcRow;
        const std::uint8_t* s = bmp->Bits() + (size_t)srcRow * bmp->Stride() + (size_t)sx * 4;
        std::uint8_t* d = img->bgra.data() + (size_t)r * w * 4;
        for (int c = 0; c < w; ++c) {
            d[c * 4 + 0] = s[c * 4 + 0];
            d[c * 4 + 1] = s[c * 4 + 1];
            d[c * 4 + 2] = s[c * 4 + 2];
            // Only alpha is scaled by the constant; colour channels are copied as they are.
            // Per-pixel alpha 200 with constant 128 gives 200*128/255 = 100.
            int a = perPixel ? s[c * 4 + 3] : 255;
            d[c * 4 + 3] = (std::uint8_t)(a * constant / 255);
        }
    }
    WindowRecord& record = WindowRecordOf(hwnd);
    record.layered = img;
    // These two are derived from the picture and the region, so they are dropped here to be
    // rebuilt from the new picture.
    record.maskedLayered.reset();
    record.layeredRuns.reset();
    if (pptDst) {
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        SetWindowPos(hwnd, nullptr, pptDst->x, pptDst->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The owner composites this picture when it presents, so the owner is the window that must
    // repaint.
    if (HWND owner = GetParent(hwnd))
        InvalidateRect(owner, nullptr, FALSE);
    return TRUE;
}

// Swapped corners are normalised, so (10,10,0,0) becomes (0,0,10,10). Every pixel of the mask is
// inside.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new CRegion();
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    r->bounds = RECT{left, top, right, bottom};
    r->mask.assign((size_t)(right - left) * (bottom - top), 1);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect)
        return nullptr;
    return CreateRectRgn((int)rect->left, (int)rect->top, (int)rect->right, (int)rect->bottom);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    if (!dest || !src1)
        return ERROR_REGION;
    // Copying src1 first keeps this correct when dest and src1 are the same region.
    if (mode == RGN_COPY || !src2) {
        CRegion copy = *src1;
        dest->bounds = copy.bounds;
        dest->mask = std::move(copy.mask);
    } else {
        // Each pixel of the union of both bounds is tested against both sources. The new mask is
        // built apart and only then moved into dest, so dest may also be one of the sources. An
        // unknown mode keeps src1's pixels.
        RECT b = UnionRect(src1->bounds, src2->bounds);
        if (IsRectEmpty(src1->bounds) && IsRectEmpty(src2->bounds))
            b = RECT{};
        long w = b.right - b.left, h = b.bottom - b.top;
        std::vector<std::uint8_t> mask((size_t)std::max(0L, w) * std::max(0L, h), 0);
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                bool a = src1->Contains((int)(b.left + x), (int)(b.top + y));
                bool c = src2->Contains((int)(b.left + x), (int)(b.top + y));
                bool in = false;
                switch (mode) {
                    case RGN_AND:
                        in = a && c;
                        break;
                    case RGN_OR:
                        in = a || c;
                        break;
                    case RGN_XOR:
                        in = a != c;
                        break;
                    case RGN_DIFF:
                        in = a && !c;
                        break;
                    default:
                        in = a;
                        break;
                }
                mask[(size_t)(y * w + x)] = in ? 1 : 0;
            }
        }
        dest->bounds = b;
        dest->mask = std::move(mask);
    }
    // Only NULLREGION or COMPLEXREGION is ever returned; SIMPLEREGION is never reported, even for
    // a plain rectangle.
    bool any = std::find(dest->mask.begin(), dest->mask.end(), 1) != dest->mask.end();
    return any ? COMPLEXREGION : NULLREGION;
}

// The window takes ownership: reset frees any earlier region, and for a window that does not exist
// the region is deleted right away. The layered caches depend on the region, so they are cleared
// as well.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    if (!IsWindow(hwnd)) {
        delete region;
        return 0;
    }
    WindowRecord& record = WindowRecordOf(hwnd);
    record.region.reset(region);
    record.maskedLayered.reset();
    record.layeredRuns.reset();
    if (redraw) {
        InvalidateRect(hwnd, nullptr, FALSE);
        if (HWND owner = GetParent(hwnd))
            InvalidateRect(owner, nullptr, FALSE);
    }
    return 1;
}

// The window still owns the returned region; the caller must not delete it.
HRGN GetWindowRegion(HWND hwnd) {
    WindowRecord* r = FindWindowRecord(hwnd);
    return r ? r->region.get() : nullptr;
}

HCURSOR LoadCursor(HINSTANCE /*instance*/, int id) {
    // Function-local statics give each shape one fixed address, so loading the same id twice
    // returns the same pointer and SetCursor sees no change.
    static const CCursor arrow{IDC_ARROW}, ibeam{IDC_IBEAM}, hand{IDC_HAND};
    switch (id) {
        case IDC_HAND:
            return &hand;
        case IDC_IBEAM:
            return &ibeam;
        case IDC_ARROW:
            return &arrow;
        default:
            return nullptr;
    }
}

namespace {
// Each thread keeps its own current cursor.
thread_local HCURSOR g_cursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    // The host is told only on a real change; a null cursor is reported as the arrow.
    if (cursor != old) {
        if (IWindowHost* host = GetWindowHost())
            host->CursorChanged(cursor ? cursor->id : IDC_ARROW);
    }
    return old;
}

HCURSOR GetCursor() {
    return g_cursor;
}

namespace {

// The window table keeps a child window's rectangle in its parent's client coordinates.
POINT ScreenOrigin(HWND hwnd) {
    // Child offsets are added up the parent chain until a window that is not a child or that is
    // its own parent: a child at (10,20) in a top-level window at (100,50) has screen origin
    // (110,70).
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    POINT o{rc.left, rc.top};
    HWND parent = GetParent(hwnd);
    if ((GetWindowStyle(hwnd) & WS_CHILD) && parent && parent != hwnd) {
        POINT p = ScreenOrigin(parent);
        o.x += p.x;
        o.y += p.y;
    }
    return o;
}

}  // namespace

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    if (!pt || !IsWindow(hwnd))
        return FALSE;
    POINT o = ScreenOrigin(hwnd);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    if (!pt || !IsWindow(hwnd))
        return FALSE;
    POINT o = ScreenOrigin(hwnd);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

}  // namespace DuiLib
