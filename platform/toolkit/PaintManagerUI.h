// The paint manager of one window: the control tree, input routing, notifications, layout and
// painting into the window's canvas.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/ControlUI.h"
#include "platform/toolkit/Gdi.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace DuiLib {

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();  // deletes the root control and every control waiting for deletion
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Binds the manager to its window (null: a manager without a window, e.g. in tests).
    void Init(HWND hWnd);
    HWND GetPaintWindow() const;

    // The program's instance and folders. The instance path is the program's folder with a trailing
    // separator. The resource path is the skin folder that skin files and images are read from.
    static void SetInstance(HINSTANCE hInst);
    static HINSTANCE GetInstance();
    static std::wstring GetInstancePath();
    static void SetInstancePath(const std::wstring& path);  // tests and tools
    static std::wstring GetResourcePath();
    static void SetResourcePath(const std::wstring& path);
    // A skin path as a file-system path: "\" and "/" both separate; a leading separator, like a bare
    // relative name, means the resource path; an existing absolute path stands as it is.
    static std::string ResolvePath(const std::wstring& skinPath);
    // A picture name as a file-system path. Picture names may come from outside (a server names
    // some), so they stay inside the resource path: a leading separator, like a bare name, means the
    // resource path, and a name with a ".." part, a drive or a control character gives "" (no file).
    static std::string ResolveImagePath(const std::wstring& imageName);
    // The same, in the given folder (with a trailing separator).
    static std::string ResolveImagePathIn(const std::wstring& folder, const std::wstring& imageName);

    // This window's own skin folder: Init takes the resource path in force, a window with a skin folder
    // of its own sets it. Its pictures are read from there (at paint time), whatever folder other
    // windows set later.
    void SetSkinFolder(const std::wstring& path);
    std::wstring GetSkinFolder() const;
    std::string ResolvePicture(const std::wstring& imageName) const;

    // The window's design.
    SIZE GetInitSize() const;
    void SetInitSize(int cx, int cy);
    SIZE GetClientSize() const;
    RECT& GetCaptionRect();
    void SetCaptionRect(RECT& rcCaption);
    const FontSpec& GetDefaultFont() const;
    void SetDefaultFont(const FontSpec& font);
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD color) { m_dwDefaultFontColor = color; }
    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD color) { m_dwDefaultDisabledColor = color; }
    // Attribute lists applied to every control of an element class before its own attributes.
    void AddDefaultAttributeList(const std::wstring& controlClass, const std::wstring& list);
    std::wstring GetDefaultAttributeList(const std::wstring& controlClass) const;
    // Corners a picture is drawn with (nine-slice: the corners keep their size, the edges stretch one
    // way, the middle both) when its image text gives none: the skin declares them once per picture
    // file, also for pictures whose names the program sets.
    void SetImageCorner(const std::wstring& imageName, const RECT& corner);
    const RECT* FindImageCorner(const std::wstring& imageName) const;

    // The tree.
    bool AttachDialog(CControlUI* pControl);  // becomes the root; false when null
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    CControlUI* GetRoot() const;
    // Forgets every reference to the control and to its children (focus, hot and pressed controls,
    // timers, post-paint list, option groups). Call before deleting controls yourself.
    void ReapObjects(CControlUI* pControl);
    // Forgets the one control (not its children); controls call it when they are destroyed.
    void ForgetControl(CControlUI* pControl);
    // Deletes the control after the message being handled (removed children go here).
    void AddDelayedCleanup(CControlUI* pControl);

    // Lookup by exact name (case-sensitive, whole names) over the whole tree; null when absent.
    CControlUI* FindControl(const std::wstring& name) const;
    CControlUI* FindControl(POINT pt) const;  // the topmost visible, enabled, mouse-enabled control
    CControlUI* FindSubControlByName(CControlUI* pParent, const std::wstring& name) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, const std::wstring& className,
                                      int iIndex = 0) const;

    // Notifications: delivered synchronously to every notifier in the order they were added.
    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    void SendNotify(TNotifyUI& msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, const std::wstring& type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    // Pre-message filters see each window message first; message filters see it after the filters.
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);

    // Focus, hot and pressed controls.
    CControlUI* GetFocus() const;
    void SetFocus(CControlUI* pControl);  // sends the controls UIEVENT_KILLFOCUS / UIEVENT_SETFOCUS
    CControlUI* GetHot() const { return m_pEventHover; }
    CControlUI* GetPushed() const { return m_pEventClick; }
    POINT GetMousePos() const { return m_ptLastMousePos; }
    // The tooltip shown now (the hovered control's, after the mouse has rested on it for the hover
    // delay), empty when none; and where it is drawn on the window's canvas.
    std::wstring GetShownToolTip() const { return m_bTipShown ? m_sTip : std::wstring(); }
    RECT GetToolTipRect() const { return m_rcTip; }
    static constexpr UINT kToolTipDelayMs = 400;
    static constexpr UINT_PTR kToolTipTimerId = 0x4FFF;  // below the controls' timer ids
    // A control that sees mouse input first while it is set (an open drop box).
    void SetMouseCapture(CControlUI* pControl) { m_pMouseCapture = pControl; }
    CControlUI* GetMouseCapture() const { return m_pMouseCapture; }

    // Option groups.
    bool AddOptionGroup(const std::wstring& group, CControlUI* pControl);
    std::vector<CControlUI*>* GetOptionGroup(const std::wstring& group);
    void RemoveOptionGroup(const std::wstring& group, CControlUI* pControl);

    // Control timers (window timers of the paint window; UIEVENT_TIMER reaches the control).
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);

    // Layout and painting.
    void NeedUpdate();  // lays the tree out again at the next paint
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void Invalidate();  // repaints the whole window
    void Invalidate(const RECT& rcItem);
    // Repaints only rc (client coordinates) at the next paint: for a part whose change touches nothing
    // around it, such as a picture in a fixed place. A child window repaints its parent whole.
    void InvalidateArea(const RECT& rc);
    bool UpdateLayout();  // lays out what needs it now; true when it did
    // Paints the tree into the canvas now (layout first) and presents it. WM_PAINT does the same.
    void PaintNow();
    // Paints the tree into the canvas without presenting it (window composition uses it).
    void Render();
    CCanvas& GetCanvas();
    // The picture as last presented: this window's canvas with its child windows composited over it.
    CCanvas& GetComposedCanvas();
    // Controls painted after the tree (DoPostPaint).
    bool AddPostPaint(CControlUI* pControl);
    bool RemovePostPaint(CControlUI* pControl);
    int GetPostPaintCount() const;
    CControlUI* GetPostPaint(int iIndex) const;

    // Window messages. MessageHandler turns mouse, keyboard, size, timer and paint messages into
    // control events and notifications; true when the message was handled (lRes holds the result).
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // The paint manager of a window (null when the window has none).
    static CPaintManagerUI* FromWindow(HWND hWnd);

