// A web link without a window: a page stores an address with SetURL and opens it in the user's
// browser with OnClicked, through the desktop's opener; when that fails, an error box tells why.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/WinTypes.h"

class CHyperLink {
public:
    CHyperLink() = default;
    virtual ~CHyperLink() = default;
    CHyperLink(const CHyperLink&) = delete;
    CHyperLink& operator=(const CHyperLink&) = delete;

    void SetURL(const std::wstring& url) { m_url = url; }
    const std::wstring& GetURL() const { return m_url; }
    bool IsVisited() const { return m_visited; }

    // Opens the stored address; a failure beeps and shows the error box.
    void OnClicked();

    // Opens url with the desktop's opener. Above 32 on success.
    static std::intptr_t ShellOpenUrl(const std::wstring& url, int showCommand);
    static void ReportOpenError(std::intptr_t value);
    static std::wstring OpenErrorText(std::intptr_t value);

    // The address as it may be opened: absolute http and https addresses as they are, "www." ones
    // with "http://" in front; nothing for anything else (file addresses, paths, program names), and
    // nothing for text that could not travel as one quoted argument.
    static std::optional<std::wstring> WebAddress(const std::wstring& url);

    // Tests hear the warning beeps here (the desktop has no system sound).
    static void SetBeepHandlerForTests(std::function<void(UINT)> handler);

private:
    static void Beep(UINT type);

    // The client attaches no window, so only the state of the click is kept.
    bool m_overControl = false;
    bool m_visited = false;
    std::wstring m_url;
};
