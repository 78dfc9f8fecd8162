// The configuration file as the user edits it: every key the program reads. A value never holds a
// line break: the line ending (LF or CRLF) is stripped, everything before it is the value as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/win/Config.h"

namespace {

const char* const kKeys[] = {"ApiHost", "PayHost", "WebHost", "ChatUrl", "KeyPassphrase", "ChatKey", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::ScratchFileNamedBy("OSTREL_CONFIG", "config.ini");
    // A new file each time: the reader sees a change even within one clock tick.
    fuzz::Check(WriteConfigFile(path, std::string(reinterpret_cast<const char*>(data), size)),
                "the configuration file is written");
    for (const char* key : kKeys) {
        const std::string value = GetConfigValue(key, "\n");
        if (value == "\n")
            continue;
        fuzz::Check(value.find('\n') == std::string::npos, "a value holds no line break");
    }
    return 0;
}
