/*
 * Runs a private Xvfb server as a child process and drives outside programs (xdotool,
 * ImageMagick's import, xwininfo, twm) against it through posix_spawnp, reading their standard
 * output over pipes within deadlines. Start must run first: it sets display_, which Run hands to
 * every program as DISPLAY, and it saves the DISPLAY and desktop bus variables that the destructor
 * puts back after stopping the window manager and the server. Screenshots come either from import
 * writing a PNG that libpng decodes, or from Capture reading the root window over an Xlib
 * connection kept in grab_. EndServer closes that connection before it signals the server. Colours
 * are packed as 0xRRGGBB throughout.
 */
#include "tests/display/XvfbSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

// Declared so that EnvironmentFor can copy this process's environment for the spawned programs.
extern char** environ;

namespace testx {

namespace {

using Clock = std::chrono::steady_clock;

// Tries each PATH entry for an executable named program. Empty entries are skipped rather than
// taken as the current directory, and with PATH unset only /usr/bin and /bin are searched.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Gives the milliseconds left as a poll timeout, clamped to 0 once the deadline has passed so that
// poll returns at once and the loops end; a deadline 2500 ms ahead gives 2500.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// This process's environment with DISPLAY set to display (when not empty).
std::vector<std::string> EnvironmentFor(const std::string& display) {
    std::vector<std::string> env;
    // An existing DISPLAY= entry is dropped only when a replacement is appended below, so the
    // child sees exactly one.
    for (char** e = environ; *e; ++e) {
        if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    }
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    return env;
}

// Spawns argv with fd 0 on /dev/null, fd 1 on a pipe whose reading end goes to outFd (or on /dev/null
// when outFd is null) and, when extraFd >= 0, that descriptor as fd 3. stderr is the test's unless quiet.
// The program gets this process's environment, DISPLAY set to display when that is not empty.
pid_t Spawn(const std::vector<std::string>& argv, int* outFd, int extraFd, bool quiet,
            const std::string& display = std::string()) {
    int out[2] = {-1, -1};
    // The pipe is O_CLOEXEC so that neither end stays open in the child after exec; the dup2 copy
    // on fd 1 does not carry that flag and survives.
    if (outFd && pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (extraFd >= 0) {
        // Start passes the O_CLOEXEC writing end of its number pipe here; the copy made at fd 3
        // stays open across exec for Xvfb to write to.
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env = EnvironmentFor(display);
    std::vector<char*> envp;
    // envp points into the strings of env, which live until this function returns and so outlast
    // posix_spawnp.
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks args[0] up on PATH with no shell; a nonzero result means no child was
    // made, reported as -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (outFd) {
        // The parent closes its writing end, or ReadUntil would never see end of file after the
        // child exits; on failure the reading end is closed too.
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
        } else {
            *outFd = out[0];
        }
    }
    return pid;
}

// Reads fd until end of file, the deadline, or (when untilNewline) a full line.
std::string ReadUntil(int fd, Clock::time_point deadline, bool untilNewline) {
    std::string text;
    char buffer[4096];
    while (true) {
        // Checked before polling, so a line already read returns at once; the text may hold more
        // than that line.
        if (untilNewline && text.find('\n') != std::string::npos) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        // A timeout (0) or a poll error ends reading, keeping whatever was read so far.
        if (ready <= 0) {
            break;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A read of 0 is end of file: every writer has closed the pipe.
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Anchors with ^ and $ and backslash-escapes regex metacharacters so that xdotool's name search
// matches the whole name literally; "a.b" becomes "^a\.b$".
std::string RegexExact(const std::string& text) {
    std::string out = "^";
    for (char c : text) {
        if (std::strchr(".^$*+?()[]{}|\\", c)) {
            out += '\\';
        }
        out += c;
    }
    return out + "$";
}

}  // namespace

std::uint32_t ScreenImage::Pixel(int x, int y) const {
    // Outside the image the result is 0xFFFFFFFF, which equals no 0xRRGGBB colour, so a colour
    // check at an off-screen point fails.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0xFFFFFFFF;
    }
    // Three bytes per pixel, red first, rows packed without padding, as Screenshot and Capture
    // fill rgb.
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

bool XvfbSession::Available() {
    return OnPath("Xvfb") && OnPath("xdotool") && OnPath("import");
}

XvfbSession::~XvfbSession() {
    // Order matters: the own X connection is closed first, then the window manager is stopped and
    // reaped, then its config file is removed, and the server ends last, before the environment is
    // restored.
    if (grab_) {
        XCloseDisplay(grab_);
        grab_ = nullptr;
    }
    if (windowManager_ > 0) {
        kill(windowManager_, SIGTERM);
        waitpid(windowManager_, nullptr, 0);
    }
    if (!windowManagerConfig_.empty()) {
        unlink(windowManagerConfig_.c_str());
    }
    EndServer();
    // Restores only when Start got a display and set the environment; a variable that was unset
    // before Start is unset again.
    if (!display_.empty() && setEnvironment_) {
        if (hadDisplay_) {
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        if (hadBus_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
}

void XvfbSession::EndServer(bool wait) {
    if (grab_) {
        XCloseDisplay(grab_);  // Xlib would end this process when it found the connection broken
        grab_ = nullptr;
    }
    // Without a server, or once it has been reaped, there is nothing to do. A call with wait false
    // leaves serverReaped_ false, so a later call sends SIGTERM again and then reaps.
    if (server_ <= 0 || serverReaped_) {
        return;
    }
    kill(server_, SIGTERM);
    if (wait) {
        int status = 0;
        waitpid(server_, &status, 0);
        serverReaped_ = true;
    }
}

bool XvfbSession::Start(int width, int height, bool setEnvironment) {
    // A second Start on a running session returns true without applying the new size or
    // environment choice.
    if (server_ > 0) {
        return true;
    }
    setEnvironment_ = setEnvironment;
    // The server picks a free display number itself and writes it to fd 3 once it listens.
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0) {
        return false;
    }
    // With the defaults this is "1600x900x24".
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset keeps the server from resetting when its last client disconnects; stderr is
    // silenced (quiet).
    server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                    nullptr, number[1], true);
    // Closed at once so that, if Xvfb dies without writing, ReadUntil sees end of file instead of
    // waiting out its 30 seconds.
    close(number[1]);
    if (server_ < 0) {
        close(number[0]);
        return false;
    }
    std::string line = ReadUntil(number[0], Clock::now() + std::chrono::seconds(30), true);
    close(number[0]);
    int n = -1;
    try {
        // stoi reads the leading digits, so "5\n" gives 5; empty or non-numeric text throws,
        // leaving n at -1.
        n = std::stoi(line);
    } catch (...) {
    }
    // With no display number the server is killed and reaped, so a later Start can try again from
    // server_ == -1.
    if (n < 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
        return false;
    }
    // Saved even with setEnvironment false; the destructor uses it only when setEnvironment_ is
    // true.
    if (const char* old = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        oldDisplay_ = old;
    }
    display_ = ":" + std::to_string(n);
    if (!setEnvironment) {
        return true;
    }
    setenv("DISPLAY", display_.c_str(), 1);
    // The private server has no desktop bus; without an address the bus library would try to start
    // one for it.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadBus_ = true;
        oldBus_ = bus;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return true;
}

bool XvfbSession::WindowManagerAvailable() {
    return OnPath("twm");
}

bool XvfbSession::StartWindowManager() {
    if (windowManager_ > 0) {
        return true;
    }
    if (server_ <= 0) {
        return false;
    }
    // No title bars, windows where the program puts them, and an iconified window simply unmapped,
    // so that a screenshot shows plainly whether it is on the screen.
    char path[] = "/tmp/ostrel-twmrc-XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file for this user only.
    int fd = mkstemp(path);
    if (fd < 0) {
        return false;
    }
    // twm's default fonts are not on a bare server; "fixed" is built into every X server.
    const std::string config =
        "NoTitle\nUsePPosition \"on\"\nRandomPlacement\nIconifyByUnmapping\nNoGrabServer\n"
        "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\nIconFont \"fixed\"\n"
        "IconManagerFont \"fixed\"\n";
    // A short write counts as failure. The path is recorded before the check, so the destructor
    // deletes the file in either case.
    bool written = write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
    close(fd);
    windowManagerConfig_ = path;
    if (!written) {
        return false;
    }
    // twm is given the display on its command line and its config file by path; its stderr is
    // silenced.
    windowManager_ = Spawn({"twm", "-display", display_, "-f", windowManagerConfig_}, nullptr, -1, true);
    if (windowManager_ <= 0) {
        return false;
    }
    // The manager is ready once it has made its icon manager's window.
    for (int i = 0; i < 200; ++i) {
        // A nonzero waitpid means twm has exited (now reaped) or cannot be waited for; -1 keeps
        // the destructor from signalling that pid.
        if (waitpid(windowManager_, nullptr, WNOHANG) != 0) {
            windowManager_ = -1;
            return false;
        }
        // Up to 200 tries 50 ms apart, about 10 seconds plus the time each xwininfo run takes.
        if (Run({"xwininfo", "-root", "-tree"}).out.find("TWM Icon Manager") != std::string::npos) {
            return true;
        }
        usleep(50 * 1000);
    }
    return false;
}

ToolResult XvfbSession::Run(const std::vector<std::string>& argv, int timeoutMs) {
    ToolResult result;
    int out = -1;
    // The tool's stderr goes to the test's; before Start display_ is empty and the tool inherits
    // this process's DISPLAY.
    pid_t pid = Spawn(argv, &out, -1, false, display_);
    if (pid < 0) {
        return result;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // All output is read until end of file or the deadline before waiting, so a child blocked on a
    // full pipe still gets drained.
    result.out = ReadUntil(out, deadline, false);
    close(out);
    int status = 0;
    // Past the deadline the child is killed and reaped, status stays -1, and out keeps the partial
    // output.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (RemainingMs(deadline) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal also reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

unsigned long XvfbSession::WaitForWindow(const std::string& name, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // xdotool exits nonzero when nothing matches; with several matches strtoul takes the first
        // id.
        ToolResult r = Run({"xdotool", "search", "--onlyvisible", "--name", RegexExact(name)});
        if (r.status == 0) {
            unsigned long id = std::strtoul(r.out.c_str(), nullptr, 10);
            if (id != 0) {
                return id;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (RemainingMs(deadline) > 0);
    return 0;
}

unsigned long XvfbSession::WaitForTitle(const std::string& title, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // "." matches any non-empty name; each candidate's name is then read with a run of its
        // own.
        std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--name", "."}).out);
        for (unsigned long id = 0; ids >> id;) {
            std::string name = Run({"xdotool", "getwindowname", std::to_string(id)}).out;
            // getwindowname ends its output with a newline, stripped before comparing.
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
                name.pop_back();
            }
            if (name == title) {
                return id;
            }
        }
        // The deadline is checked after a full pass, so a timeout of 0 still makes one pass.
        if (RemainingMs(deadline) == 0) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

bool XvfbSession::WaitForWindowGone(const std::string& name, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        ToolResult r = Run({"xdotool", "search", "--onlyvisible", "--name", RegexExact(name)});
        // -1 means xdotool could not run or was killed, which does not count as gone; a nonzero
        // exit with no output gives strtoul 0, which does.
        if (r.status != -1 && std::strtoul(r.out.c_str(), nullptr, 10) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (RemainingMs(deadline) > 0);
    return false;
}

bool XvfbSession::Geometry(unsigned long window, WindowGeometry& out) {
    ToolResult r = Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
    if (r.status != 0) {
        return false;
    }
    // --shell prints lines such as "X=400"; all four keys must appear, and the other keys it
    // prints are ignored.
    int found = 0;
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        // atoi gives 0 for a value that is not a number.
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") {
            out.x = value, ++found;
        } else if (key == "Y") {
            out.y = value, ++found;
        } else if (key == "WIDTH") {
            out.width = value, ++found;
        } else if (key == "HEIGHT") {
            out.height = value, ++found;
        }
    }
    return found == 4;
}

bool XvfbSession::MoveTo(int x, int y) {
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status == 0;
}

bool XvfbSession::Click(int x, int y, int button, int repeat) {
    // --delay 100 puts 100 ms between repeated clicks.
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
                std::to_string(repeat), "--delay", "100", std::to_string(button)})
               .status == 0;
}

bool XvfbSession::Press(int x, int y, int button) {
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown",
                std::to_string(button)})
               .status == 0;
}

bool XvfbSession::Release(int x, int y, int button) {
    return Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mouseup",
                std::to_string(button)})
               .status == 0;
}

bool XvfbSession::Type(const std::string& text) {
    // 50 ms between keystrokes.
    return Run({"xdotool", "type", "--delay", "50", text}).status == 0;
}

bool XvfbSession::Key(const std::string& keyName) {
    return Run({"xdotool", "key", keyName}).status == 0;
}

bool XvfbSession::Screenshot(const std::string& pngPath, ScreenImage& out) {
    if (Run({"import", "-window", "root", "png:" + pngPath}).status != 0) {
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified API needs the version set in a zeroed struct before begin_read.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str())) {
        return false;
    }
    // Asking for PNG_FORMAT_RGB makes libpng convert any stored format to three bytes per pixel,
    // the layout Pixel reads; the row stride 0 below means packed rows.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE gives the buffer size from width, height and the chosen format.
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        // On this failure path the image is freed here.
        png_image_free(&image);
        return false;
    }
    return true;
}

