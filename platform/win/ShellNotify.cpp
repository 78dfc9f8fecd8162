/*
 * Keeps the notification area as an in-memory table of icons, keyed by window and id and guarded
 * by one mutex. Shell_NotifyIconW adds, changes and removes entries, and GetNotifyIcons returns a
 * copy of the table. RestartTaskbar empties the table, then posts the registered "TaskbarCreated"
 * message to each top-level window of each queue so their owners can add their icons again.
 * RegisterWindowMessageW gives out ids from 0xC000 up, one per lower-cased name.
 */
#include "platform/win/ShellNotify.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/win/MessageCore.h"
#include "platform/win/MessageQueue.h"

namespace {

struct NotifyArea {
    std::mutex mutex;
    std::vector<NotifyIconState> icons;
    // Counts every Shell_NotifyIconW call, including calls that fail.
    std::size_t calls = 0;
};

NotifyArea& Area() {
    static NotifyArea* area = new NotifyArea;  // never destroyed: icons may be removed at exit
    return *area;
}

// Copies only the parts whose flag is set in uFlags. hidden changes only when NIF_STATE is set and
// NIS_HIDDEN is in the mask. The NIF_INFO texts are not stored.
void Apply(NotifyIconState& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE)
        icon.uCallbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON)
        icon.hIcon = data.hIcon;
    if (data.uFlags & NIF_TIP)
        icon.tip = data.szTip;
    if ((data.uFlags & NIF_STATE) && (data.dwStateMask & NIS_HIDDEN))
        icon.hidden = (data.dwState & NIS_HIDDEN) != 0;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data) {
    NotifyArea& area = Area();
    std::lock_guard lock(area.mutex);
    // Counted before the arguments are checked, so a call with null data or a null window still
    // counts.
    ++area.calls;
    if (data == nullptr || data->hWnd == nullptr)
        return FALSE;
    // (hWnd, uID) names one icon, and NIM_ADD refuses a pair already present, so there is at most
    // one entry per pair.
    auto it = std::find_if(area.icons.begin(), area.icons.end(), [data](const NotifyIconState& icon) {
        return icon.hWnd == data->hWnd && icon.uID == data->uID;
    });
    switch (message) {
        case NIM_ADD: {
            if (it != area.icons.end())
                return FALSE;
            NotifyIconState icon;
            icon.hWnd = data->hWnd;
            icon.uID = data->uID;
            Apply(icon, *data);
            area.icons.push_back(icon);
            return TRUE;
        }
        case NIM_MODIFY:
            if (it == area.icons.end())
                return FALSE;
            Apply(*it, *data);
            return TRUE;
        case NIM_DELETE:
            if (it == area.icons.end())
                return FALSE;
            area.icons.erase(it);
            return TRUE;
        default:
            return FALSE;
    }
}

std::vector<NotifyIconState> GetNotifyIcons() {
    NotifyArea& area = Area();
    std::lock_guard lock(area.mutex);
    return area.icons;
}

std::size_t GetNotifyIconCallCount() {
    NotifyArea& area = Area();
    std::lock_guard lock(area.mutex);
    return area.calls;
}

void RestartTaskbar() {
    {
        NotifyArea& area = Area();
        std::lock_guard lock(area.mutex);
        // The table is emptied before the messages go out, so an owner that re-adds its icon on
        // TaskbarCreated finds no entry and its NIM_ADD succeeds.
        area.icons.clear();
    }
    const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
    for (const auto& queue : wincore::AllQueues()) {
        for (const auto& record : wincore::WindowsOfThread(queue->threadId)) {
            if (record->IsTopLevel())
                PostMessageW(record->handle, created, 0, 0);
        }
    }
}

UINT RegisterWindowMessageW(const std::wstring& name) {
    if (name.empty())
        return 0;
    static std::mutex mutex;
    static auto* ids = new std::map<std::wstring, UINT>;  // never destroyed: ids outlive static objects
    std::wstring key = name;
    // Lower-casing with towlower makes "TaskbarCreated" and "taskbarcreated" one key.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
    std::lock_guard lock(mutex);
    // The id is 0xC000 plus the map's size before the insert, so the first name gets 0xC000 and
    // the second 0xC001. emplace keeps an existing entry, so a repeated name returns its first id.
    auto [it, added] = ids->emplace(key, static_cast<UINT>(0xC000 + ids->size()));
    return it->second;
}
