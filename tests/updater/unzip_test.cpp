// Unpacking packages made with minizip and with the zip tool, and removing folder trees.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateNotify.h"

namespace {

using update_test::MakeZip;
using update_test::ReadFile;
using update_test::Snapshot;
using update_test::TempFolder;
using update_test::WriteFile;
using update_test::ZipEntry;

// Masks with 07777 so the set-uid, set-gid and sticky bits are compared along with the
// permissions. lstat looks at a link itself rather than its target, and a failed lstat gives 0,
// which matches none of the expected modes.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test gets its own TempFolder. SetUp creates only the install folder, so the staging folder
// install/tmp has a parent but does not exist until UnzipPackage makes it.
class Unzip : public ::testing::Test {
protected:
    std::string Package() const { return temp_ / "package.zip"; }
    std::string Staging() const { return temp_ / "install/tmp"; }
    void SetUp() override { ::mkdir((temp_ / "install").c_str(), 0755); }
    // EXPECT_TRUE is used here because ASSERT_TRUE can only appear in a function returning void. A
    // failed MakeZip is reported, and the unpack still runs on whatever file is there.
    int Unpack(const std::vector<ZipEntry>& entries) {
        EXPECT_TRUE(MakeZip(Package(), entries));
        return UnzipPackage(Staging(), Package(), &modes_);
    }

