#include "platform/display/DisplayLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/X11Connections.h"
#include "platform/display/X11Focus.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace display {

namespace {

constexpr int kDefaultCaptionHeight = 30;
constexpr int kDragThreshold = 4;  // pixels the pointer moves before a caption press becomes a drag
// While a window is dragged the pointer is followed on the screen as well: SDL drops motion events
// whose window point repeats, and a window that follows the pointer keeps that point.
constexpr int kDragPollMs = 10;
constexpr int kIdleWaitMs = 1000;

int Width(const RECT& r) {
    return std::max(1, static_cast<int>(r.right - r.left));
}
int Height(const RECT& r) {
    return std::max(1, static_cast<int>(r.bottom - r.top));
}

bool DrawnByParent(const WindowSnapshot& state) {
    return display::DrawnByParent(state.style, state.exStyle, state.parent != nullptr);
}

// Windows with a caption style get the desktop's frame; the others draw their own caption.
bool Bordered(const WindowSnapshot& state) {
    return (state.style & WS_CAPTION) == WS_CAPTION;
}

// Whether a window image of format keeps the pictures' bytes as they are (blue, green, red, then alpha
// or an unused byte), as X servers of depth 24 and 32 do: then rows are copied, which SDL's conversion
// would do pixel by pixel.
bool SameBytes(Uint32 format) {
    return format == SDL_PIXELFORMAT_BGRA32 ||
           (SDL_BYTEORDER == SDL_LIL_ENDIAN && format == SDL_PIXELFORMAT_RGB888);
}

std::string Utf8(const std::wstring& text) {
    std::unique_ptr<char, decltype(&SDL_free)> utf8(
        SDL_iconv_string("UTF-8", "UTF-32LE", reinterpret_cast<const char*>(text.c_str()),
                         (text.size() + 1) * sizeof(wchar_t)),
        &SDL_free);
    return utf8 ? std::string(utf8.get()) : std::string();
}

// SDL's show and hide (also inside its restore, its border change and its destroy) wait for the X
// server's answer in a loop that never ends once the server is gone: none of them is called then.
bool ServerThere() {
    return !X11ConnectionLost();
}

}  // namespace

void SdlDeleter::operator()(SDL_Window* w) const {
    if (ServerThere())
        SDL_DestroyWindow(w);
}

CDisplayLoop::CDisplayLoop(HitTestSource hitTest) : hitTest_(std::move(hitTest)) {}

CDisplayLoop::~CDisplayLoop() {
    if (!ServerThere())
        return;  // what SDL holds stays with it
    EndCaptionPress();
    for (auto& [id, cursor] : cursors_) {
        SDL_FreeCursor(cursor);
    }
}

void CDisplayLoop::SetSystemCursor(int cursorId) {
    // The toolkit's cursor ids (IDC_HAND, IDC_IBEAM; anything else is the arrow).
    const SDL_SystemCursor shape = cursorId == 32649   ? SDL_SYSTEM_CURSOR_HAND
                                   : cursorId == 32513 ? SDL_SYSTEM_CURSOR_IBEAM
                                                       : SDL_SYSTEM_CURSOR_ARROW;
    SDL_Cursor*& cursor = cursors_[static_cast<int>(shape)];
    if (!cursor) {
        cursor = SDL_CreateSystemCursor(shape);
    }
    if (cursor) {
        SDL_SetCursor(cursor);
        shownCursor_ = cursorId;
    }
}

void CDisplayLoop::Apply(const DisplayBatch& batch) {
    for (const WindowCommand& command : batch.commands) {
        switch (command.kind) {
            case WindowCommand::Create:
                Create(command.hwnd, command.state);
                break;
            case WindowCommand::Change: {
                auto it = surfaces_.find(command.hwnd);
                if (it != surfaces_.end()) {
                    Change(*it->second, command.state);
                }
                break;
            }
            case WindowCommand::Destroy:
                Destroy(command.hwnd);
                break;
        }
    }
    if (batch.cursor != 0) {
        SetSystemCursor(batch.cursor);
    }
    for (const auto& [hwnd, picture] : batch.pictures) {
        auto it = surfaces_.find(hwnd);
        if (it != surfaces_.end()) {
            Show(*it->second, picture);
        }
    }
}

