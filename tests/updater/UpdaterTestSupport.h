// Shared pieces of the updater tests: temporary folders, a snapshot of a folder tree (bytes, modes,
// links), packages made with minizip and with the zip tool, and the world of one update run (a copied
// install folder, certificates, configuration, registry, the update server).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "platform/win/Config.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/Window.h"
#include "testbed/ApiServer.h"
#include "testbed/TestCertificates.h"
#include "testbed/UpdateServer.h"
#include "tests/end-to-end/TempFolder.h"
#include "updater/ClientProcesses.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateJournal.h"
#include "updater/UpdateNotify.h"

extern char** environ;

namespace update_test {

inline constexpr const char* kPassphrase = "update-pass";
inline constexpr const wchar_t* kVersionKey = L"software\\OstrelPlayer";

using TempFolder = e2e::TempFolder;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(path.c_str(), mode);
}

// Records what the engine posts to the updater's dialog: a window of this thread as the main window.
class NotifyRecorder {
public:
    NotifyRecorder() {
        window_ =
            CreateWindowExW(0, L"Probe", L"", 0, 0, 0, 10, 10, nullptr,
                            [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                if (message == WM_UPDATE_NOTIFY)
                                    posts_.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
                                return 0;
                            });
        SetUpdateMainWindow(window_);
    }
    ~NotifyRecorder() {
        SetUpdateMainWindow(nullptr);
        DestroyWindow(window_);
    }
    NotifyRecorder(const NotifyRecorder&) = delete;
    NotifyRecorder& operator=(const NotifyRecorder&) = delete;

    // (kind, value) of every post so far.
    std::vector<std::pair<int, int>> Posts() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return posts_;
    }
    std::vector<int> Progress() {
        std::vector<int> values;
        for (const auto& [kind, value] : Posts()) {
            if (kind == UPDATE_PROGRESS)
                values.push_back(value);
        }
        return values;
    }

private:
    HWND window_ = nullptr;
    std::vector<std::pair<int, int>> posts_;
};

inline ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every entry below root by relative path: "d <mode>" for folders, "f <mode> <bytes>" for files,
// "l <target>" for links. Links are never followed.
using Tree = std::map<std::string, std::string>;

inline void SnapshotInto(const std::string& root, const std::string& relative, Tree& tree) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + rel;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            tree[rel] = "l " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            tree[rel] = std::string("d ") + mode;
            SnapshotInto(root, rel, tree);
        } else {
            tree[rel] = std::string("f ") + mode + " " + ReadFile(path);
        }
    }
}

inline Tree Snapshot(const std::string& root) {
    Tree tree;
    SnapshotInto(root, "", tree);
    return tree;
}

// The tree without the staging folder "tmp", whose staged files an apply moves into place.
inline Tree WithoutStaging(Tree tree) {
    for (auto it = tree.begin(); it != tree.end();) {
        if (it->first == "tmp" || it->first.rfind("tmp/", 0) == 0)
            it = tree.erase(it);
        else
            ++it;
    }
    return tree;
}

// Lines "path: what differs", for readable failures.
inline std::string TreeDiff(const Tree& expected, const Tree& actual) {
    std::string diff;
    for (const auto& [path, what] : expected) {
        auto it = actual.find(path);
        if (it == actual.end())
            diff += "missing: " + path + "\n";
        else if (it->second != what)
            diff +=
                "changed: " + path + " (" + what.substr(0, 40) + " -> " + it->second.substr(0, 40) + ")\n";
    }
    for (const auto& [path, what] : actual) {
        if (!expected.count(path))
            diff += "added: " + path + " (" + what.substr(0, 40) + ")\n";
    }
    return diff;
}

// One entry of a package made with minizip.
struct ZipEntry {
    std::string name;
    std::string data;
    int unixMode = 0;     // 0: a Windows-made entry without Unix mode bits
    bool stored = false;  // no compression
};

// Writes the entries in order; a Unix mode goes into the external attributes with "made by Unix".
inline bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
        const uLong madeBy = entry.unixMode ? (3u << 8) | 20u : 20u;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           entry.stored ? 0 : Z_DEFLATED,
                                           entry.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                           Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0) == ZIP_OK;
        ok = ok &&
             zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Runs a program with arguments (no shell) in folder; its exit code, or -1.
inline int RunProgram(const std::vector<std::string>& args, const std::string& folder = "") {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The zip tool, archiving the contents of folder recursively (with -y: links as links; with -fz: in
// ZIP64 form).
inline bool MakeZipWithTool(const std::string& zipPath, const std::string& folder, bool keepLinks = false,
                            bool zip64 = false) {
    std::vector<std::string> args = {"zip", "-q", "-r", "-X"};
    if (keepLinks)
        args.push_back("-y");
    if (zip64)
        args.push_back("-fz");
    args.push_back(zipPath);
    args.push_back(".");
    return RunProgram(args, folder) == 0;
}

// The world of one update run: a copied install folder (program files, certificates), the
// configuration naming this test's loopback address, its own registry store, no real client process
// ever touched, and the update server with the client certificate required.
class UpdateWorld {
public:
    UpdateWorld() {
        address_ = testbed::PickLoopbackAddress();
        if (address_.empty())
            throw std::runtime_error("no free loopback address");
        if (!testbed::MakeTestCertificates(temp_ / "certs", address_, kPassphrase, certs_))
            throw std::runtime_error("certificates");
        install_ = temp_ / "install";
        MakeInstallFolder(install_);
        outside_ = temp_ / "outside";
        WriteFile(outside_ + "/keep.txt", "outside the install folder");
        SetProgramPathForTests(install_ + "/Update.exe");
        configPath_ = temp_ / "config.ini";
        WriteConfigFile(configPath_, "ApiHost=" + address_ + "\nKeyPassphrase=" + kPassphrase + "\n");
        ::setenv("OSTREL_CONFIG", configPath_.c_str(), 1);
        registryPath_ = temp_ / "registry";
        ::setenv("OSTREL_REGISTRY", registryPath_.c_str(), 1);
        RegSetString(kVersionKey, L"Version", L"1.2.3");
        SetClientProcessControlForTests({[this](const std::string& name) {
                                             ++stopCalls_;
                                             lastFind_ = name;
                                             return std::vector<pid_t>{};
                                         },
                                         [](pid_t) { return true; }});
        TransferLimits limits;
        limits.connectTimeoutMs = 5000;
        limits.lowSpeedSeconds = 2;
        SetDefaultTransferLimits(limits);
    }
    ~UpdateWorld() {
        server_.Stop();
        SetDefaultTransferLimits(TransferLimits{});
        SetClientProcessControlForTests({});
        SetProgramPathForTests("");
        ::unsetenv("OSTREL_CONFIG");
        ::unsetenv("OSTREL_REGISTRY");
    }

    // The installed program of the tests: the client, the updater, libraries, a skin picture, a
    // file without '.', the certificates.
    void MakeInstallFolder(const std::string& folder) const {
        WriteFile(folder + "/OstrelPlayer.exe", "old client", 0755);
        WriteFile(folder + "/Update.exe", "old updater", 0755);
        WriteFile(folder + "/a.dll", "old a", 0644);
        WriteFile(folder + "/old.dll", "old library", 0644);
        WriteFile(folder + "/README", "no dot: never touched", 0644);
        WriteFile(folder + "/skin/x.png", "old picture", 0644);
        ::chmod((folder + "/skin").c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        if (!testbed::InstallClientCertificates(certs_, folder))
            throw std::runtime_error("install certificates");
    }

    bool StartServer() {
        testbed::UpdateServerOptions options;
        options.address = address_;
        options.certFile = certs_.serverCert;
        options.keyFile = certs_.serverKey;
        options.clientCaFile = certs_.caCert;
        return server_.Start(options);
    }

    // The version reply offering version with the package at path on this server.
    std::string VersionReply(const std::string& version, const std::string& packagePath) const {
        return R"({"resultCode":0,"resultInfo":{"versionCode":")" + version + R"(","updateUrl":")" +
               server_.Origin() + packagePath + R"(","updateMust":"0","versionDesc":"修复"}})";
    }

    std::wstring InstalledVersion() const { return RegGetString(kVersionKey, L"Version").value_or(L""); }

    const std::string& Address() const { return address_; }
    testbed::UpdateServer& Server() { return server_; }
    const testbed::TestCertificates& Certs() const { return certs_; }
    const std::string& Install() const { return install_; }
    const std::string& Outside() const { return outside_; }
    const std::string& Root() const { return temp_.Path(); }
    std::string TempPath(const std::string& name) const { return temp_ / name; }
    int StopCalls() const { return stopCalls_; }
    const std::string& LastFind() const { return lastFind_; }

