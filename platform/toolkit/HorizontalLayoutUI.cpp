#include "platform/toolkit/HorizontalLayoutUI.h"

#include <algorithm>

namespace DuiLib {

namespace {
int Fit(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}
}  // namespace

std::wstring CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayout";
}

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"HorizontalLayout")
        return this;
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    for (int pass = 0; pass < 2; ++pass) {
        RECT area = GetClientArea();
        int avail = (int)(area.right - area.left);
        int height = (int)(area.bottom - area.top);
        int adjustables = 0, fixed = 0, count = 0;
        for (CControlUI* c : m_items) {
            if (!c->IsVisible() || c->IsFloat())
                continue;
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(SIZE{avail, height});
            if (sz.cx == 0) {
                ++adjustables;
            } else {
                fixed += Fit((int)sz.cx, c->GetMinWidth(), c->GetMaxWidth());
            }
            fixed += (int)(pad.left + pad.right);
            ++count;
        }
        if (count > 1)
            fixed += (count - 1) * m_iChildPadding;
        int needed = adjustables > 0 ? std::max(avail, fixed) : fixed;
        bool barWasVisible = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible();
        ProcessScrollBar(m_rcItem, needed, 0);
        bool barVisible = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible();
        if (pass == 0 && barVisible != barWasVisible)
            continue;
        area = GetClientArea();
        int expand = adjustables > 0 ? std::max(0, (avail - fixed) / adjustables) : 0;
        int x = (int)area.left - (m_pHorizontalScrollBar ? m_pHorizontalScrollBar->GetScrollPos() : 0);
        for (size_t i = 0; i < m_items.size(); ++i) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible())
                continue;
            if (c->IsFloat()) {
                SetFloatPos((int)i);
                continue;
            }
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(SIZE{avail, height});
            int w = sz.cx == 0 ? expand : (int)sz.cx;
            w = Fit(w, c->GetMinWidth(), c->GetMaxWidth());
            int h = sz.cy == 0 ? height - (int)(pad.top + pad.bottom) : (int)sz.cy;
            h = Fit(h, c->GetMinHeight(), std::min(c->GetMaxHeight(), std::max(0, height - (int)pad.top)));
            RECT r{x + pad.left, area.top + pad.top, x + pad.left + w, area.top + pad.top + h};
            c->SetPos(r, false);
            x += w + (int)(pad.left + pad.right) + m_iChildPadding;
        }
        break;
    }
}

}  // namespace DuiLib
