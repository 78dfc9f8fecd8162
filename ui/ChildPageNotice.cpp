// The notice window's side of CChildPage ("ShowNotice.xml"): the list of notices, one notice's text
// with its links, and the buttons that step through them.
#include <array>
#include <string>
#include <vector>

#include "api/NoticeService.h"
#include "platform/win/CodePage.h"
#include "ui/ChildPage.h"
#include "ui/RichEditText.h"

namespace {

constexpr const wchar_t* kNoNotices = L"没有通知消息";
constexpr const wchar_t* kRowLayout = L"List_Label.xml";
constexpr const wchar_t* kIconUnread = L"\\ShowNotice\\icon_notread.png";
constexpr const wchar_t* kIconRead = L"\\ShowNotice\\icon_read.png";
// Each notice row gets a fixed size, and the list needs a scroll bar only when it holds more than
// kRowsWithoutScrollBar rows.
constexpr int kRowWidth = 340;
constexpr int kRowHeight = 48;
constexpr int kRowsWithoutScrollBar = 3;
// Tab indexes within switch_ShowNotice: 0 is the notice list and 1 is a single notice.
constexpr int kListItem = 0;
constexpr int kDetailItem = 1;

// Where a link may begin; at one position the earlier entry wins.
constexpr std::array<const wchar_t*, 7> kLinkPrefixes = {L"http:", L"www.",  L"https:", L"file:",
                                                         L"ftp:",  L"nntp:", L"telnet:"};

RichTextStyle PlainStyle() {
    RichTextStyle style;
    style.face = L"微软雅黑";
    style.points = 10;
    style.color = DuiLib::RGB(75, 75, 75);
    return style;
}

// The link style is the plain style with its colour changed, underlined and carrying the link
// effect.
RichTextStyle LinkStyle() {
    RichTextStyle style = PlainStyle();
    style.color = DuiLib::RGB(255, 255, 0);
    style.underline = true;
    style.link = true;
    return style;
}

// The earliest link prefix in text, or npos.
std::size_t FindLink(const std::wstring& text) {
    std::size_t best = std::wstring::npos;
    for (const wchar_t* prefix : kLinkPrefixes)
        best = std::min(best, text.find(prefix));
    return best;
}

}  // namespace

// With no notices, ShowNotice runs while the index is still valid, so the detail tab shows the
// no-notices text. A row that cannot be built, or that the list refuses (and which is then freed),
// is skipped.
void CChildPage::FillNoticeList() {
    if (m_noticeIndex < 0)
        return;
    auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switch_ShowNotice"));
    if (tabs != nullptr)
        tabs->SelectItem(kListItem);
    auto* list = dynamic_cast<DuiLib::CListUI*>(Find(L"List_Content"));
    if (list == nullptr)
        return;
    list->RemoveAll();
    const std::vector<NoticeInfo> notices = GetNoticeService().GetPopupNotices();
    if (notices.empty()) {
        ShowNotice();
        m_noticeIndex = -1;
        return;
    }
    for (const NoticeInfo& notice : notices) {
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* row = builder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
        if (row == nullptr)
            continue;
        if (!list->Add(row)) {
            delete row;
            continue;
        }
        row->SetFixedWidth(kRowWidth);
        row->SetFixedHeight(kRowHeight);
        if (DuiLib::CControlUI* title = m_PaintManager.FindSubControlByName(row, L"LabelItem_Content"))
            title->SetText(AnsiToWide(notice.noticeTitle));
        if (DuiLib::CControlUI* icon = m_PaintManager.FindSubControlByName(row, L"Label_Icon"))
            icon->SetBkImage(notice.readState == NOTICE_UNREAD ? kIconUnread : kIconRead);
    }
    list->EnableScrollBar(notices.size() > kRowsWithoutScrollBar, false);
    // An index past the end falls back to 0 before selection; index 5 with 3 notices selects the
    // first row.
    if (static_cast<std::size_t>(m_noticeIndex) >= notices.size())
        m_noticeIndex = 0;
    list->SelectItem(m_noticeIndex);
}

// The edit and the link ranges are cleared before appending, so every range counts positions from
// the start of the new text. The notice is marked read by index only after it is shown.
void CChildPage::ShowNotice() {
    if (m_noticeIndex < 0)
        return;
    if (auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switch_ShowNotice")))
        tabs->SelectItem(kDetailItem);
    auto* edit = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"RichEdit_Content"));
    DuiLib::CControlUI* title = Find(L"Label_Title");
    if (edit == nullptr || title == nullptr)
        return;
    const std::vector<NoticeInfo> notices = GetNoticeService().GetPopupNotices();
    if (notices.empty()) {
        m_noticeIndex = -1;
        title->SetVisible(false);
        m_linkRanges.clear();
        edit->SetText(kNoNotices);
        return;
    }
    if (static_cast<std::size_t>(m_noticeIndex) >= notices.size())
        m_noticeIndex = 0;
    const NoticeInfo& notice = notices[static_cast<std::size_t>(m_noticeIndex)];
    edit->SetText(std::wstring());
    m_linkRanges.clear();
    edit->SetEventMask(DuiLib::ENM_LINK);
    edit->SetAutoURLDetect(true);
    AppendNoticeText(AnsiToWide(notice.noticeContent));
    edit->HomeUp();
    edit->SetFocus();
    title->SetVisible(true);
    title->SetText(AnsiToWide(notice.noticeTitle));
    if (DuiLib::CControlUI* root = m_PaintManager.GetRoot())
        root->Invalidate();
    GetNoticeService().MarkNoticeRead(static_cast<unsigned>(m_noticeIndex));
}

