// Windows of the toolkit: modal runs, closing, deletion inside their own handlers, child windows.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ToolkitTestSupport.h"
#include "platform/win/MessageQueue.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const char* kSkin = R"(<Window size="300,200"><VerticalLayout name="root" bkcolor="#FF204060">
    <Button name="closebtn" text="关闭" height="40"/><Button name="killbtn" text="销毁" height="40"/>
    <Container name="spot" height="60" bkcolor="#FF00FF00"/></VerticalLayout></Window>)";
const char* kChildSkin =
    R"(<Window size="50,30"><VerticalLayout name="child_root"><Button name="child_btn" bkcolor="#FFFF0000"/>
    </VerticalLayout></Window>)";

// A window that closes or destroys itself from its notification handler and deletes itself at the end.
class SelfClosingWindow : public SkinWindow {
public:
    SelfClosingWindow() : SkinWindow(L"", L"win.xml") { deleteOnFinal = true; }
    ~SelfClosingWindow() override {
        ++destroyed;
        if (inHandler)
            deletedInsideHandler = true;
    }
    void Notify(TNotifyUI& msg) override {
        SkinWindow::Notify(msg);
        if (msg.sType != L"click")
            return;
        inHandler = true;
        if (msg.pSender->GetName() == L"closebtn")
            Close(7);
        if (msg.pSender->GetName() == L"killbtn")
            DestroyWindow(GetHWND());
        // The object must still be whole here.
        handlerSawName = msg.pSender->GetName();
        inHandler = false;
    }
    bool inHandler = false;
    std::wstring handlerSawName;
    static inline int destroyed = 0;
    static inline bool deletedInsideHandler = false;
};

}  // namespace

TEST(ToolkitWindow, ShowModalReturnsTheCloseCodeAfterTheWindowIsGone) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    SelfClosingWindow::destroyed = 0;
    auto* w = new SelfClosingWindow();
    HWND h = w->Create(nullptr, L"模态", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    w->CenterWindow();
    CHeadlessDriver d(*w);
    POINT pt = d.CentreOf(L"closebtn");
    // The click comes through the queue while the modal loop runs.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((int)pt.x, (int)pt.y));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM((int)pt.x, (int)pt.y));
    UINT code = w->ShowModal();
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SelfClosingWindow::destroyed, 1);
}

TEST(ToolkitWindow, WindowDestroyedInItsOwnHandlerIsDeletedAfterTheHandler) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    SelfClosingWindow::destroyed = 0;
    SelfClosingWindow::deletedInsideHandler = false;
    auto* w = new SelfClosingWindow();
    HWND h = w->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    CHeadlessDriver d(*w);
    POINT pt = d.CentreOf(L"killbtn");
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((int)pt.x, (int)pt.y));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM((int)pt.x, (int)pt.y));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SelfClosingWindow::destroyed, 1);
    EXPECT_FALSE(SelfClosingWindow::deletedInsideHandler);
}

namespace {

// A window whose own pre-message filter keeps Escape and Return from the base key response.
class KeepsKeysWindow : public SkinWindow {
public:
    KeepsKeysWindow() : SkinWindow(L"", L"win.xml") {}
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        if (uMsg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN))
            return 0;
        return SkinWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
    }
};

}  // namespace

TEST(ToolkitWindow, EscapeClosesUnlessTheWindowsFilterKeepsIt) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    SkinWindow plain(L"", L"win.xml");
    KeepsKeysWindow keeps;
    HWND hp = plain.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0);
    HWND hk = keeps.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_TRUE(hp && hk);
    CHeadlessDriver dp(plain), dk(keeps);
    dp.PressKey(VK_ESCAPE);
    dk.PressKey(VK_ESCAPE);
    dp.Pump();
    EXPECT_FALSE(IsWindow(hp));
    EXPECT_TRUE(IsWindow(hk));
    DestroyWindow(hk);
}

