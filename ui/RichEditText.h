// Formatted writing into a rich edit through its text-services object: each call sends one or two edit
// messages and returns what the control answered. Positions count UTF-16 units.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

struct RichTextStyle {
    std::wstring face;  // empty: the face stays
    int points = 0;     // 0: the size stays
    DuiLib::COLORREF color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool link = false;
};

LRESULT RichEditGetSelection(DuiLib::ITextServices* services, DuiLib::CHARRANGE& range);
LRESULT RichEditSetSelection(DuiLib::ITextServices* services, DuiLib::CHARRANGE range);
LRESULT RichEditReplaceSelection(DuiLib::ITextServices* services, const std::wstring& text, bool canUndo);
LRESULT RichEditGetCharFormat(DuiLib::ITextServices* services, DuiLib::CHARFORMATW& format);
LRESULT RichEditApplyCharFormat(DuiLib::ITextServices* services, const DuiLib::CHARFORMATW& format);
// The style on the selection: colour and the four effects always, face and size when given.
LRESULT RichEditSetCharFormat(DuiLib::ITextServices* services, const RichTextStyle& style);
LRESULT RichEditSetStartIndent(DuiLib::ITextServices* services, long indent);
// Writes text at the caret in the style, sets the paragraph's start indent and leaves the caret after
// the text.
LRESULT RichEditAppendText(DuiLib::ITextServices* services, const std::wstring& text,
                           const RichTextStyle& style, long startIndent, bool canUndo);