// Each link runs from its prefix to the next space or to the end. The space stays in rest and is
// appended as plain text in the next round. With "go http:a b", "go " is plain, the link range is
// 3 to 9, consumed becomes 9 and " b" is plain.
void CChildPage::AppendNoticeText(const std::wstring& text) {
    auto* edit = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"RichEdit_Content"));
    if (edit == nullptr)
        return;
    DuiLib::ITextServices* services = edit->GetTextServices();
    if (services == nullptr)
        return;
    const RichTextStyle plain = PlainStyle();
    const RichTextStyle link = LinkStyle();
    std::wstring rest = text;
    std::int32_t consumed = 0;  // UTF-16 units of the text before rest
    for (;;) {
        const std::size_t at = FindLink(rest);
        if (at == std::wstring::npos) {
            RichEditAppendText(services, rest, plain, 0, false);
            break;
        }
        const std::wstring before = rest.substr(0, at);
        RichEditAppendText(services, before, plain, 0, false);
        const std::size_t space = rest.find(L' ', at);
        const std::wstring url =
            rest.substr(at, space == std::wstring::npos ? std::wstring::npos : space - at);
        RichEditAppendText(services, url, link, 0, false);
        LinkRange range;
        range.start = consumed + static_cast<std::int32_t>(Utf16Length(before));
        range.end = range.start + static_cast<std::int32_t>(Utf16Length(url));
        range.url = url;
        m_linkRanges.push_back(range);
        if (space == std::wstring::npos)
            break;
        consumed = range.end;
        rest = rest.substr(space);
    }
    // The text services pointer is released once on every path that got it, after the indent is
    // set.
    RichEditSetStartIndent(services, 0);
    services->Release();
}

// Only the row's icon changes; an index outside the list's rows does nothing.
void CChildPage::MarkNoticeItemRead() {
    auto* list = dynamic_cast<DuiLib::CListUI*>(Find(L"List_Content"));
    if (list == nullptr || m_noticeIndex < 0 || m_noticeIndex >= list->GetCount())
        return;
    if (DuiLib::CControlUI* icon =
            m_PaintManager.FindSubControlByName(list->GetItemAt(m_noticeIndex), L"Label_Icon"))
        icon->SetBkImage(kIconRead);
    list->Invalidate();
}

void CChildPage::OpenLinksAt(LPARAM point) {
    auto* edit = dynamic_cast<DuiLib::CRichEditUI*>(Find(L"RichEdit_Content"));
    if (edit == nullptr)
        return;
    // The coordinates are read as signed shorts, so negative positions keep their sign.
    const POINT at{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
    const long index = edit->CharFromPos(at);
    // A copy: opening may show a box whose nested loop could change the ranges.
    const std::vector<LinkRange> ranges = m_linkRanges;
    for (const LinkRange& range : ranges) {
        // Both ends are inclusive, so a click at index end, just past the link's last character,
        // still opens it.
        if (range.start > index || index > range.end)
            continue;
        // Only web addresses are opened; other links ("file:" and the like) are shown as links but
        // never handed to the desktop.
        if (!CHyperLink::WebAddress(range.url))
            continue;
        m_link.SetURL(range.url);
        m_link.OnClicked();
    }
}

// A true return means Notify skips the base handler. In mode 0, Confirm steps through the notices
// and closes after the last one: with 3 notices and index 2, 3 >= 3 closes. In any other mode, the
// list tab closes the window, and the detail tab marks the row read and goes back to the list.
bool CChildPage::OnNoticeNotify(DuiLib::TNotifyUI& msg) {
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    if (msg.sType == L"click" && sender == L"RichEdit_Content") {
        if (m_linkRanges.empty())
            return true;
        OpenLinksAt(msg.lParam);
        return false;
    }
    if (msg.sType == L"click" && (sender == L"Button_Notice_Close" || sender == L"Button_Confirm")) {
        if (m_noticeIndex < 0) {
            ClosePopup();
            return true;  // the window is gone
        }
        if (m_mode == 0) {
            if (sender == L"Button_Notice_Close")
                return true;  // the notices are acknowledged with Confirm
            if (static_cast<std::size_t>(m_noticeIndex) + 1 >= GetNoticeService().GetPopupNotices().size()) {
                ClosePopup();
                return true;
            }
            ++m_noticeIndex;
            InitForLayout();
            return false;
        }
        auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(Find(L"switch_ShowNotice"));
        if (tabs == nullptr)
            return false;
        if (tabs->GetCurSel() == kListItem) {
            ClosePopup();
            return true;
        }
        MarkNoticeItemRead();
        tabs->SelectItem(kListItem);
        return false;
    }
    // itemclick only records the selected row; itemactivate also shows that notice and ends the
    // handling.
    if (msg.sType == L"itemclick" || msg.sType == L"itemactivate") {
        if (m_noticeIndex < 0)
            return true;
        if (auto* list = dynamic_cast<DuiLib::CListUI*>(Find(L"List_Content")))
            m_noticeIndex = list->GetCurSel();
        if (msg.sType == L"itemclick")
            return false;
        ShowNotice();
        return true;
    }
    return false;
}