TEST(ToolkitWindow, ChildWindowIsCompositedOverItsParentAtItsPosition) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    skin.Write("child.xml", kChildSkin);
    SkinWindow parent(L"", L"win.xml");
    HWND hp = parent.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(hp, nullptr);
    SkinWindow child(L"", L"child.xml");
    HWND hc = child.Create(hp, L"UserBindMobile", 0x56000000, 0);
    ASSERT_NE(hc, nullptr);
    SetWindowPos(hc, nullptr, 100, 120, 50, 30, SWP_NOZORDER | SWP_SHOWWINDOW);
    CHeadlessDriver d(parent);
    d.PaintNow();
    struct Case {
        int x, y;
        ARGB expect;
    } cases[] = {{101, 121, 0xFFFF0000}, {149, 149, 0xFFFF0000}, {99, 130, 0xFF00FF00},
                 {151, 130, 0xFF00FF00}, {120, 151, 0xFF204060}, {120, 119, 0xFF00FF00}};
    for (const Case& c : cases) {
        EXPECT_EQ(d.GetPixel(c.x, c.y), c.expect) << c.x << "," << c.y;
    }
    // Hidden, the child no longer shows; the parent's own canvas never holds it.
    ShowWindow(hc, SW_HIDE);
    d.PaintNow();
    EXPECT_EQ(d.GetPixel(120, 130), 0xFF00FF00u);
    EXPECT_EQ(parent.GetPaintManager().GetCanvas().GetPixel(120, 130), 0xFF00FF00u);
    // Mouse input over the child, given to the parent as the display gives it, reaches the child's controls
    // in the child's own coordinates; next to it, the parent's.
    ShowWindow(hc, SW_SHOW);
    CHeadlessDriver dc(child);
    EXPECT_EQ(dc.Find(L"child_root")->GetWidth(), 50);
    child.recorder.entries.clear();
    parent.recorder.entries.clear();
    d.ClickAt(POINT{110, 125});
    EXPECT_EQ(child.recorder.Seen({L"click"}), std::vector<std::wstring>{L"click:child_btn"});
    EXPECT_TRUE(parent.recorder.Seen({L"click"}).empty());
    EXPECT_EQ(child.GetPaintManager().GetMousePos().x, 10);
    d.ClickAt(d.CentreOf(L"closebtn"));
    EXPECT_EQ(parent.recorder.Seen({L"click"}), std::vector<std::wstring>{L"click:closebtn"});
    EXPECT_EQ(child.recorder.Seen({L"click"}).size(), 1u);
    DestroyWindow(hc);
    DestroyWindow(hp);
}

TEST(ToolkitWindow, WindowTakesItsSizeFromTheSkinAndCentres) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    SkinWindow w(L"", L"win.xml");
    HWND h = w.Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    RECT rc{};
    GetClientRect(h, &rc);
    EXPECT_EQ(rc.right, 300);
    EXPECT_EQ(rc.bottom, 200);
    CWindowWnd::SetScreenSize(SIZE{1000, 800});
    w.CenterWindow();
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.left, 350);
    EXPECT_EQ(rc.top, 300);
    w.SetIcon(128);
    EXPECT_EQ(w.GetIcon(), 128u);
    EXPECT_EQ(GetClassNameW(h), L"ToolkitTestWindow");
    DestroyWindow(h);
}

// A window (a message box) owned by a child window inside another window centres over that child
// where it is on the screen, as over a top-level owner.
TEST(ToolkitWindow, PopupCentresOverItsOwnerOnTheScreenAlsoWhenTheOwnerIsAChild) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    SkinWindow main(L"", L"win.xml");
    HWND top = main.Create(nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, 200, 100, 600, 400);
    ASSERT_NE(top, nullptr);
    SkinWindow inner(L"", L"win.xml");
    HWND child = inner.Create(top, L"inner", WS_CHILD | WS_VISIBLE, 0, 0, 40, 600, 360);
    ASSERT_NE(child, nullptr);
    RECT topRect{}, childRect{};  // the child's rectangle is in its parent's coordinates
    GetWindowRect(top, &topRect);
    GetWindowRect(child, &childRect);
    ASSERT_GT(childRect.top, 0);
    for (HWND owner : {top, child}) {
        SCOPED_TRACE(owner == child ? "child owner" : "top-level owner");
        SkinWindow box(L"", L"win.xml");
        HWND h = box.Create(owner, L"box", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        ASSERT_NE(h, nullptr);
        box.CenterWindow();
        RECT rc{};
        GetWindowRect(h, &rc);
        const RECT over = owner == top ? topRect
                                       : RECT{topRect.left + childRect.left, topRect.top + childRect.top,
                                              topRect.left + childRect.right, topRect.top + childRect.bottom};
        EXPECT_EQ((rc.left + rc.right) / 2, (over.left + over.right) / 2);
        EXPECT_EQ((rc.top + rc.bottom) / 2, (over.top + over.bottom) / 2);
        DestroyWindow(h);
    }
    DestroyWindow(top);
}

TEST(ToolkitWindow, WindowWithoutItsSkinStaysEmptyButWorks) {
    TempSkin skin;
    SkinWindow w(L"", L"missing.xml");
    HWND h = w.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 80);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(w.recorder.entries.size(), 1u);
    EXPECT_EQ(w.recorder.entries[0].type, L"windowinit");
    EXPECT_NE(w.GetPaintManager().GetRoot(), nullptr);
    EXPECT_EQ(w.GetPaintManager().FindControl(L"closebtn"), nullptr);
    CHeadlessDriver d(w);
    d.ClickAt(POINT{10, 10});
    d.PaintNow();
    EXPECT_EQ(d.GetPixel(10, 10), 0xFFFFFFFFu);
    DestroyWindow(h);
}

