// Shared fixtures of the toolkit tests: skin folders in the source tree, a window over a skin file and a
// recorder of notifications.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"

namespace toolkit_test {

inline std::string SourceDir() {
    const char* dir = std::getenv("OSTREL_SOURCE_DIR");
    return dir ? dir : "/work/main";
}

// Points the toolkit at the source tree: the instance path is the repository root, so that the skin
// folder "skin/gallery/" holds the gallery skin.
inline void UseSourceTreeSkins() {
    DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(SourceDir() + "/"));
    DuiLib::CPaintManagerUI::SetResourcePath(Utf8ToWide(SourceDir() + "/skin/gallery/"));
}

// A temporary skin folder that becomes the resource path.
class TempSkin {
public:
    TempSkin() {
        dir_ = std::filesystem::temp_directory_path() /
               ("toolkit_skin_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        DuiLib::CPaintManagerUI::SetResourcePath(Utf8ToWide(dir_.string() + "/"));
    }
    ~TempSkin() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void Write(const std::string& relative, const std::string& text) const {
        auto path = dir_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string Path() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
    static inline int counter_ = 0;
};

// Records every notification: type and sender name.
class Recorder : public DuiLib::INotifyUI {
public:
    struct Entry {
        std::wstring type;
        std::wstring sender;
        LPARAM lParam;
    };
    void Notify(DuiLib::TNotifyUI& msg) override {
        entries.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : L"", msg.lParam});
        if (onNotify)
            onNotify(msg);
    }
    // "type:sender" of every entry whose type is in the filter (all when empty).
    std::vector<std::wstring> Seen(const std::vector<std::wstring>& types = {}) const {
        std::vector<std::wstring> out;
        for (const Entry& e : entries) {
            bool keep = types.empty();
            for (const auto& t : types)
                keep = keep || t == e.type;
            if (keep)
                out.push_back(e.type + L":" + e.sender);
        }
        return out;
    }
    std::vector<Entry> entries;
    std::function<void(DuiLib::TNotifyUI&)> onNotify;
};

// A top-level window built from a skin file, with the callback making "ButtonGif" controls.
class SkinWindow : public DuiLib::WindowImplBase {
public:
    SkinWindow(std::wstring folder, std::wstring layout)
        : folder_(std::move(folder)), layout_(std::move(layout)) {}
    std::wstring GetWndClassName() const override { return L"ToolkitTestWindow"; }
    std::wstring GetSkinDirectory() const override { return folder_; }
    std::wstring GetLayoutFile() const override { return layout_; }
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override {
        customClasses.push_back(className);
        if (className == L"ButtonGif")
            return new DuiLib::CButtonGifUI();
        return nullptr;
    }
    void Notify(DuiLib::TNotifyUI& msg) override { recorder.Notify(msg); }
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        ++finalMessages;
        if (deleteOnFinal)
            delete this;
    }

    Recorder recorder;
    std::vector<std::wstring> customClasses;
    int finalMessages = 0;
    bool deleteOnFinal = false;

private:
    std::wstring folder_;
    std::wstring layout_;
};

// The mouse button let go at pt (client coordinates) while the calling thread waits on the network,
// as the display delivers it (posted); returns once the window has taken it.
inline bool ReleaseDuringAWait(DuiLib::WindowImplBase& window, POINT pt) {
    class SeenRelease : public DuiLib::IMessageFilterUI {
    public:
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool&) override {
            seen = seen || uMsg == WM_LBUTTONUP;
            return 0;
        }
        bool seen = false;
    } release;
    window.GetPaintManager().AddPreMessageFilter(&release);
    const bool posted = PostMessageW(window.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM((int)pt.x, (int)pt.y));
    if (posted)
        WaitKeepingWindowsAlive([&] { return release.seen; });
    window.GetPaintManager().RemovePreMessageFilter(&release);
    return posted;
}

}  // namespace toolkit_test
