/*
 * Draws a tray-style balloon as an in-window toast. SetBalloon stores the text, title and icon,
 * PlaceIn sizes the box from the client size, and DoPostPaint paints it at the bottom-right of its
 * canvas after the window's own painting. The box's height follows the text, and its accent colour
 * follows the icon value.
 */
#include "ui/BalloonToastUI.h"

#include <algorithm>

#include "platform/win/ShellNotify.h"

namespace {

constexpr int kMargin = 16;     // from the window's edges
constexpr int kPadding = 12;    // inside the box
constexpr int kAccent = 5;      // the coloured strip on the left
constexpr int kMaxWidth = 360;  // the box's width where the window allows it
constexpr int kGap = 6;         // between title and text
constexpr DuiLib::ARGB kBack = 0xF0263238;
constexpr DuiLib::ARGB kTitleColor = 0xFFFFFFFF;
constexpr DuiLib::ARGB kTextColor = 0xFFE3E8EC;
const DuiLib::FontSpec kTitleFont{15, true, false};
const DuiLib::FontSpec kTextFont{13, false, false};

DuiLib::ARGB AccentOf(DWORD icon) {
    // Only the low four bits pick the colour, so flag bits above them, such as NIIF_NOSOUND, do
    // not change it. Any other value gets the default accent.
    switch (icon & 0x0F) {
        case NIIF_INFO:
            return 0xFF2D8CF0;
        case NIIF_WARNING:
            return 0xFFF0A020;
        case NIIF_ERROR:
            return 0xFFE04848;
        default:
            return 0xFF90A4AE;
    }
}

// Rows the text takes when broken into lines of the given width.
int TextRows(const std::wstring& text, int width) {
    if (text.empty() || width <= 0)
        return 0;
    // The whole text is measured as one line and that width is divided by the line width, rounded
    // up. For example, 700 pixels of text in a 331-pixel line give (700 + 330) / 331 = 3 rows; a
    // non-empty text always takes at least one row.
    const SIZE whole = DuiLib::MeasureText(text, kTextFont);
    return static_cast<int>(std::max<long>(1, (whole.cx + width - 1) / width));
}

}  // namespace

void CBalloonToastUI::SetBalloon(const std::wstring& text, const std::wstring& title, DWORD icon) {
    SetText(text);
    title_ = title;
    icon_ = icon;
}

std::wstring CBalloonToastUI::GetClass() const {
    return L"BalloonToast";
}

RECT CBalloonToastUI::PlaceIn(SIZE client) const {
    // For an 800-pixel-wide client, width = min(360, 768) = 360 and inner = 360 - 24 - 5 = 331.
    // The gap is added only when there is both a title and text.
    const int width = static_cast<int>(std::min<long>(kMaxWidth, client.cx - 2 * kMargin));
    const int inner = width - 2 * kPadding - kAccent;
    int height = 2 * kPadding;
    if (!title_.empty())
        height += DuiLib::LineHeight(kTitleFont);
    const int rows = TextRows(GetText(), inner);
    if (rows > 0)
        height += (title_.empty() ? 0 : kGap) + rows * DuiLib::LineHeight(kTextFont);
    const long right = client.cx - kMargin;
    const long bottom = client.cy - kMargin;
    return RECT{right - width, bottom - height, right, bottom};
}

void CBalloonToastUI::DoPostPaint(DuiLib::HDC hDC, const RECT& rcPaint) {
    DuiLib::CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (canvas == nullptr)
        return;
    // The box is placed by the whole canvas's size, not by this control's own rectangle.
    const RECT box = PlaceIn(SIZE{canvas->Width(), canvas->Height()});
    if (box.right - box.left <= 2 * kPadding + kAccent || box.top < 0)
        return;  // the window is too small for a toast
    canvas->PushClip(rcPaint);
    canvas->FillRect(box, kBack);
    canvas->FillRect(RECT{box.left, box.top, box.left + kAccent, box.bottom}, AccentOf(icon_));
    RECT line{box.left + kAccent + kPadding, box.top + kPadding, box.right - kPadding, box.bottom - kPadding};
    if (!title_.empty()) {
        const int height = DuiLib::LineHeight(kTitleFont);
        canvas->DrawText(title_, RECT{line.left, line.top, line.right, line.top + height}, kTitleColor,
                         kTitleFont, DuiLib::DT_LEFT | DuiLib::DT_SINGLELINE | DuiLib::DT_END_ELLIPSIS);
        line.top += height + kGap;
    }
    if (!GetText().empty())
        canvas->DrawText(GetText(), line, kTextColor, kTextFont, DuiLib::DT_LEFT | DuiLib::DT_WORDBREAK);
    canvas->PopClip();
}