bool XvfbSession::Capture(ScreenImage& out) {
    if (!grab_) {
        // Opened on the first call and kept for later ones, which is what makes polling cheap;
        // EndServer and the destructor close it.
        grab_ = XOpenDisplay(display_.c_str());
        if (!grab_) {
            return false;
        }
    }
    const Window root = DefaultRootWindow(grab_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(grab_, root, &attributes)) {
        return false;
    }
    // Reads the root window's whole area, that is, the whole screen.
    XImage* image = XGetImage(grab_, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        return false;
    }
    out.width = image->width;
    out.height = image->height;
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    std::uint8_t* to = out.rgb.data();
    // The common 32-bit little-endian layout is copied byte by byte; other layouts go through
    // XGetPixel, one call per pixel.
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                       image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            if (plain) {
                // Blue, green, red, pad.
                *to++ = row[4 * x + 2];
                *to++ = row[4 * x + 1];
                *to++ = row[4 * x];
            } else {
                const unsigned long p = XGetPixel(image, x, y);
                *to++ = static_cast<std::uint8_t>((p & image->red_mask) >> 16);
                *to++ = static_cast<std::uint8_t>((p & image->green_mask) >> 8);
                *to++ = static_cast<std::uint8_t>(p & image->blue_mask);
            }
        }
    }
    // XDestroyImage frees the pixel data together with the image.
    XDestroyImage(image);
    return true;
}

bool XvfbSession::SavePng(const std::string& pngPath, const ScreenImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Stride 0 means packed rows; libpng returns nonzero on success.
    return png_image_write_to_file(&png, pngPath.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace testx
