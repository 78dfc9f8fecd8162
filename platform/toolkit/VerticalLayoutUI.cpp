#include "platform/toolkit/VerticalLayoutUI.h"

#include <algorithm>

namespace DuiLib {

namespace {
int Fit(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}
}  // namespace

std::wstring CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayout";
}

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"VerticalLayout")
        return this;
    return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = m_rcItem;
    // Measure with the scroll bar hidden first; show it when the content needs more room.
    for (int pass = 0; pass < 2; ++pass) {
        RECT area = GetClientArea();
        int avail = (int)(area.bottom - area.top);
        int width = (int)(area.right - area.left);
        int adjustables = 0, fixed = 0, count = 0;
        for (CControlUI* c : m_items) {
            if (!c->IsVisible() || c->IsFloat())
                continue;
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(SIZE{width, avail});
            if (sz.cy == 0) {
                ++adjustables;
            } else {
                fixed += Fit((int)sz.cy, c->GetMinHeight(), c->GetMaxHeight());
            }
            fixed += (int)(pad.top + pad.bottom);
            ++count;
        }
        if (count > 1)
            fixed += (count - 1) * m_iChildPadding;
        int needed = adjustables > 0 ? std::max(avail, fixed) : fixed;
        bool barWasVisible = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
        ProcessScrollBar(m_rcItem, 0, needed + (barWasVisible ? 0 : 0));
        bool barVisible = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
        if (pass == 0 && barVisible != barWasVisible)
            continue;  // the client area changed
        area = GetClientArea();
        int expand = adjustables > 0 ? std::max(0, (avail - fixed) / adjustables) : 0;
        int y = (int)area.top - (m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0);
        for (size_t i = 0; i < m_items.size(); ++i) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible())
                continue;
            if (c->IsFloat()) {
                SetFloatPos((int)i);
                continue;
            }
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(SIZE{width, avail});
            int h = sz.cy == 0 ? expand : (int)sz.cy;
            h = Fit(h, c->GetMinHeight(), c->GetMaxHeight());
            int w = sz.cx == 0 ? width - (int)(pad.left + pad.right) : (int)sz.cx;
            w = Fit(w, c->GetMinWidth(), std::min(c->GetMaxWidth(), std::max(0, width - (int)pad.left)));
            RECT r{area.left + pad.left, y + pad.top, area.left + pad.left + w, y + pad.top + h};
            c->SetPos(r, false);
            y += h + (int)(pad.top + pad.bottom) + m_iChildPadding;
        }
        break;
    }
}

}  // namespace DuiLib
