// A skin file as a window loads it: built by the dialog builder into a paint manager, laid out and
// painted once. The input is written as "fuzz.xml" in a folder of its own that is the skin folder, so
// <Include source="fuzz.xml"/> reaches the input itself. Element classes the builder does not know
// become plain containers, as the client's factory makes its pages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/toolkit/DuiLib.h"
#include "platform/win/CodePage.h"

namespace {

using namespace DuiLib;

class AnyClassFactory : public IDialogBuilderCallback {
public:
    CControlUI* CreateCustomControl(const std::wstring& /*className*/) override { return new CContainerUI(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool folderSet = [] {
        CPaintManagerUI::SetResourcePath(Utf8ToWide(fuzz::ScratchFolder().string() + "/"));
        return true;
    }();
    (void)folderSet;
    fuzz::WriteFile(fuzz::ScratchFolder() / "fuzz.xml", data, size);
    AnyClassFactory factory;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"fuzz.xml", nullptr, &factory, &manager);
    if (root != nullptr && manager.AttachDialog(root))
        manager.Render();
    return 0;
}