    TempFolder temp_;
    // Filled by UnzipPackage with the full staging paths of the entries that carry a Unix mode. An
    // entry stored with mode 0, such as win.dll below, stays out of it.
    std::set<std::string> modes_;
};

// Progress starts at 70 and shares 10 points among the entries. The expected values fit 70 +
// 10*i/n in integer division for entry i of n. With n = 4, i = 1 gives 72 (72.5 truncated) and i =
// 3 gives 77.
TEST_F(Unzip, UnpacksFilesAndFoldersWithExactSizesAndProgress) {
    update_test::NotifyRecorder progress;
    EXPECT_EQ(
        Unpack(
            {{"one.bin", "x"}, {"empty.txt", ""}, {"data/", ""}, {"data/a.dll", std::string(300000, 'a')}}),
        UNZIP_DONE);
    EXPECT_EQ(ReadFile(Staging() + "/one.bin"), "x");
    EXPECT_EQ(ReadFile(Staging() + "/empty.txt"), "");
    EXPECT_EQ(ReadFile(Staging() + "/data/a.dll"), std::string(300000, 'a'));
    EXPECT_EQ(progress.Progress(), (std::vector<int>{70, 72, 75, 77}));
}

// Same rule with n = 3: i = 1 gives 73 (73.33 truncated) and i = 2 gives 76 (76.67 truncated).
TEST_F(Unzip, ThreeEntriesPost70And73And76) {
    update_test::NotifyRecorder progress;
    EXPECT_EQ(Unpack({{"a.dll", "a"}, {"b.dll", "b"}, {"c.dll", "c"}}), UNZIP_DONE);
    EXPECT_EQ(progress.Progress(), (std::vector<int>{70, 73, 76}));
}

// The expected modes fit (mode & 0755) | 0200. For example, 04777 & 0755 gives 0755, and 0444 |
// 0200 gives 0644, while 0600 passes unchanged.
TEST_F(Unzip, KeepsUnixExecutableBitsAndWithheldReadRights) {
    EXPECT_EQ(Unpack({{"run.sh", "#!/bin/sh\n", 0100755},
                      {"lib.so", "l", 0100644},
                      {"odd.bin", "o", 0104777},
                      {"client.key", "k", 0100600},
                      {"ro.txt", "r", 0100444},
                      {"win.dll", "w", 0}}),
              UNZIP_DONE);
    EXPECT_EQ(ModeOf(Staging() + "/run.sh"), 0755u);
    EXPECT_EQ(ModeOf(Staging() + "/lib.so"), 0644u);
    EXPECT_EQ(ModeOf(Staging() + "/odd.bin"), 0755u);     // no set-uid, nothing writable for others
    EXPECT_EQ(ModeOf(Staging() + "/client.key"), 0600u);  // a private key stays private
    EXPECT_EQ(ModeOf(Staging() + "/ro.txt"), 0644u);      // the user can still replace it
    // win.dll, stored with mode 0, is the one entry missing from this set.
    EXPECT_EQ(modes_,
              (std::set<std::string>{Staging() + "/run.sh", Staging() + "/lib.so", Staging() + "/odd.bin",
                                     Staging() + "/client.key", Staging() + "/ro.txt"}));
}

TEST_F(Unzip, RemovesAnEarlierStagingFolderFirst) {
    WriteFile(Staging() + "/stale/old.dll", "stale");
    EXPECT_EQ(Unpack({{"a.dll", "a"}}), UNZIP_DONE);
    // A size of 1 means neither the stale folder nor its file survived; only a.dll remains.
    EXPECT_EQ(Snapshot(Staging()).size(), 1u);
}

// Each bad entry follows a good one, so a refusal must fail the whole unpack even after a good
// entry. Staging and the package are removed after every round. This lets the whole temporary tree
// be compared with the snapshot taken before, which proves that nothing was written outside
// staging, including through the link entry's target.
TEST_F(Unzip, RefusesEveryEntryThatWouldLeaveTheStagingFolder) {
    const std::string longName(600, 'n');
    const ZipEntry refused[] = {{"../x.dll", "evil"}, {"..\\x.dll", "evil"},
                                {"/abs.dll", "evil"}, {"\\abs.dll", "evil"},
                                {"C:x.dll", "evil"},  {"data/../../x.dll", "evil"},
                                {longName, "evil"},   {"link.dll", "../outside/keep.txt", 0120777}};
    WriteFile(temp_ / "outside/keep.txt", "kept");
    const auto before = Snapshot(temp_.Path());
    for (const ZipEntry& entry : refused) {
        // The name is cut to 30 characters so the 600-character case keeps failure messages short.
        EXPECT_EQ(Unpack({{"good.dll", "g"}, entry}), UNZIP_BAD_ENTRY) << entry.name.substr(0, 30);
        DeleteTree(Staging());
        ::unlink(Package().c_str());
        EXPECT_EQ(update_test::TreeDiff(before, Snapshot(temp_.Path())), "") << entry.name.substr(0, 30);
    }
}

TEST_F(Unzip, RefusesANameWithANulInIt) {
    // minizip cuts such a name at the NUL unless the stored length is looked at: "a" would be written.
    ASSERT_TRUE(MakeZip(Package(), {{"aXb.dll", "data"}}));
    std::string bytes = ReadFile(Package());
    // The name sits in both the local header and the central directory. After the 'X' at at + 1
    // becomes NUL, the name no longer matches at at, so find(…, at) moves on to the next copy.
    for (std::size_t at = bytes.find("aXb.dll"); at != std::string::npos; at = bytes.find("aXb.dll", at))
        bytes[at + 1] = '\0';
    WriteFile(Package(), bytes);
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_BAD_ENTRY);
    EXPECT_FALSE(std::filesystem::exists(Staging() + "/a"));
}

TEST_F(Unzip, FailsEntriesWhoseDataIsDamaged) {
    // A stored entry with one byte flipped: only the checksum tells.
    ASSERT_TRUE(MakeZip(Package(), {{"a.dll", std::string(5000, 'q'), 0, true}}));
    std::string bytes = ReadFile(Package());
    // The entry is stored, not compressed, so its 5000 bytes appear verbatim in the file and can
    // be found and altered in place.
    const std::size_t data = bytes.find(std::string(5000, 'q'));
    ASSERT_NE(data, std::string::npos);
    bytes[data + 2500] = 'r';
    WriteFile(Package(), bytes);
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_WRITE_FAILED);

    // Corrupt deflate data: minizip's read fails on every call; the unpacking still ends.
    std::string random;
    // (i * 7919) ^ (i >> 3) taken as a char repeats only every 2048 bytes. The deflated data
    // therefore stays long, and the overwrite of bytes 60 to 399 stays within the file.
    for (int i = 0; i < 20000; ++i)
        random.push_back(static_cast<char>((i * 7919) ^ (i >> 3)));
    ASSERT_TRUE(MakeZip(Package(), {{"b.dll", random}}));
    bytes = ReadFile(Package());
    for (std::size_t i = 60; i < 400; ++i)
        bytes[i] = static_cast<char>(0xFF);
    WriteFile(Package(), bytes);
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_WRITE_FAILED);
}

