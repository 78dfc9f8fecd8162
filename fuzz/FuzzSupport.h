// Shared helpers of the fuzz targets: a scratch folder per process and a check that ends the run with
// a finding when a property of the code under test does not hold.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// A folder below the temporary folder, made once per process and named after it. libFuzzer's processes
// end without running exit handlers, so each new one removes the folders of processes that are gone.
inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        const std::string prefix = "ostrel_fuzz_";
        const auto temp = std::filesystem::temp_directory_path();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
        auto dir = temp / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

// A file of the scratch folder, made the one the environment variable names (the stores read their
// path from one).
inline std::string ScratchFileNamedBy(const char* variable, const char* name) {
    std::string path = (ScratchFolder() / name).string();
    ::setenv(variable, path.c_str(), 1);
    return path;
}

inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// libFuzzer keeps the input of a run that aborts.
inline void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz
