// Device contexts and bitmap sections over the software canvas: what control painting receives
// (HDC) and the few bitmap calls that pages use to copy their own pictures into it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace DuiLib {

struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;  // positive: rows bottom-up; negative: top row first
    WORD biPlanes = 0;
    WORD biBitCount = 0;  // 24 or 32
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    DWORD bmiColors[1] = {0};
};
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Objects that DeleteObject frees.
class CGdiObject {
public:
    virtual ~CGdiObject() = default;
};

// A device-independent bitmap: 24 or 32 bits per pixel, rows padded to 4 bytes, bottom-up or top-down.
// Its pixels start zeroed; large ones are pages of their own, given back to the system when the bitmap
// is deleted (a picture made and deleted for every paint stays out of the heap).
class CDibBitmap : public CGdiObject {
public:
    CDibBitmap(int width, int height, int bitCount, bool bottomUp);
    ~CDibBitmap() override;
    CDibBitmap(const CDibBitmap&) = delete;
    CDibBitmap& operator=(const CDibBitmap&) = delete;
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitCount() const { return bitCount_; }
    bool BottomUp() const { return bottomUp_; }
    int Stride() const { return stride_; }
    std::uint8_t* Bits() { return bits_; }
    const std::uint8_t* Bits() const { return bits_; }

private:
    int width_, height_, bitCount_, stride_;
    bool bottomUp_;
    std::size_t size_ = 0;
    bool mapped_ = false;  // bits_ is an anonymous mapping, else from new[]
    std::uint8_t* bits_ = nullptr;
};
using HBITMAP = CDibBitmap*;

// A region: the union of rectangles combined by CombineRgn.
class CRegion : public CGdiObject {
public:
    // A pixel mask over the bounding box; rectangles are combined by the region operations.
    RECT bounds{};
    std::vector<std::uint8_t> mask;  // bounds width * height, 1 inside
    bool Contains(int x, int y) const;
};
using HRGN = CRegion*;
using HGDIOBJ = CGdiObject*;

// A device context: either a window's canvas (with the painting origin at the window's top-left) or
// a memory context that holds a selected bitmap.
class CDeviceContext {
public:
    explicit CDeviceContext(CCanvas* canvas);  // a window context
    CDeviceContext();                          // a memory context
    ~CDeviceContext();
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    // The canvas drawing goes to. For a memory context with a 32-bit bitmap, a canvas mirroring the
    // bitmap (written back to the bitmap's bits when the context is used as a source, deselected or
    // deleted); null when nothing can be drawn.
    CCanvas* Canvas();
    bool IsMemory() const { return memory_; }
    HBITMAP Selected() const { return selected_; }
    HBITMAP Select(HBITMAP bitmap);  // returns the previous bitmap
    void Flush();                    // writes the mirror canvas back into the bitmap

private:
    bool memory_;
    CCanvas* canvas_ = nullptr;
    HBITMAP selected_ = nullptr;
    std::unique_ptr<CCanvas> mirror_;
};

// The bitmap calls, named as the pages' painting steps name them.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, void* section = nullptr,
                         DWORD offset = 0);
HDC CreateCompatibleDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);  // object: an HBITMAP
BOOL DeleteDC(HDC hdc);
BOOL DeleteObject(HGDIOBJ object);  // a bitmap or a region
// Copies cx by cy pixels from (xSrc, ySrc) of the source context's bitmap to (x, y) of the destination,
// unscaled, clipped to the bitmap and to the destination's clip. Only SRCCOPY.
BOOL BitBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, DWORD rop);
// Draws cx by cy pixels from (xSrc, ySrc) of a 32-bit device-independent bitmap held in memory (bits,
// laid out as info says) to (x, y), unscaled and clipped like BitBlt, without a bitmap to hold them.
// Only whole bitmaps (startScan 0, lines at least the height). Returns the rows given, 0 on failure.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// A window's device context: its paint manager's canvas (a memory context when it has none).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// Layered windows: the picture given here is composited, with its per-pixel alpha and masked by the
// window's region, over the picture of the window that owns it when that window presents (no
// desktop compositor exists here).
struct BLENDFUNCTION {
    BYTE BlendOp = 0;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;
};
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
BOOL UpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         DWORD crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int { ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// The window keeps the region (and frees it); null removes it.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
HRGN GetWindowRegion(HWND hwnd);  // the window's region, or null

// Cursors: the shape chosen for the mouse. A change goes to the window host (the display shows it as
// the system cursor); nothing is drawn here.
struct CCursor {
    int id;
};
using HCURSOR = const CCursor*;
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_HAND = 32649;
HCURSOR LoadCursor(HINSTANCE instance, int id);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous one
HCURSOR GetCursor();

// Coordinates: a child window's position is in its parent's client coordinates; a top-level
// window's client area starts at its window rectangle's top-left.
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);

}  // namespace DuiLib
