// The advertisement browser's host answers: no help menu, no borders, no scroll bars, the page at
// 100 % zoom, and the browser's own UI. Navigation, context menu and downloads stay the defaults.
#pragma once

#include "platform/toolkit/DuiLib.h"

class CCustomWebEventHandler : public DuiLib::CWebBrowserEventHandler {
    using HRESULT = DuiLib::HRESULT;

public:
    HRESULT FillHostInfo(DuiLib::DOCHOSTUIINFO* info) override;
    HRESULT ShowUI(DWORD id, void* activeObject, void* commandTarget, void* frame, void* doc) override;
    HRESULT HideUI() override;
    HRESULT UpdateUI() override;
    HRESULT EnableModeless(BOOL enable) override;
    HRESULT OnDocWindowActivate(BOOL activate) override;
    HRESULT OnFrameWindowActivate(BOOL activate) override;
    HRESULT ResizeBorder(const RECT* border, void* uiWindow, BOOL frameWindow) override;
    HRESULT TranslateAccelerator(const MSG* msg, const void* guidCmdGroup, DWORD cmdId) override;
    HRESULT GetOptionKeyPath(wchar_t** key, DWORD reserved) override;
    HRESULT GetDropTarget(void* dropTarget, void** out) override;
    HRESULT GetExternal(void** dispatch) override;
    HRESULT TranslateUrl(DWORD translate, const wchar_t* urlIn, wchar_t** urlOut) override;
    HRESULT FilterDataObject(void* in, void** out) override;
};
