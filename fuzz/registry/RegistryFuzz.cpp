// The registry store's file as another process (or a damaged disk) may leave it: the program's values
// are read from it, then written. A write keeps every other value and gives back what was written,
// also for text that arrives in the file as arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/win/CodePage.h"
#include "platform/win/Registry.h"

namespace {

const wchar_t kProfileKey[] = L"Software\\OstrelPlayer\\OstrelPlayer\\OstrelPlayer";
const wchar_t kVersionKey[] = L"Software\\OstrelPlayer";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFileNamedBy("OSTREL_REGISTRY", "registry");
    fuzz::WriteFile(path, data, size);

    const std::optional<std::wstring> userName = RegGetString(kProfileKey, L"UserName");
    const std::optional<DWORD> mode = RegGetDword(kProfileKey, L"VideoSpeedMode");
    RegGetString(kVersionKey, L"Version");

    const std::wstring text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::Check(RegSetString(kVersionKey, L"Version", text), "the store takes a write");
    fuzz::Check(RegGetString(kVersionKey, L"version") == text, "a text value reads back as written");
    fuzz::Check(RegSetDword(kProfileKey, L"AutoLogin", 0xFFFFFFFFu), "the store takes a number");
    fuzz::Check(RegGetDword(kProfileKey, L"AUTOLOGIN") == 0xFFFFFFFFu, "a number reads back as written");
    fuzz::Check(RegGetString(kProfileKey, L"UserName") == userName, "a write keeps the other values");
    fuzz::Check(RegGetDword(kProfileKey, L"VideoSpeedMode") == mode, "a write keeps the other numbers");
    return 0;
}
