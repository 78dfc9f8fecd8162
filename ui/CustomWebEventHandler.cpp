/*
 * Answers the embedded browser's host-UI queries with fixed values. FillHostInfo supplies display
 * flags and a zoom style sheet, and ShowUI returns S_FALSE so the browser keeps its own UI. Every
 * other callback succeeds without acting, and each one given an out-pointer writes null through
 * it.
 */
#include "ui/CustomWebEventHandler.h"

#include <cstring>

namespace {

constexpr DuiLib::ULONG kHostInfoSize = 20;
constexpr const wchar_t kHostCss[] = L"BODY{Zoom:100%;}";

// Writes null through an out-parameter when the caller supplied one, so the caller sees no
// leftover pointer; a null out-pointer is skipped.
template <class T>
void Clear(T** out) {
    if (out)
        *out = nullptr;
}

}  // namespace

using DuiLib::S_FALSE;
using DuiLib::S_OK;

DuiLib::HRESULT CCustomWebEventHandler::FillHostInfo(DuiLib::DOCHOSTUIINFO* info) {
    // A null info is still reported as success, with nothing filled in.
    if (info == nullptr)
        return S_OK;
    info->cbSize = kHostInfoSize;
    info->dwDoubleClick = DuiLib::DOCHOSTUIDBLCLK_DEFAULT;
    // The flags are OR-ed in, so any flags already set in the structure are kept.
    info->dwFlags |= DuiLib::DOCHOSTUIFLAG_DISABLE_HELP_MENU | DuiLib::DOCHOSTUIFLAG_NO3DBORDER |
                     DuiLib::DOCHOSTUIFLAG_SCROLL_NO | DuiLib::DOCHOSTUIFLAG_NO3DOUTERBORDER;
    // The browser frees the style sheet with the task allocator.
    auto* css = static_cast<wchar_t*>(DuiLib::CoTaskMemAlloc(sizeof kHostCss));
    // If the allocation fails, pchHostCss is set to null and the call still returns S_OK, so only
    // the zoom style is lost.
    if (css != nullptr)
        std::memcpy(css, kHostCss, sizeof kHostCss);
    info->pchHostCss = css;
    return S_OK;
}

DuiLib::HRESULT CCustomWebEventHandler::ShowUI(DWORD, void*, void*, void*, void*) {
    return S_FALSE;
}
DuiLib::HRESULT CCustomWebEventHandler::HideUI() {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::UpdateUI() {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::EnableModeless(BOOL) {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::OnDocWindowActivate(BOOL) {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::OnFrameWindowActivate(BOOL) {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::ResizeBorder(const RECT*, void*, BOOL) {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::TranslateAccelerator(const MSG*, const void*, DWORD) {
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::GetOptionKeyPath(wchar_t** key, DWORD) {
    Clear(key);
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::GetDropTarget(void*, void** out) {
    Clear(out);
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::GetExternal(void** dispatch) {
    Clear(dispatch);
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::TranslateUrl(DWORD, const wchar_t*, wchar_t** urlOut) {
    Clear(urlOut);
    return S_OK;
}
DuiLib::HRESULT CCustomWebEventHandler::FilterDataObject(void*, void** out) {
    Clear(out);
    return S_OK;
}
