// A rich edit: text runs with character formats (face, size, colour, bold, italic, underline, link),
// a paragraph start indent, selection, link detection and hit-testing. Positions count UTF-16 units.
// Its text-services object takes the edit messages below through TxSendMessage.
#pragma once

#include <vector>

#include "platform/toolkit/ControlUI.h"

namespace DuiLib {

using COLORREF = DWORD;  // 0x00BBGGRR
inline constexpr COLORREF RGB(int r, int g, int b) {
    return (COLORREF)((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(COLORREF c) {
    return (int)(c & 0xFF);
}
inline constexpr int GetGValue(COLORREF c) {
    return (int)((c >> 8) & 0xFF);
}
inline constexpr int GetBValue(COLORREF c) {
    return (int)((c >> 16) & 0xFF);
}

struct CHARRANGE {
    LONG cpMin = 0;
    LONG cpMax = 0;
};

struct CHARFORMATW {
    UINT cbSize = sizeof(CHARFORMATW);
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;  // twips
    LONG yOffset = 0;
    COLORREF crTextColor = 0;
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    wchar_t szFaceName[32] = {0};
};

struct PARAFORMAT2 {
    UINT cbSize = sizeof(PARAFORMAT2);
    DWORD dwMask = 0;
    WORD wNumbering = 0;
    WORD wEffects = 0;
    LONG dxStartIndent = 0;  // twips
    LONG dxRightIndent = 0;
    LONG dxOffset = 0;
    WORD wAlignment = 0;
    short cTabCount = 0;
    LONG rgxTabs[32] = {0};
    LONG dySpaceBefore = 0;
    LONG dySpaceAfter = 0;
    LONG dyLineSpacing = 0;
    short sStyle = 0;
    BYTE bLineSpacingRule = 0;
    BYTE bOutlineLevel = 0;
    WORD wShadingWeight = 0;
    WORD wShadingStyle = 0;
    WORD wNumberingStart = 0;
    WORD wNumberingStyle = 0;
    WORD wNumberingTab = 0;
    WORD wBorderSpace = 0;
    WORD wBorderWidth = 0;
    WORD wBorders = 0;
};

// Edit messages the text-services object takes.
enum : UINT {
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    EM_REPLACESEL = 0x00C2,     // wParam can-undo, lParam const wchar_t* (zero-terminated)
    EM_CHARFROMPOS = 0x00D7,    // lParam POINT* (window coordinates); result the position
    EM_EXGETSEL = 0x0434,       // lParam CHARRANGE*
    EM_EXSETSEL = 0x0437,       // lParam CHARRANGE*; cpMax -1: to the end
    EM_GETCHARFORMAT = 0x043A,  // wParam SCF_SELECTION (else the default format), lParam CHARFORMATW*
    EM_GETPARAFORMAT = 0x043D,
    EM_SETCHARFORMAT = 0x0444,  // wParam SCF_SELECTION / SCF_ALL / SCF_DEFAULT, lParam CHARFORMATW*
    EM_SETEVENTMASK = 0x0445,
    EM_SETPARAFORMAT = 0x0447,  // lParam PARAFORMAT2*
    EM_AUTOURLDETECT = 0x045B,
};
enum : DWORD {
    CFM_BOLD = 0x00000001,
    CFM_ITALIC = 0x00000002,
    CFM_UNDERLINE = 0x00000004,
    CFM_STRIKEOUT = 0x00000008,
    CFM_LINK = 0x00000020,
    CFM_FACE = 0x20000000,
    CFM_COLOR = 0x40000000,
    CFM_SIZE = 0x80000000,
    CFE_BOLD = 0x00000001,
    CFE_ITALIC = 0x00000002,
    CFE_UNDERLINE = 0x00000004,
    CFE_STRIKEOUT = 0x00000008,
    CFE_LINK = 0x00000020,
    CFE_AUTOCOLOR = 0x40000000,
};
enum : WPARAM { SCF_DEFAULT = 0x0000, SCF_SELECTION = 0x0001, SCF_ALL = 0x0004 };
enum : DWORD { ENM_NONE = 0, ENM_CHANGE = 0x00000001, ENM_LINK = 0x04000000 };
enum : DWORD { PFM_STARTINDENT = 0x00000001 };

class CRichEditUI;

// The text-services object of a rich edit (owned by the control; AddRef/Release only count users).
class ITextServices {
public:
    virtual ~ITextServices() = default;
    virtual HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

class CRichEditUI : public CControlUI {
public:
    CRichEditUI();
    ~CRichEditUI() override;
    std::wstring GetClass() const override;  // "RichEdit"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;

    std::wstring GetText() const override;
    void SetText(const std::wstring& text) override;  // plain text in the default format

    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly = true) { m_bReadOnly = bReadOnly; }
    // Text marked as a link is drawn in the edit's own link colour, whatever colour its format holds,
    // so that links read alike on the edit's background.
    DWORD GetLinkColor() const { return m_dwLinkColor; }
    void SetLinkColor(DWORD argb);
    bool IsWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool bWordWrap = true);
    DWORD GetEventMask() const { return m_dwEventMask; }
    DWORD SetEventMask(DWORD dwEventMask);  // returns the old mask
    bool GetAutoURLDetect() const { return m_bAutoURLDetect; }
    bool SetAutoURLDetect(bool bAutoDetect = true);
    long GetTextLength() const;  // UTF-16 units

    void GetSel(CHARRANGE& cr) const;
    void GetSel(long& nStartChar, long& nEndChar) const;
    int SetSel(CHARRANGE& cr);
    int SetSel(long nStartChar, long nEndChar);  // -1 end: to the end of the text
    void ReplaceSel(const std::wstring& text, bool bCanUndo = false);
    // The character format of the selection (its first character) or, with bSelection false, the
    // default format.
    CHARFORMATW GetCharFormat(bool bSelection = true) const;
    bool SetCharFormat(const CHARFORMATW& cf, WPARAM scope = SCF_SELECTION);
    CHARFORMATW GetCharFormatAt(long pos) const;  // of the character at a UTF-16 position
    bool SetParaFormat(const PARAFORMAT2& pf);
    LONG GetStartIndent() const { return m_dxStartIndent; }

    // The position of the character nearest to a point in window client coordinates (as a click's
    // lParam carries it): lines by height, characters by the half of their width.
    long CharFromPos(POINT pt) const;
    POINT PosFromChar(long pos) const;

    ITextServices* GetTextServices();  // AddRef'ed; call Release when done

    void HomeUp();
    void EndDown();
    void SetScrollPos(int y);
    int GetScrollPos() const { return m_nScrollY; }

    void SetTextColor(DWORD argb);  // the default format's colour
    void SetFont(const FontSpec& font);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

    LRESULT SendEditMessage(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    struct Format {
        std::wstring face;
        LONG twips = 0;
        COLORREF color = 0;
        DWORD effects = 0;
    };
    struct Glyph {
        RECT rc;
        size_t index;  // code-point index
    };
    void Relayout() const;
    size_t ToIndex(long utf16Pos) const;
    long ToUtf16(size_t index) const;
    static FontSpec FontFor(const Format& f);
    static bool CanBreakBetween(wchar_t before, wchar_t after);
    static CHARFORMATW CharFormatOf(const Format& f);
    void ApplyFormat(const CHARFORMATW& cf, size_t from, size_t to);
    void DetectUrls();

    class TextServices;
    TextServices* m_pServices;
    std::wstring m_text;            // code points
    std::vector<Format> m_formats;  // one per code point
    Format m_default;
    size_t m_nSelStart = 0;
    size_t m_nSelEnd = 0;
    bool m_bReadOnly = false;
    bool m_bWordWrap = true;
    DWORD m_dwLinkColor = 0xFF1A64C8;
    bool m_bAutoURLDetect = false;
    DWORD m_dwEventMask = 0;
    LONG m_dxStartIndent = 0;
    RECT m_rcInset{4, 2, 4, 2};
    int m_nScrollY = 0;
    bool m_bPressed = false;
    mutable bool m_bLayoutValid = false;
    mutable std::vector<Glyph> m_glyphs;
    mutable std::vector<RECT> m_lines;  // line boxes with the first glyph index in left
    mutable std::vector<size_t> m_lineStarts;
};

}  // namespace DuiLib
