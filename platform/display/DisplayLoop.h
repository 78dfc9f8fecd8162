// The display thread's side: one SDL window per shown window, its picture, and its input.
#pragma once

#include <SDL.h>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/display/DisplayQueue.h"
#include "platform/display/InputTranslator.h"

namespace display {

// Destroys the window, unless the X server is gone: then it is left to SDL (whose destroy would wait on
// the server for the window to go).
struct SdlDeleter {
    void operator()(SDL_Window* w) const;
};

// Only the display thread uses it, after SDL video has started.
class CDisplayLoop {
public:
    using HitTestSource = std::function<std::function<bool(HWND, int, int)>()>;

    explicit CDisplayLoop(HitTestSource hitTest);
    ~CDisplayLoop();
    CDisplayLoop(const CDisplayLoop&) = delete;
    CDisplayLoop& operator=(const CDisplayLoop&) = delete;

    // Leaves the pictures' buffers in batch, for the queue to have back.
    void Apply(const DisplayBatch& batch);
    // A window's picture into its image (while the queue holds it), then the changed parts of every
    // window to the X server (after the queue is let go).
    // False when the loop has no such window (yet).
    bool CopyPicture(HWND hwnd, const Picture& picture);
    void SendPictures();
    // The windows' images to lend while the thread waits for events, and their return: what was copied
    // into them goes to the X server with the next SendPictures.
    std::unordered_map<HWND, Target> Targets();
    void TakeBack(const std::unordered_map<HWND, Target>& targets);
    void HandleEvent(const SDL_Event& event);
    // How long the thread may wait for the next event, and what it does after each wait.
    int WaitTimeoutMs() const;
    void Tick();
    // The system cursor set last (an IDC_ id; 0 before any).
    int ShownCursor() const { return shownCursor_; }

private:
    void SetSystemCursor(int cursorId);

    struct Surface {
        HWND hwnd = nullptr;
        WindowSnapshot state;
        std::unique_ptr<SDL_Window, SdlDeleter> window;
        // The window's image as last seen (SDL owns it and makes it anew on a resize), and whether
        // it holds a whole picture.
        SDL_Surface* screen = nullptr;
        int screenWidth = 0;
        int screenHeight = 0;
        bool hasPicture = false;
        bool shown = false;
        // Positions this thread wrote to the window table whose change notices are still to come.
        std::deque<POINT> echoes;
    };
    // A left press in a caption. It is held back until the pointer moves, which drags the window, or
    // the button is released, which delivers the press and the release (a button in the caption).
    struct CaptionPress {
        Surface* surface = nullptr;
        SDL_Event press{};
        int startX = 0;  // pointer on the screen at the press
        int startY = 0;
        int offsetX = 0;  // pointer position minus window position at the press
        int offsetY = 0;
        bool dragging = false;
    };

    void Create(HWND hwnd, const WindowSnapshot& state);
    void Destroy(HWND hwnd);
    // After a window of owner's went from the screen: gives owner the keyboard when nothing has it.
    void ReturnFocus(HWND owner);
    void Change(Surface& surface, const WindowSnapshot& state);
    void Show(Surface& surface, const Picture& picture);
    // Copies into the window's image; false when nothing was copied. changed gets the part.
    bool Copy(Surface& surface, const Picture& picture, SDL_Rect& changed);
    // The window's image as SDL has it now (made anew after a resize, then without a picture).
    SDL_Surface* CurrentScreen(Surface& surface);
    void Send(Surface& surface, const SDL_Rect& changed);
    void Render(Surface& surface);
    void UpdateShown(Surface& surface);
    void WindowEvent(const SDL_WindowEvent& event);
    void LeftTheScreen(Surface& surface);
    void Moved(Surface& surface, int x, int y);
    void FollowPointer();
    bool InCaption(const Surface& surface, int x, int y);
    void EndCaptionPress();
    void Post(const SDL_Event& event);
    Surface* Find(std::uint32_t windowId);

    HitTestSource hitTest_;
    std::unordered_map<HWND, std::unique_ptr<Surface>> surfaces_;
    std::unordered_map<std::uint32_t, Surface*> byId_;
    CInputTranslator translator_;
    CaptionPress caption_;
    std::vector<std::pair<HWND, SDL_Rect>> copied_;  // parts copied and not yet sent
    std::unordered_map<int, SDL_Cursor*> cursors_;   // made once per shape, freed with the loop
    int shownCursor_ = 0;
};

}  // namespace display
