// A private X server for tests: starts Xvfb on a free display, points DISPLAY at it, drives the
// pointer and keyboard with xdotool and takes screenshots from the server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;  // an X connection (Xlib's Display)

namespace testx {

// A screenshot: RGB bytes, top row first.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // 0xRRGGBB, or 0xFFFFFFFF outside.
    std::uint32_t Pixel(int x, int y) const;
};

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ToolResult {
    int status = -1;  // exit status; -1 when it could not run or was stopped at its time limit
    std::string out;  // standard output
};

class XvfbSession {
public:
    // Whether the server and the tools are installed.
    static bool Available();

    XvfbSession() = default;
    ~XvfbSession();  // stops the server and restores DISPLAY
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts the server, waits until it takes connections and sets DISPLAY for this process (and an
    // empty desktop bus address: the session has no bus). The default screen holds the client's main
    // window whole. With setEnvironment false the process's environment is left alone (sessions run
    // side by side on several threads): programs are then given the display themselves.
    bool Start(int width = 1600, int height = 900, bool setEnvironment = true);
    const std::string& Display() const { return display_; }
    // The X server's process (for its CPU time), -1 before Start.
    pid_t ServerPid() const { return server_; }
    // Ends the X server as a desktop's end does (SIGTERM), its clients losing their connections; with
    // wait, returns once it is gone. This process's own connection to it is closed first.
    void EndServer(bool wait = true);

    // A small window manager on the server (twm), so that windows can be iconified and restored; it
    // ends with the session.
    static bool WindowManagerAvailable();
    bool StartWindowManager();

    // Runs a program (looked up on PATH, no shell) against the session's display (DISPLAY set for it).
    ToolResult Run(const std::vector<std::string>& argv, int timeoutMs = 15000);

    // The X id of a shown window whose name is exactly name, waiting up to timeoutMs; 0 when none.
    unsigned long WaitForWindow(const std::string& name, int timeoutMs = 10000);
    // The same for a title of any characters, read back window by window (xdotool's name search does
    // not match non-ASCII titles, though getwindowname reads them back); 0 when none.
    unsigned long WaitForTitle(const std::string& title, int timeoutMs);
    // Waits until no shown window has this name.
    bool WaitForWindowGone(const std::string& name, int timeoutMs = 10000);
    bool Geometry(unsigned long window, WindowGeometry& out);

    // Pointer and keyboard through the server's test extension, as a user's devices would.
    bool MoveTo(int x, int y);
    bool Click(int x, int y, int button = 1, int repeat = 1);
    bool Press(int x, int y, int button = 1);    // button down at (x, y)
    bool Release(int x, int y, int button = 1);  // moves there, then button up
    bool Type(const std::string& text);
    bool Key(const std::string& keyName);  // xdotool key names: Return, Escape, ...

    // A screenshot of the whole screen taken from the server, written as PNG to pngPath and decoded.
    bool Screenshot(const std::string& pngPath, ScreenImage& out);
    // The whole screen read from the server over a connection of this process's own (no program runs,
    // no file is written): cheap enough to poll.
    bool Capture(ScreenImage& out);
    static bool SavePng(const std::string& pngPath, const ScreenImage& image);

private:
    pid_t server_ = -1;
    bool serverReaped_ = false;
    ::_XDisplay* grab_ = nullptr;  // the connection Capture reads the screen over
    pid_t windowManager_ = -1;
    std::string windowManagerConfig_;
    std::string display_;
    bool setEnvironment_ = true;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
    bool hadBus_ = false;
    std::string oldBus_;
};

}  // namespace testx
