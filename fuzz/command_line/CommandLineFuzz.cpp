// The command line: as the program gets it (arguments as bytes, NUL-separated here) and as a text
// the shell layer splits into arguments. Arguments read back as given; a split never grows the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = bytes.find('\0', start);
        parts.push_back(bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    std::vector<char*> argv;
    for (std::string& part : parts)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    SetCommandLineArgs(static_cast<int>(parts.size()), argv.data());
    const std::vector<std::wstring>& args = GetCommandLineArgs();
    fuzz::Check(args.size() == parts.size(), "one argument per argv entry");
    for (std::size_t i = 0; i < parts.size(); ++i)
        fuzz::Check(args[i] == Utf8ToWide(parts[i]), "an argument reads back as given");

    const std::wstring text = Utf8ToWide(bytes);
    std::size_t total = 0;
    for (const std::wstring& arg : SplitCommandLine(text))
        total += arg.size();
    fuzz::Check(total <= text.size(), "the arguments are no longer than the text");
    return 0;
}