void CDisplayLoop::Create(HWND hwnd, const WindowSnapshot& state) {
    Destroy(hwnd);
    if (DrawnByParent(state)) {
        return;
    }
    auto surface = std::make_unique<Surface>();
    surface->hwnd = hwnd;
    surface->state = state;
    Uint32 flags = SDL_WINDOW_HIDDEN | (Bordered(state) ? 0 : SDL_WINDOW_BORDERLESS);
    surface->window.reset(SDL_CreateWindow(Utf8(state.title).c_str(), static_cast<int>(state.rect.left),
                                           static_cast<int>(state.rect.top), Width(state.rect),
                                           Height(state.rect), flags));
    if (!surface->window) {
        std::fprintf(stderr, "display: cannot create a window: %s\n", SDL_GetError());
        return;
    }
    // The window's image (shared memory with the X server) is made with the window, before any wake-up
    // can be aimed at it.
    surface->screen = SDL_GetWindowSurface(surface->window.get());
    if (!surface->screen) {
        std::fprintf(stderr, "display: cannot draw into a window: %s\n", SDL_GetError());
        return;
    }
    surface->screenWidth = surface->screen->w;
    surface->screenHeight = surface->screen->h;
    // An owned window (a message box) stays above its owner.
    if (auto owner = surfaces_.find(state.owner); state.owner && owner != surfaces_.end()) {
        SDL_SetWindowModalFor(surface->window.get(), owner->second->window.get());
    }
    byId_[SDL_GetWindowID(surface->window.get())] = surface.get();
    surfaces_[hwnd] = std::move(surface);
}

void CDisplayLoop::Destroy(HWND hwnd) {
    auto it = surfaces_.find(hwnd);
    if (it == surfaces_.end()) {
        return;
    }
    Surface* surface = it->second.get();
    if (caption_.surface == surface) {
        EndCaptionPress();
    }
    byId_.erase(SDL_GetWindowID(surface->window.get()));
    const bool wasShown = surface->shown;
    const HWND owner = surface->state.owner;
    surfaces_.erase(it);
    if (wasShown)
        ReturnFocus(owner);
}

void CDisplayLoop::ReturnFocus(HWND owner) {
    // SDL hands the keyboard to each window it shows when no window manager runs, in a way that leaves
    // the focus on no window at all once that window goes: a closed message box would leave typing
    // going nowhere. The focus goes back to the box's owner then (with a window manager the focus is
    // rarely None, and when it is, the owner is where it would put it too).
    auto it = surfaces_.find(owner);
    if (!owner || it == surfaces_.end() || !it->second->shown)
        return;
    SDL_Window* window = it->second->window.get();
    if (KeyboardFocusIsNone(window))
        SDL_SetWindowInputFocus(window);
}

void CDisplayLoop::Change(Surface& surface, const WindowSnapshot& state) {
    SDL_Window* window = surface.window.get();
    WindowSnapshot old = surface.state;
    surface.state = state;
    if (state.title != old.title) {
        SDL_SetWindowTitle(window, Utf8(state.title).c_str());
    }
    if (!ServerThere())
        return;
    if (Bordered(state) != Bordered(old)) {
        SDL_SetWindowBordered(window, Bordered(state) ? SDL_TRUE : SDL_FALSE);
    }
    if (Width(state.rect) != Width(old.rect) || Height(state.rect) != Height(old.rect)) {
        SDL_SetWindowSize(window, Width(state.rect), Height(state.rect));
    }
    // A position this thread wrote itself (a drag, or the desktop moving the window) is already on the
    // screen; a later one may be under way, so it must not be undone.
    auto echo = std::find_if(surface.echoes.begin(), surface.echoes.end(),
                             [&](const POINT& p) { return p.x == state.rect.left && p.y == state.rect.top; });
    if (echo != surface.echoes.end()) {
        surface.echoes.erase(surface.echoes.begin(), echo + 1);
    } else if (!(caption_.surface == &surface && caption_.dragging)) {
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        if (x != state.rect.left || y != state.rect.top) {
            SDL_SetWindowPosition(window, static_cast<int>(state.rect.left),
                                  static_cast<int>(state.rect.top));
        }
    }
    if (state.iconic && !old.iconic) {
        SDL_MinimizeWindow(window);
    } else if (!state.iconic && old.iconic) {
        SDL_RestoreWindow(window);
    }
    UpdateShown(surface);
}

