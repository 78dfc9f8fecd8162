// The update journal left in an install folder: the input is its log and the names of its saved files,
// and the recovery that either program runs at its start settles it.
//
// Input: a flag byte, the saved files' names (one a line; "@name" makes a link that leads out of the
// install folder), a NUL, then the log. With the flag's low bit set every line of the log gets its check
// appended first, so that the fuzzing reaches what the records say and not only the checks.
// Oracle: no crash; nothing outside the install folder is created, changed or removed; a recovery that
// reports settled leaves no journal and exactly the tree as it was (a committed update) or the tree the
// undo of the log's lines up to the last that checks describes, worked out here on a map of the tree.
#include <limits.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "updater/UpdateJournal.h"

namespace {

namespace fs = std::filesystem;

std::string Describe(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "gone";
    std::ostringstream out;
    out << std::oct << (st.st_mode & 0170777) << ' ';
    if (S_ISLNK(st.st_mode))
        out << "-> " << fs::read_symlink(path).string();
    else if (S_ISREG(st.st_mode))
        out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

using Tree = std::map<std::string, std::string>;

// Every path below root (relative, as named: a link is not resolved), but those below skip.
Tree Snapshot(const fs::path& root, const fs::path& skip = {}) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        tree[it->path().lexically_relative(root).string()] = Describe(it->path());
    }
    return tree;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each line that ends with a line feed gets the CRC-32 chained over the lines before it.
std::string Seal(const std::string& log) {
    std::string sealed;
    uLong chain = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string body = log.substr(start, end - start);
        chain = ::crc32(chain, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        char check[9];
        std::snprintf(check, sizeof check, "%08lx", chain);
        sealed += body + " " + check + "\n";
    }
    return sealed + log.substr(start);
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool HasChildren(const Tree& tree, const std::string& folder) {
    const auto next = tree.upper_bound(folder);
    return next != tree.end() && next->first.rfind(folder + "/", 0) == 0;
}

// The records of the log as the recovery reads them: the text of each line up to the last one whose
// check holds (chained over every line before it); whatever follows was never synced.
std::vector<std::string> ReadRecords(const std::string& log) {
    std::vector<std::string> bodies;
    std::size_t good = 0;
    uLong chain = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        const std::size_t blank = line.rfind(' ');
        bodies.push_back(line.substr(0, blank));
        chain = ::crc32(chain, reinterpret_cast<const Bytef*>(bodies.back().data()),
                        static_cast<uInt>(bodies.back().size()));
        char check[9];
        std::snprintf(check, sizeof check, "%08lx", chain);
        if (blank != std::string::npos && line.substr(blank + 1) == check)
            good = bodies.size();
    }
    bodies.resize(good);
    return bodies;
}

// The tree an undo of the (settled, so well-formed) records leaves, from the tree before the recovery;
// saved: the journal's saved files by name.
Tree Undone(Tree tree, const std::vector<std::string>& read, const Tree& saved) {
    std::vector<std::vector<std::string>> records;
    bool changesBegan = false;
    for (const std::string& body : read) {
        const std::vector<std::string> f = Fields(body);
        if (f.empty())
            continue;
        if (f[0] == "S")
            changesBegan = true;
        else
            records.push_back(f);
    }
    if (!changesBegan)
        return tree;
    auto restore = [&](const std::string& name, const std::string& path) { tree[path] = saved.at(name); };
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const std::vector<std::string>& f = *it;
        const char kind = f[0][0];
        const std::string path = FromHex(kind == 'D' || kind == 'A' ? f[1] : f[2]);
        const auto at = tree.find(path);
        const bool folder = at != tree.end() && at->second.rfind("40", 0) == 0;
        if (kind == 'D' && folder && !HasChildren(tree, path))
            tree.erase(path);
        if (kind == 'A' && at != tree.end() && !folder)
            tree.erase(path);
        if (kind == 'R' || kind == 'X' || kind == 'U')
            restore(f[1], path);
        if (kind == 'U' && f[4] == "1")
            restore(f[1] + ".prev", FromHex(f[3]));
        else if (kind == 'U')
            tree.erase(FromHex(f[3]));
    }
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ScratchFileNamedBy("OSTREL_REGISTRY", "registry");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = input.find('\0');
    if (split == std::string::npos)
        return 0;
    const bool seal = (data[0] & 1) != 0;
    const std::string log = seal ? Seal(input.substr(split + 1)) : input.substr(split + 1);

    const fs::path root = fuzz::ScratchFolder() / "journal";
    fs::remove_all(root);
    const fs::path install = root / "install";
    const fs::path journal = install / kJournalFolderName;
    fs::create_directories(install / "skin");
    fs::create_directories(root / "outside" / "folder");
    WriteText(install / "OstrelPlayer.exe", "new client");
    WriteText(install / "Update.exe", "new updater");
    WriteText(install / "Update.exe.tmp", "old updater");
    WriteText(install / "a.dll", "new a");
    WriteText(install / "skin" / "x.png", "new picture");
    WriteText(root / "outside" / "passwd", "not the updater's");
    WriteText(root / "outside" / "folder" / "kept", "not the updater's");
    fs::create_symlink("../outside", install / "linked");
    fs::create_directories(journal);
    std::istringstream names(input.substr(0, split));
    for (std::string name; std::getline(names, name);) {
        const bool link = !name.empty() && name[0] == '@';
        if (link)
            name.erase(0, 1);
        // The harness itself writes only inside the journal, names a file system can hold.
        if (name.empty() || name == "." || name == ".." || name == "log" || name.size() > NAME_MAX ||
            name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
            fs::exists(fs::symlink_status(journal / name)))
            continue;
        if (link)
            fs::create_symlink("../../outside/passwd", journal / name);
        else
            WriteText(journal / name, "saved " + name);
    }
    WriteText(journal / "log", log);

    const Tree outside = Snapshot(root, install);
    const Tree before = Snapshot(install, journal);
    Tree saved;
    for (const auto& entry : fs::directory_iterator(journal))
        saved[entry.path().filename().string()] = Describe(entry.path());
    // Committed: a line that checks is a commit record (one in the tail after the last such line is not).
    const std::vector<std::string> records = ReadRecords(log);
    bool committed = false;
    for (const std::string& body : records)
        committed = committed || body.rfind("C ", 0) == 0;

    const RecoveryResult result = RecoverInterruptedUpdate(install.string());
    fuzz::Check(result == RECOVERY_SETTLED || result == RECOVERY_KEPT, "a journal was found");
    fuzz::Check(Snapshot(root, install) == outside, "nothing outside the install folder changed");
    if (result == RECOVERY_SETTLED) {
        fuzz::Check(!fs::exists(fs::symlink_status(journal)), "a settled journal is removed");
        const Tree after = Snapshot(install);
        if (committed)
            fuzz::Check(after == before, "a committed update leaves the tree as it was");
        else
            fuzz::Check(after == Undone(before, records, saved), "an undone update leaves the old tree");
    }
    fs::remove_all(root);
    return 0;
}
