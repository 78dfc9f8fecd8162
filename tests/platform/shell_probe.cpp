// A program the shell tests start: writes its working folder and its arguments, each ended by a NUL
// byte, to the file named by SHELL_PROBE_OUT (through a temporary file, so the file appears whole).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("SHELL_PROBE_OUT");
    if (!out) {
        return 2;
    }
    std::string data;
    char folder[4096];
    if (!getcwd(folder, sizeof folder)) {
        return 3;
    }
    data.append(folder).push_back('\0');
    for (int i = 0; i < argc; ++i) {
        data.append(argv[i]).push_back('\0');
    }
    const std::string temporary = std::string(out) + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        return 4;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written) {
        return 5;
    }
    return std::rename(temporary.c_str(), out) == 0 ? 0 : 6;
}