void CDisplayLoop::Show(Surface& surface, const Picture& picture) {
    SDL_Rect changed{};
    if (Copy(surface, picture, changed)) {
        Send(surface, changed);
    }
}

bool CDisplayLoop::CopyPicture(HWND hwnd, const Picture& picture) {
    auto it = surfaces_.find(hwnd);
    if (it == surfaces_.end()) {
        return false;
    }
    SDL_Rect changed{};
    if (Copy(*it->second, picture, changed)) {
        copied_.emplace_back(hwnd, changed);
    }
    return true;
}

void CDisplayLoop::SendPictures() {
    std::vector<std::pair<HWND, SDL_Rect>> copied;
    copied.swap(copied_);
    for (const auto& [hwnd, changed] : copied) {
        if (auto it = surfaces_.find(hwnd); it != surfaces_.end()) {
            Send(*it->second, changed);
        }
    }
}

SDL_Surface* CDisplayLoop::CurrentScreen(Surface& surface) {
    SDL_Surface* screen = SDL_GetWindowSurface(surface.window.get());
    if (!screen) {
        std::fprintf(stderr, "display: cannot draw into a window: %s\n", SDL_GetError());
        return nullptr;
    }
    // SDL makes the image anew when the window's size changes, without what it held.
    if (screen != surface.screen || screen->w != surface.screenWidth || screen->h != surface.screenHeight) {
        surface.screen = screen;
        surface.screenWidth = screen->w;
        surface.screenHeight = screen->h;
        surface.hasPicture = false;
    }
    return screen;
}

std::unordered_map<HWND, Target> CDisplayLoop::Targets() {
    std::unordered_map<HWND, Target> targets;
    for (auto& [hwnd, surface] : surfaces_) {
        if (!surface->window)
            continue;
        SDL_Surface* screen = CurrentScreen(*surface);
        if (screen && SameBytes(screen->format->format) && screen->pixels)
            targets[hwnd] = Target{static_cast<std::uint8_t*>(screen->pixels),
                                   screen->pitch,
                                   screen->w,
                                   screen->h,
                                   surface->hasPicture,
                                   RECT{}};
    }
    return targets;
}

void CDisplayLoop::TakeBack(const std::unordered_map<HWND, Target>& targets) {
    for (const auto& [hwnd, target] : targets) {
        auto it = surfaces_.find(hwnd);
        if (it == surfaces_.end())
            continue;
        it->second->hasPicture = it->second->hasPicture || target.whole;
        const RECT& d = target.dirty;
        if (d.right > d.left && d.bottom > d.top)
            copied_.emplace_back(
                hwnd, SDL_Rect{static_cast<int>(d.left), static_cast<int>(d.top),
                               static_cast<int>(d.right - d.left), static_cast<int>(d.bottom - d.top)});
    }
}