TEST_F(Unzip, RefusesWhatIsNoArchive) {
    // Both a missing archive and an empty staging path count as no path. A file that exists but is
    // not a zip fails later, at opening.
    EXPECT_EQ(UnzipPackage(Staging(), temp_ / "missing.zip"), UNZIP_NO_PATH);
    EXPECT_EQ(UnzipPackage("", Package()), UNZIP_NO_PATH);
    WriteFile(Package(), "this is not a zip file at all");
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_OPEN_FAILED);
    // The central directory cut off.
    ASSERT_TRUE(MakeZip(Package(), {{"a.dll", std::string(1000, 'a')}, {"b.dll", "b"}}));
    const std::string bytes = ReadFile(Package());
    // For an archive without a comment, dropping the last 30 bytes removes the whole 22-byte end
    // record and 8 bytes of the central directory before it.
    WriteFile(Package(), bytes.substr(0, bytes.size() - 30));
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_OPEN_FAILED);
}

// Folders come from folder entries or from the paths of files, in any order; a file that stands where a
// folder must go fails.
TEST_F(Unzip, FoldersComeFromEntriesOrFromThePathsOfFiles) {
    // files lists paths that must be regular files afterwards. An empty list checks only the
    // result.
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        int result;
        std::vector<std::string> files;
    } cases[] = {
        {"no folder entry", {{"data/a.dll", "a"}}, UNZIP_DONE, {"data/a.dll"}},
        {"deep, no folder entries",
         {{"a/b/c/d.dll", "d"}, {"a/e.dll", "e"}},
         UNZIP_DONE,
         {"a/b/c/d.dll", "a/e.dll"}},
        {"folder entry after its file", {{"data/a.dll", "a"}, {"data/", ""}}, UNZIP_DONE, {"data/a.dll"}},
        {"folder listed twice", {{"data/", ""}, {"data/", ""}}, UNZIP_DONE, {}},
        {"backslashes and doubled separators",
         {{"win\\sub\\x.dll", "x"}, {"two//y.dll", "y"}},
         UNZIP_DONE,
         {"win/sub/x.dll", "two/y.dll"}},
        {"a file where a folder must go", {{"data", "file"}, {"data/a.dll", "a"}}, UNZIP_WRITE_FAILED, {}},
        {"a folder where a file must go", {{"data/", ""}, {"data", "file"}}, UNZIP_WRITE_FAILED, {}},
    };
    // Staging is not cleared between cases, because UnzipPackage removes an earlier staging folder
    // first. Unlinking the package makes each MakeZip start from no file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(Package().c_str());
        EXPECT_EQ(Unpack(c.entries), c.result);
        for (const std::string& file : c.files)
            EXPECT_TRUE(std::filesystem::is_regular_file(Staging() + "/" + file)) << file;
    }
}