private:
    std::wstring m_skinFolder;  // empty: the resource path in force
    struct TimerInfo {
        CControlUI* control;
        UINT localId;
        UINT_PTR winId;
    };
    void DispatchMouse(int type, POINT pt, WPARAM wParam);
    void SendEventTo(CControlUI* control, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0,
                     wchar_t key = 0);
    void FlushDelayedCleanup();
    // Paints the part (empty: the whole window), or the whole window when the layout changed; returns
    // what was painted.
    RECT RenderPart(const RECT& part);
    void ComposeAndPresent(const RECT& painted);
    void Forget(CControlUI* control, bool destroying);
    bool AcceptsInput(CControlUI* control) const;
    bool ForwardToChildWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    bool m_bRepaintAll = true;  // a layout or a new canvas since the last paint
    HWND m_hWndPaint = nullptr;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    CControlUI* m_pMouseCapture = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    CControlUI* m_pTipHover = nullptr;  // the control whose tooltip the hover timer is for
    bool m_bTipShown = false;
    std::wstring m_sTip;
    RECT m_rcTip{};
    void TrackToolTip();
    void HideToolTip();
    void PlaceToolTip();
    void DrawToolTip();
    SIZE m_szInitWindowSize{0, 0};
    RECT m_rcCaption{};
    FontSpec m_defaultFont;
    DWORD m_dwDefaultFontColor = 0xFF000000;
    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    bool m_bUpdateNeeded = true;
    bool m_bFirstLayout = true;
    int m_nDepth = 0;  // nesting of message handling
    bool m_bMouseDownInside = false;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preMessageFilters;
    std::vector<IMessageFilterUI*> m_messageFilters;
    std::vector<CControlUI*> m_postPaint;
    std::vector<CControlUI*> m_delayedCleanup;
    std::vector<TimerInfo> m_timers;
    UINT_PTR m_nextTimerId = 0x5000;
    std::map<std::wstring, std::vector<CControlUI*>> m_optionGroups;
    std::map<std::wstring, std::wstring> m_defaultAttributes;
    std::map<std::wstring, RECT> m_imageCorners;  // by picture name
    bool m_bControlDown = false;                  // a Ctrl key is held (for the key events' MK_CONTROL)
    CCanvas m_canvas;
    bool m_bFlushing = false;
    HWND m_hwndMouseChild = nullptr;  // the child window a press started in
    std::unique_ptr<CDeviceContext> m_dc;
};

}  // namespace DuiLib
