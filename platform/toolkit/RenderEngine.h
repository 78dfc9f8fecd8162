// Drawing helpers that controls and pages call while painting.
#pragma once

#include <memory>
#include <string>

#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/Gdi.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace DuiLib {

class CPaintManagerUI;

// One parsed image description: either a bare file name or
// "file='x.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b' fade='128'".
struct TImageDescription {
    std::wstring file;
    RECT source{};
    bool hasSource = false;
    RECT dest{};
    bool hasDest = false;
    RECT corner{};
    bool hasCorner = false;
    BYTE fade = 255;
};

class CRenderEngine {
public:
    static TImageDescription ParseImageString(const std::wstring& image);
    // Loads a picture from the skin folder of pManager (see CPaintManagerUI::ResolvePicture; without one the
    // resource path in force); null outside it.
    static std::shared_ptr<const Image> LoadImage(const std::wstring& file,
                                                  const CPaintManagerUI* pManager = nullptr);
    // Draws an image description into rcItem (or its dest part), clipped to rcPaint. modify adds or
    // overrides attributes ("dest='...'"). False when the picture cannot be loaded.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                const std::wstring& image, const std::wstring& modify = L"");
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawRect(HDC hDC, const RECT& rc, int size, DWORD color);
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, const RECT& rc, const std::wstring& text,
                         DWORD color, const FontSpec& font, UINT style);
    static SIZE GetTextSize(const std::wstring& text, const FontSpec& font);
};

// Rectangle helpers.
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);
bool IsRectEmpty(const RECT& r);
bool PtInRect(const RECT& r, POINT pt);
RECT UnionRect(const RECT& a, const RECT& b);
// Whether inner, which is not empty, lies wholly inside outer.
bool ContainsRect(const RECT& outer, const RECT& inner);

}  // namespace DuiLib