bool CDisplayLoop::Copy(Surface& surface, const Picture& picture, SDL_Rect& changed) {
    // The pictures go straight into the window's own shared-memory image (no texture between them), and
    // only the part that changed goes to the X server.
    SDL_Surface* screen = CurrentScreen(surface);
    if (!screen)
        return false;
    if (!picture.Whole() && !surface.hasPicture) {
        // A part needs the rest of the window from before: ask the window for all of it.
        InvalidateRect(surface.hwnd, nullptr, FALSE);
        return false;
    }
    const int width = std::min<int>(picture.part.right, screen->w) - static_cast<int>(picture.part.left);
    const int height = std::min<int>(picture.part.bottom, screen->h) - static_cast<int>(picture.part.top);
    if (width > 0 && height > 0) {
        auto* to = static_cast<std::uint8_t*>(screen->pixels) +
                   static_cast<std::ptrdiff_t>(picture.part.top) * screen->pitch + picture.part.left * 4;
        const int fromPitch = static_cast<int>(picture.part.right - picture.part.left) * 4;
        if (SameBytes(screen->format->format)) {
            CopyRows(to, screen->pitch, picture.bgra.data(), fromPitch, static_cast<std::size_t>(width) * 4,
                     height);
        } else {
            SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_BGRA32, picture.bgra.data(), fromPitch,
                              screen->format->format, to, screen->pitch);
        }
    }
    surface.hasPicture = surface.hasPicture || picture.Whole();
    changed = SDL_Rect{static_cast<int>(picture.part.left), static_cast<int>(picture.part.top),
                       std::max(width, 0), std::max(height, 0)};
    return true;
}

void CDisplayLoop::Send(Surface& surface, const SDL_Rect& changed) {
    if (surface.shown && changed.w > 0 && changed.h > 0) {
        SDL_UpdateWindowSurfaceRects(surface.window.get(), &changed, 1);
    }
    UpdateShown(surface);
}

void CDisplayLoop::Render(Surface& surface) {
    if (surface.hasPicture) {
        SDL_UpdateWindowSurface(surface.window.get());
    }
}

void CDisplayLoop::UpdateShown(Surface& surface) {
    // Shown once there is something to show, so the window never appears empty.
    bool want = surface.state.visible && surface.hasPicture;
    if (!ServerThere())
        return;
    if (want && !surface.shown) {
        SDL_ShowWindow(surface.window.get());
        surface.shown = true;
        Render(surface);
        // Without a window manager a window mapped later covers the earlier ones: an owner that gets its
        // first picture after its message box would hide the box. Owned windows go back on top.
        for (auto& [hwnd, other] : surfaces_) {
            if (other.get() != &surface && other->shown && other->state.owner == surface.hwnd)
                SDL_RaiseWindow(other->window.get());
        }
    } else if (!want && surface.shown) {
        SDL_HideWindow(surface.window.get());
        surface.shown = false;
        ReturnFocus(surface.state.owner);
    }
}

CDisplayLoop::Surface* CDisplayLoop::Find(std::uint32_t windowId) {
    auto it = byId_.find(windowId);
    return it == byId_.end() ? nullptr : it->second;
}

void CDisplayLoop::WindowEvent(const SDL_WindowEvent& event) {
    Surface* surface = Find(event.windowID);
    if (!surface) {
        return;
    }
    HWND hwnd = surface->hwnd;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // The desktop's close button is input too: refused while a box is open over the window.
            if (IsWindowInputEnabled(hwnd)) {
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Render(*surface);
            break;
        case SDL_WINDOWEVENT_MOVED:
            Moved(*surface, event.data1, event.data2);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (event.data1 != Width(surface->state.rect) || event.data2 != Height(surface->state.rect)) {
                PostMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
            }
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            LeftTheScreen(*surface);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (surface->state.iconic) {
                // Restored from the desktop's task bar.
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            }
            break;
        case SDL_WINDOWEVENT_LEAVE:
            if (!caption_.surface) {
                PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
            }
            break;
        default:
            break;
    }
}

