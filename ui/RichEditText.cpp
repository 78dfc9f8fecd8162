/*
 * Wraps rich edit messages sent through a windowless text services object and builds on them to
 * insert styled text. Each helper sends one message through Send, which returns the message's
 * result from the out parameter. RichEditAppendText chains them: it inserts at the selection,
 * selects the new text, formats it, indents it, then collapses the caret after it.
 */
#include "ui/RichEditText.h"

#include <algorithm>

#include "platform/win/CodePage.h"

namespace {

LRESULT Send(DuiLib::ITextServices* services, UINT message, WPARAM wParam, LPARAM lParam) {
    // The result stays zero when the call does not fill it.
    LRESULT result = 0;
    services->TxSendMessage(message, wParam, lParam, &result);
    return result;
}

}  // namespace

LRESULT RichEditGetSelection(DuiLib::ITextServices* services, DuiLib::CHARRANGE& range) {
    return Send(services, DuiLib::EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

LRESULT RichEditSetSelection(DuiLib::ITextServices* services, DuiLib::CHARRANGE range) {
    return Send(services, DuiLib::EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

LRESULT RichEditReplaceSelection(DuiLib::ITextServices* services, const std::wstring& text, bool canUndo) {
    return Send(services, DuiLib::EM_REPLACESEL, canUndo ? 1 : 0, reinterpret_cast<LPARAM>(text.c_str()));
}

LRESULT RichEditGetCharFormat(DuiLib::ITextServices* services, DuiLib::CHARFORMATW& format) {
    format.cbSize = sizeof(DuiLib::CHARFORMATW);
    return Send(services, DuiLib::EM_GETCHARFORMAT, DuiLib::SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

LRESULT RichEditApplyCharFormat(DuiLib::ITextServices* services, const DuiLib::CHARFORMATW& format) {
    return Send(services, DuiLib::EM_SETCHARFORMAT, DuiLib::SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

LRESULT RichEditSetCharFormat(DuiLib::ITextServices* services, const RichTextStyle& style) {
    using namespace DuiLib;
    CHARFORMATW format;
    // Starts from the selection's current format, so fields the style leaves out keep their
    // values.
    RichEditGetCharFormat(services, format);
    if (!style.face.empty()) {
        format.dwMask |= CFM_FACE;
        // Leaves room for the terminator: a face longer than the array is cut, and the zero fill
        // ends it.
        const std::size_t length = std::min(style.face.size(), std::size(format.szFaceName) - 1);
        std::fill(std::begin(format.szFaceName), std::end(format.szFaceName), L'\0');
        std::copy_n(style.face.begin(), length, format.szFaceName);
    }
    if (style.points > 0) {
        format.dwMask |= CFM_SIZE;
        // Points become twips at 20 per point, so 12 points gives 240.
        format.yHeight = style.points * 20;  // twips
    }
    format.dwMask |= CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK;
    format.crTextColor = style.color;
    // The effects are cleared first so each one is set exactly as the style says. Dropping
    // CFE_AUTOCOLOR lets crTextColor take effect.
    format.dwEffects &= ~static_cast<DWORD>(CFE_AUTOCOLOR | CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_LINK);
    if (style.bold)
        format.dwEffects |= CFE_BOLD;
    if (style.italic)
        format.dwEffects |= CFE_ITALIC;
    if (style.underline)
        format.dwEffects |= CFE_UNDERLINE;
    if (style.link)
        format.dwEffects |= CFE_LINK;
    return RichEditApplyCharFormat(services, format);
}

LRESULT RichEditSetStartIndent(DuiLib::ITextServices* services, long indent) {
    DuiLib::PARAFORMAT2 paragraph;
    paragraph.dwMask = DuiLib::PFM_STARTINDENT;
    paragraph.dxStartIndent = indent;
    return Send(services, DuiLib::EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
}

LRESULT RichEditAppendText(DuiLib::ITextServices* services, const std::wstring& text,
                           const RichTextStyle& style, long startIndent, bool canUndo) {
    DuiLib::CHARRANGE selection;
    RichEditGetSelection(services, selection);
    const long start = selection.cpMin;
    // The end is counted in UTF-16 units, the rich edit's character positions. With the selection
    // starting at 10 and a three-unit text, 10..13 is formatted and the caret ends at 13.
    const long end = start + static_cast<long>(Utf16Length(text));
    RichEditReplaceSelection(services, text, canUndo);
    RichEditSetSelection(services, DuiLib::CHARRANGE{start, end});
    const LRESULT result = RichEditSetCharFormat(services, style);
    RichEditSetStartIndent(services, startIndent);
    RichEditSetSelection(services, DuiLib::CHARRANGE{end, end});
    return result;
}