namespace {

// A window that is its own filter and notifier, with state of its own they use: after its destructor
// ran, a message routed to those parts would reach a destroyed object (a pure virtual call, or a
// sanitizer report).
class FilteringWindow : public WindowImplBase, public INotifyUI, public IMessageFilterUI {
public:
    std::wstring GetWndClassName() const override { return L"FilteringWindow"; }
    std::wstring GetLayoutFile() const override { return L"win.xml"; }
    void Notify(TNotifyUI& msg) override { seen.push_back(msg.sType); }
    LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
        seen.push_back(L"message " + std::to_wstring(uMsg));
        bHandled = false;
        return 0;
    }
    std::vector<std::wstring> seen;
};

}  // namespace

TEST(ToolkitWindow, DeletingALiveWindowOfADerivedClassIsSafe) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    auto* window = new FilteringWindow();
    HWND h = window->Create(nullptr, L"派生", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    SkinWindow popup(L"", L"win.xml");
    HWND owned = popup.Create(h, L"弹出", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(owned, nullptr);
    ASSERT_FALSE(window->seen.empty());  // the filter is in use
    delete window;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(owned));  // the popup it owned went with it, through its own handlers
    EXPECT_EQ(popup.finalMessages, 1);
}

// Two windows with skin folders of their own: each paints its pictures from its own folder, however
// the folders were set since.
TEST(ToolkitWindow, EachWindowPaintsThePicturesOfItsOwnSkinFolder) {
    TempSkin root;
    const char* skinXml = R"(<Window size="20,20"><Container name="c" bkimage="p.png"/></Window>)";
    root.Write("red/win.xml", skinXml);
    root.Write("blue/win.xml", skinXml);
    CCanvas red(4, 4), blue(4, 4);
    red.Clear(0xFFFF0000);
    blue.Clear(0xFF0000FF);
    ASSERT_TRUE(SavePng(root.Path() + "/red/p.png", red.Bits(), 4, 4, red.Stride()));
    ASSERT_TRUE(SavePng(root.Path() + "/blue/p.png", blue.Bits(), 4, 4, blue.Stride()));
    const std::wstring instance = CPaintManagerUI::GetInstancePath();
    CPaintManagerUI::SetInstancePath(Utf8ToWide(root.Path() + "/"));
    SkinWindow first(L"red", L"win.xml");
    ASSERT_NE(first.Create(nullptr, L"红", WS_POPUP | WS_VISIBLE, 0), nullptr);
    SkinWindow second(L"blue", L"win.xml");
    ASSERT_NE(second.Create(nullptr, L"蓝", WS_POPUP | WS_VISIBLE, 0), nullptr);
    CPaintManagerUI::SetInstancePath(instance);
    CHeadlessDriver a(first), b(second);
    a.PaintNow();
    b.PaintNow();
    EXPECT_EQ(a.GetPixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(b.GetPixel(10, 10), 0xFF0000FFu);
}

namespace {

// A window that runs a modal popup from a handler of its own (an about box from its system menu).
class ModalOwnerWindow : public SkinWindow {
public:
    static constexpr UINT kShowPopup = WM_USER + 40;
    ModalOwnerWindow() : SkinWindow(L"", L"win.xml") {}
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
        bHandled = uMsg == kShowPopup;
        if (!bHandled)
            return 0;
        SkinWindow popup(L"", L"win.xml");
        popupWindow = popup.Create(GetHWND(), L"关于", WS_POPUP | WS_VISIBLE, 0);
        if (popupWindow == nullptr)
            return 0;
        // The desktop closes the owner while the popup is up.
        PostMessageW(WM_CLOSE, 0, 0);
        modalCode = popup.ShowModal();
        return 0;
    }
    HWND popupWindow = nullptr;
    UINT modalCode = 0;
};

}  // namespace

// The owner of a modal popup is closed while the popup runs its loop inside the owner's handler: the
// owner's close waits for that handler, so the popup closes (IDCANCEL) and the owner goes after it.
TEST(ToolkitWindow, AModalPopupClosesWhenItsOwnersCloseBegins) {
    TempSkin skin;
    skin.Write("win.xml", kSkin);
    ModalOwnerWindow owner;
    HWND h = owner.Create(nullptr, L"主窗口", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    // A guard only: a popup that stayed would be closed from outside after a generous while.
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::atomic<bool> guardClosed{false};
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!over.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            guardClosed = true;
            PostMessageW(owner.popupWindow, WM_CLOSE, 0, 0);
        }
    });
    SendMessageW(h, ModalOwnerWindow::kShowPopup, 0, 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    over.notify_all();
    guard.join();
    EXPECT_FALSE(guardClosed.load()) << "the popup stayed while its owner's close waited";
    EXPECT_EQ(owner.modalCode, static_cast<UINT>(IDCANCEL));
    EXPECT_FALSE(IsWindow(owner.popupWindow));
    EXPECT_TRUE(IsWindow(h)) << "the owner's close came inside its own handler";
    RunNestedLoop([h] { return !IsWindow(h); });
    EXPECT_FALSE(IsWindow(h));
}