void CDisplayLoop::LeftTheScreen(Surface& surface) {
    // Minimised or hidden by the desktop (its iconify, the task bar, a tool): the window goes the way
    // of its own minimise button, so that nothing is converted or painted for a window no one sees. One
    // this thread hid or minimised itself is not shown or is iconic already.
    if (surface.shown && !surface.state.iconic) {
        surface.state.iconic = true;  // the desktop has it off the screen already
        PostMessageW(surface.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

void CDisplayLoop::Moved(Surface& surface, int x, int y) {
    RECT& rect = surface.state.rect;
    if (x == rect.left && y == rect.top) {
        return;
    }
    // Dragged, or placed by the desktop: the window table follows the screen.
    long width = rect.right - rect.left;
    long height = rect.bottom - rect.top;
    rect = {x, y, x + width, y + height};
    RECT table;
    if (GetWindowRect(surface.hwnd, &table) && table.left == x && table.top == y) {
        return;  // no change notice will come
    }
    surface.echoes.push_back({x, y});
    SetWindowPos(surface.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CDisplayLoop::InCaption(const Surface& surface, int x, int y) {
    if (auto hitTest = hitTest_()) {
        return hitTest(surface.hwnd, x, y);
    }
    const WindowSnapshot& state = surface.state;
    if (state.hasCaptionRect) {
        const RECT& c = state.caption;
        return x >= c.left && x < Width(state.rect) - c.right && y >= c.top && y < c.bottom;
    }
    return !Bordered(state) && y >= 0 && y < kDefaultCaptionHeight;
}

void CDisplayLoop::EndCaptionPress() {
    if (caption_.surface) {
        SDL_CaptureMouse(SDL_FALSE);
    }
    caption_ = {};
}

int CDisplayLoop::WaitTimeoutMs() const {
    return caption_.surface ? kDragPollMs : kIdleWaitMs;
}

void CDisplayLoop::Tick() {
    if (caption_.surface) {
        FollowPointer();
    }
}

void CDisplayLoop::FollowPointer() {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    if (!caption_.dragging && (std::abs(x - caption_.startX) >= kDragThreshold ||
                               std::abs(y - caption_.startY) >= kDragThreshold)) {
        caption_.dragging = true;
    }
    if (!caption_.dragging) {
        return;
    }
    SDL_Window* window = caption_.surface->window.get();
    int windowX = 0;
    int windowY = 0;
    SDL_GetWindowPosition(window, &windowX, &windowY);
    if (windowX == x - caption_.offsetX && windowY == y - caption_.offsetY) {
        return;
    }
    // SDL reports no move of its own for a position set here.
    SDL_SetWindowPosition(window, x - caption_.offsetX, y - caption_.offsetY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    Moved(*caption_.surface, windowX, windowY);
}

void CDisplayLoop::Post(const SDL_Event& event) {
    for (const InputMessage& message : translator_.Translate(event, SDL_GetModState())) {
        // A disabled window (a box open over it) gets no input; the translator still saw the event,
        // so its held buttons and keys stay in step.
        if (Surface* surface = Find(message.windowId); surface && IsWindowInputEnabled(surface->hwnd)) {
            PostMessageW(surface->hwnd, message.message, message.wParam, message.lParam);
        }
    }
}

void CDisplayLoop::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            WindowEvent(event.window);
            return;
        case SDL_MOUSEMOTION:
            if (caption_.surface) {
                FollowPointer();
                return;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (caption_.surface) {
                return;
            }
            if (Surface* surface = Find(event.button.windowID);
                surface && event.button.button == SDL_BUTTON_LEFT && IsWindowInputEnabled(surface->hwnd) &&
                InCaption(*surface, event.button.x, event.button.y)) {
                // The pointer may have moved on since the press: its place then is the window's place
                // (not moved yet) plus the press's point.
                int windowX = 0;
                int windowY = 0;
                SDL_GetWindowPosition(surface->window.get(), &windowX, &windowY);
                caption_.surface = surface;
                caption_.press = event;
                caption_.startX = windowX + event.button.x;
                caption_.startY = windowY + event.button.y;
                caption_.offsetX = event.button.x;
                caption_.offsetY = event.button.y;
                SDL_CaptureMouse(SDL_TRUE);
                return;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (caption_.surface) {
                if (event.button.button != SDL_BUTTON_LEFT) {
                    return;
                }
                FollowPointer();
                bool click = !caption_.dragging;
                SDL_Event press = caption_.press;
                EndCaptionPress();
                if (click) {
                    Post(press);
                    Post(event);
                } else {
                    translator_.Translate(event, SDL_GetModState());  // keeps the held buttons in step
                }
                return;
            }
            break;
        default:
            break;
    }
    Post(event);
}

}  // namespace display
