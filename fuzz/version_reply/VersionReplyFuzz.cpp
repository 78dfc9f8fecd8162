// The update service's version-check reply, read as the updater reads it.
// Oracle: no crash or exception out of the JSON reading; a usable reply's package file name is a plain
// name that comes from the address's last segment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "updater/NewVersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NewVersionInfo info;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (!info.ParseVersionReply(reply))
        return 0;
    const std::wstring& name = info.packageFileName;
    fuzz::Check(name.empty() || name.find(L'.') != std::wstring::npos, "a package file name holds a '.'");
    fuzz::Check(name.empty() || name.find(L'/') == std::wstring::npos, "a package file name holds no '/'");
    fuzz::Check(
        name.empty() || (info.updateUrl.size() > name.size() &&
                         info.updateUrl.compare(info.updateUrl.size() - name.size(), name.size(), name) == 0),
        "the package file name ends the address");
    return 0;
}