private:
    TempFolder temp_;
    std::string address_;
    testbed::TestCertificates certs_;
    std::string install_;
    std::string outside_;
    std::string configPath_;
    std::string registryPath_;
    testbed::UpdateServer server_;
    int stopCalls_ = 0;
    std::string lastFind_;
};

inline std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The lines of a text, each with its line feed; what follows the last line feed is left out.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start + 1));
    return lines;
}

// A log as an apply writes it: each line closed by the CRC-32 chained over the lines before it.
inline std::string CheckedLog(const std::vector<std::string>& bodies) {
    std::string log;
    uLong chain = 0;
    for (const std::string& body : bodies) {
        chain = ::crc32(chain, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        char check[9];
        std::snprintf(check, sizeof check, "%08lx", chain);
        log += body + " " + check + "\n";
    }
    return log;
}

// Installed files whose names the zip rule refuses but a Linux file system holds: a path of more than
// 600 bytes, a colon, a leading backslash, ".." between backslashes, bytes that are not UTF-8. No
// package can hold them, so an apply deletes them; their folders stay.
inline std::vector<std::string> OddInstalledNames() {
    std::string deep;
    for (const char* part : {"长", "路"})
        for (int i = 0; i < 80; ++i)
            deep += part;
    std::string longPath = deep.substr(0, 240) + "/" + deep.substr(240) + "/";
    for (int i = 0; i < 40; ++i)
        longPath += "径";
    longPath += ".dll";
    return {longPath, "a:b.txt", "\\lead.txt", "x\\..\\y.txt", "\xff\xfe\x80old.dll"};
}

inline void WriteOddInstalledFiles(const std::string& install) {
    for (const std::string& name : OddInstalledNames())
        WriteFile(install + "/" + name, "odd " + std::to_string(name.size()));
}

// A journal left by an earlier apply whose log does not read (a record's check changed, with a good
// record after it), with its saved copies: the recovery keeps it as it is.
inline void PlantUnreadableJournal(const std::string& install) {
    const std::string journal = install + "/" + kJournalFolderName;
    std::string log = CheckedLog({"R 0 " + Hex("a.dll"), "X 1 " + Hex("old.dll"), "S"});
    char& check = log[log.find("\nS ") - 1];
    check = check == '0' ? '1' : '0';
    WriteFile(journal + "/log", log, 0600);
    WriteFile(journal + "/0", "a saved a.dll");
    WriteFile(journal + "/1", "a saved old.dll");
}

// The package's program files: the complete set, laid out as installed (folders, an empty file, Chinese
// names, executable bits, the certificates of the install).
inline void MakePackageSource(const UpdateWorld& world, const std::string& folder, bool large = true) {
    WriteFile(folder + "/OstrelPlayer.exe", "new client", 0755);
    WriteFile(folder + "/Update.exe", "new updater", 0755);
    WriteFile(folder + "/a.dll", "new a", 0644);
    WriteFile(folder + "/new/b.dll", "b", 0644);
    WriteFile(folder + "/skin/x.png", "new picture", 0644);
    WriteFile(folder + "/空文件.txt", "", 0644);
    WriteFile(folder + "/中文/说明.txt", "更新说明", 0644);
    WriteFile(folder + "/bin/run.sh", "#!/bin/sh\necho run\n", 0755);
    if (large)
        WriteFile(folder + "/big.dat", std::string(3 << 20, 'z'), 0644);
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        WriteFile(folder + "/" + cert, ReadFile(world.Install() + "/" + cert), 0644);
    for (const char* sub : {"", "/new", "/skin", "/中文", "/bin"})
        ::chmod((folder + sub).c_str(), 0755);
}

}  // namespace update_test
