/*
 * Keeps the program's arguments as wide strings in one process-wide vector. The argc/argv overload
 * converts each argument from UTF-8 and hands the list to the vector overload, which replaces the
 * stored list. GetCommandLineArgs returns a reference to that same vector.
 */
#include "platform/win/CommandLine.h"

#include "platform/win/CodePage.h"

namespace {
// Never destroyed: read until the very end of the program.
std::vector<std::wstring>& Args() {
    static auto* args = new std::vector<std::wstring>;
    return *args;
}
}  // namespace

void SetCommandLineArgs(int argc, char** argv) {
    std::vector<std::wstring> args;
    // Stops at a null argv or at the first null entry, even when argc counts further.
    for (int i = 0; i < argc && argv && argv[i]; ++i) {
        args.push_back(Utf8ToWide(argv[i]));
    }
    SetCommandLineArgs(std::move(args));
}

void SetCommandLineArgs(std::vector<std::wstring> args) {
    Args() = std::move(args);
}

const std::vector<std::wstring>& GetCommandLineArgs() {
    return Args();
}