// Archives that other tools write: without folder entries (zip -D, Python's zipfile file by file),
// 7-Zip's, and libarchive's (sizes in data descriptors after the data).
TEST_F(Unzip, UnpacksWhatOtherArchiversMake) {
    const std::string source = temp_ / "source";
    WriteFile(source + "/OstrelPlayer.exe", "client", 0755);
    WriteFile(source + "/skin/resource/main.xml", "<Window/>", 0644);
    WriteFile(source + "/skin/resource/中文.png", std::string(70000, 'p'), 0644);
    WriteFile(source + "/empty.dat", "", 0644);
    // Only files are written, never the folders os.walk yields, so the archive has no folder
    // entries.
    const std::string pythonFiles =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        for f in files:\n"
        "            z.write(os.path.join(root, f))\n";
    struct Case {
        const char* name;
        std::vector<std::string> command;
        // Set to false for 7-Zip, whose archives are compared without their modes.
        bool keepsModes;
    } cases[] = {
        {"zip -D", {"zip", "-q", "-r", "-D", "-X", Package(), "."}, true},
        {"Python's zipfile, files only", {"python3", "-c", pythonFiles, Package()}, true},
        {"7-Zip", {"7zz", "a", "-tzip", "-bd", "-bso0", Package(), "."}, false},
        {"bsdtar", {"bsdtar", "--format", "zip", "-cf", Package(), "."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(Package().c_str());
        // RunProgram runs the tool in source, as the "." arguments and os.walk('.') need, so the
        // stored names are relative.
        ASSERT_EQ(update_test::RunProgram(c.command, source), 0);
        ASSERT_EQ(UnzipPackage(Staging(), Package()), UNZIP_DONE);
        auto expected = Snapshot(source);
        auto actual = Snapshot(Staging());
        if (!c.keepsModes) {
            for (auto* tree : {&expected, &actual})
                for (auto& [path, what] : *tree)
                    what = what.substr(0, 2) + (what.size() > 7 ? what.substr(7) : "");  // "f 0644 bytes"
        }
        EXPECT_EQ(update_test::TreeDiff(expected, actual), "");
    }
}

// minizip refuses an archive that is only its end record; the unpacking tells it from a broken one.
TEST_F(Unzip, AnArchiveWithoutEntriesUnpacksToAnEmptyFolder) {
    // This is the 22-byte end-of-central-directory record with every field zero: no entries, a
    // central directory of size 0 at offset 0, and no comment.
    const std::string record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    std::string oneEntry = record;
    // Offsets 8 and 10 hold the entry counts for this disk and in total. Setting both to 1 claims
    // an entry that no central directory holds.
    oneEntry[8] = oneEntry[10] = 1;
    std::string commented = record;
    // Offset 20 is the comment length. It is set to 7 to match the "comment" appended below. In
    // the "followed by bytes" case, the two extra bytes are not covered by any comment length.
    commented[20] = 7;
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        int result;
    } cases[] = {
        {"minizip", [](const std::string& path) { return MakeZip(path, {}); }, UNZIP_DONE},
        {"Python's zipfile",
         [](const std::string& path) {
             return update_test::RunProgram({"python3", "-c",
                                             "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').close()",
                                             path}) == 0;
         },
         UNZIP_DONE},
        {"with a comment",
         [&](const std::string& path) {
             WriteFile(path, commented + "comment");
             return true;
         },
         UNZIP_DONE},
        {"counting an entry it lacks",
         [&](const std::string& path) {
             WriteFile(path, oneEntry);
             return true;
         },
         UNZIP_OPEN_FAILED},
        {"followed by bytes",
         [&](const std::string& path) {
             WriteFile(path, record + "xx");
             return true;
         },
         UNZIP_OPEN_FAILED},
        {"cut short",
         [&](const std::string& path) {
             // This keeps 21 of the 22 bytes, so the last byte of the comment length is missing.
             WriteFile(path, record.substr(0, 21));
             return true;
         },
         UNZIP_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        ::unlink(Package().c_str());
        ASSERT_TRUE(c.make(Package())) << c.what;
        EXPECT_EQ(UnzipPackage(Staging(), Package()), c.result) << c.what;
        // Even when opening fails, staging is left as an existing, empty folder.
        EXPECT_TRUE(std::filesystem::is_directory(Staging())) << c.what;
        EXPECT_TRUE(Snapshot(Staging()).empty()) << c.what;
    }
}

// An archive nobody here wrote: folders, empty files, Chinese names, executable bits.
// In plain and in ZIP64 form (zip -fz; what zip tools write for large packages): minizip's 32-bit entry
// information gives the sizes of the ZIP64 extra field as 4294967295.
TEST_F(Unzip, UnpacksWhatTheZipToolMakes) {
    const std::string source = temp_ / "source";
    WriteFile(source + "/OstrelPlayer.exe", "client", 0755);
    WriteFile(source + "/空文件.txt", "", 0644);
    WriteFile(source + "/中文目录/说明.txt", "说明", 0644);
    WriteFile(source + "/bin/run.sh", "#!/bin/sh\n", 0755);
    WriteFile(source + "/bin/deep/empty.dat", "", 0644);
    WriteFile(source + "/big.dat", std::string(300000, 'b'), 0644);
    // The same source is packed twice, first in plain form and then in ZIP64 form. The package is
    // unlinked first so that the tool starts from no archive.
    for (const bool zip64 : {false, true}) {
        ::unlink(Package().c_str());
        ASSERT_TRUE(update_test::MakeZipWithTool(Package(), source, false, zip64));
        ASSERT_EQ(UnzipPackage(Staging(), Package()), UNZIP_DONE) << zip64;
        EXPECT_EQ(update_test::TreeDiff(Snapshot(source), Snapshot(Staging())), "") << zip64;
    }
}

// Python's zipfile with ZIP64 local records for every entry, as it writes them for entries over 2 GiB.
TEST_F(Unzip, UnpacksZip64EntriesOfPythonsZipfile) {
    // The folder entry data/ comes first. 'new a' * 1000 yields 5000 bytes, and data/b.dll is
    // empty; both are checked below.
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(zipfile.ZipInfo('data/'), b'')\n"
        "    for name, data in (('a.dll', b'new a' * 1000), ('data/b.dll', b''), ('c.dll', b'c')):\n"
        "        with z.open(name, 'w', force_zip64=True) as f:\n"
        "            f.write(data)\n";
    ASSERT_EQ(update_test::RunProgram({"python3", "-c", script, Package()}), 0);
    ASSERT_EQ(UnzipPackage(Staging(), Package()), UNZIP_DONE);
    EXPECT_EQ(ReadFile(Staging() + "/a.dll").size(), 5000u);
    EXPECT_EQ(ReadFile(Staging() + "/data/b.dll"), "");
    EXPECT_EQ(ReadFile(Staging() + "/c.dll"), "c");
}

TEST_F(Unzip, RefusesTheZipToolsLinkEntries) {
    const std::string source = temp_ / "source";
    WriteFile(source + "/a.dll", "a");
    WriteFile(temp_ / "outside/secret.txt", "secret");
    ASSERT_EQ(::symlink((temp_ / "outside/secret.txt").c_str(), (source + "/link.txt").c_str()), 0);
    // link.txt is a symbolic link to a file outside source. The archive is built with the third
    // argument set to true.
    ASSERT_TRUE(update_test::MakeZipWithTool(Package(), source, true));
    const auto outside = Snapshot(temp_ / "outside");
    EXPECT_EQ(UnzipPackage(Staging(), Package()), UNZIP_BAD_ENTRY);
    // The outside folder must look exactly as before, whatever the unpack managed to do.
    EXPECT_EQ(Snapshot(temp_ / "outside"), outside);
}

// Two links point to target: one inside the tree and one that is itself the path handed to
// DeleteTree. Both must go while target stays whole.
TEST(DeleteTreeTest, RemovesLinksWithoutEnteringThem) {
    TempFolder temp;
    WriteFile(temp / "target/keep.txt", "kept");
    WriteFile(temp / "tree/sub/a.txt", "a");
    ASSERT_EQ(::symlink((temp / "target").c_str(), (temp / "tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "target").c_str(), (temp / "staging").c_str()), 0);
    EXPECT_TRUE(DeleteTree(temp / "tree"));
    EXPECT_TRUE(DeleteTree(temp / "staging"));  // the staging folder itself a link
    EXPECT_FALSE(DeleteTree(""));
    const auto left = Snapshot(temp.Path());
    // The two entries left are target and target/keep.txt; the tree and both links are gone.
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(ReadFile(temp / "target/keep.txt"), "kept");
}

}  // namespace
