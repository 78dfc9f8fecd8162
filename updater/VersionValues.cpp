#include "updater/VersionValues.h"

#include "platform/win/Registry.h"

namespace {

const wchar_t kVersionKey[] = L"software\\OstrelPlayer";

}  // namespace

std::wstring ReadLocalVersion() {
    const auto value = RegGetString(kVersionKey, L"Version");
    if (!value)
        return L"1.1.1";
    // The text ends at its first NUL, as a registry text read into a buffer does.
    const std::wstring text(value->c_str());
    return text.empty() ? L"1.1.1" : text;
}

bool WriteVersion(const std::wstring& version) {
    return RegSetString(kVersionKey, L"Version", version);
}

bool WriteUpdaterVersion(const std::wstring& version) {
    return RegSetString(kVersionKey, L"UpdaterVersion", version);
}
