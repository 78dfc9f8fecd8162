/*
 * Tests the file helpers against a real temporary folder: copying over a target, walking a tree,
 * deleting, creating folder chains, renaming and joining paths. Each TEST_F gets a fresh TempDir
 * in dir_, writes its fixtures with WriteText, which also sets the mode, and checks results by
 * reading files back, by lstat, and through Walk, which collects whatever WalkFiles reports. The
 * copy tests require CopyFileReplacing to put a new file in under the target's name rather than
 * write through the old one. Open readers and symbolic links at the target are left untouched, and
 * each tested failure leaves the target as it was.
 */
#include "platform/win/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sys_support.h"

namespace {

// The stream is a temporary, so it is flushed and closed before chmod runs; chmod then sets the
// mode exactly, even when the file already existed with another mode.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened yields an empty string, because nothing is copied out of the failed
// stream.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ok is optional so tests that only need the listing can leave it out; the collected list is
// returned even when WalkFiles reports failure.
std::vector<std::string> Walk(const std::string& root, bool* ok = nullptr) {
    std::vector<std::string> paths;
    bool result = WalkFiles(root, [&](const std::string& p) { paths.push_back(p); });
    if (ok)
        *ok = result;
    return paths;
}

class FileSystemTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(FileSystemTest, CopyKeepsModeAndReplacesTarget) {
    // Each source mode is copied over a target that starts as 0666 and holds longer text, so a
    // kept target mode or leftover tail bytes would show in the checks below.
    for (mode_t mode : {0755, 0644, 0600, 0700}) {
        std::string from = dir_ / "source";
        std::string to = dir_ / "target";
        WriteText(from, "new contents " + std::to_string(mode), mode);
        WriteText(to, "old contents that are longer than the new ones", 0666);
        ASSERT_TRUE(CopyFileReplacing(from, to));
        EXPECT_EQ(ReadText(to), "new contents " + std::to_string(mode));
        EXPECT_EQ(ModeOf(to), mode);
    }
    // Nothing but the two files is left behind.
    EXPECT_EQ(Walk(dir_.path()), (std::vector<std::string>{"source", "target"}));
}

TEST_F(FileSystemTest, CopyReplacesByRenameNotInPlace) {
    std::string from = dir_ / "Update.exe.new";
    std::string to = dir_ / "Update.exe";
    WriteText(from, "new program", 0755);
    WriteText(to, "running program", 0755);
    // This descriptor on the old target stays open across the copy and must go on reading the old
    // bytes afterwards.
    int running = ::open(to.c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    ASSERT_TRUE(CopyFileReplacing(from, to));
    // A reader of the old file still sees it whole: the new file took the name, the old one was not
    // truncated and rewritten.
    char buffer[64] = {};
    ssize_t n = ::pread(running, buffer, sizeof buffer - 1, 0);
    ::close(running);
    // pread returns -1 on error, so a negative count is clamped to 0 before building the string.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "running program");
    EXPECT_EQ(ReadText(to), "new program");
}

TEST_F(FileSystemTest, CopyReplacesSymbolicLinkInsteadOfWritingThrough) {
    TempDir outside;
    WriteText(outside / "victim", "outside file");
    std::string to = dir_ / "a.dll";
    // The target name is a link into another TempDir; a copy that wrote through it would change
    // the outside file.
    ASSERT_EQ(::symlink((outside / "victim").c_str(), to.c_str()), 0);
    WriteText(dir_ / "staged", "package file");
    ASSERT_TRUE(CopyFileReplacing(dir_ / "staged", to));
    EXPECT_EQ(ReadText(outside / "victim"), "outside file");
    EXPECT_EQ(ReadText(to), "package file");
    struct stat st;
    // lstat does not follow links, so S_ISREG proves that the link itself was replaced by a
    // regular file.
    ASSERT_EQ(::lstat(to.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(FileSystemTest, CopyFailuresLeaveTargetAlone) {
    std::string to = dir_ / "target";
    WriteText(to, "kept");
    ::mkdir((dir_ / "folder").c_str(), 0755);
    // The sources are a missing path, a folder and the empty path; after each failed copy the
    // target must still read "kept".
    for (const std::string& from : {dir_ / "missing", dir_ / "folder", std::string()}) {
        EXPECT_FALSE(CopyFileReplacing(from, to)) << from;
        EXPECT_EQ(ReadText(to), "kept");
    }
    WriteText(dir_ / "source", "x");
    // A destination whose parent folders do not exist makes the copy fail.
    EXPECT_FALSE(CopyFileReplacing(dir_ / "source", dir_ / "no/such/folder/target"));
    // A link as the source is not followed (a package cannot pull in files from elsewhere).
    ASSERT_EQ(::symlink((dir_ / "source").c_str(), (dir_ / "link").c_str()), 0);
    EXPECT_FALSE(CopyFileReplacing(dir_ / "link", to));
    EXPECT_EQ(ReadText(to), "kept");
    // No temporary files are left next to the target by the failed copies: only the link, the
    // source and the target remain.
    EXPECT_EQ(Walk(dir_.path()), (std::vector<std::string>{"link", "source", "target"}));
}

TEST_F(FileSystemTest, WalkListsFilesAndNeverFollowsSymbolicLinks) {
    TempDir outside;
    WriteText(outside / "secret.txt", "outside");
    ASSERT_TRUE(CreateFolderChain(dir_ / "skin/images"));
    WriteText(dir_ / "OstrelPlayer.exe", "");
    WriteText(dir_ / "skin/main.xml", "");
    WriteText(dir_ / "skin/images/a.png", "");
    WriteText(dir_ / "README", "");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir_ / "linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (dir_ / "skin/linkfile.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (dir_ / "dangling").c_str()), 0);
    ASSERT_TRUE(CreateFolderChain(dir_ / "empty"));
    bool ok = false;
    // Links are listed as entries whether they point to a folder, a file or nothing, and they are
    // never descended into, so secret.txt never appears. The empty folder adds nothing, and the
    // order is byte order, uppercase before lowercase.
    EXPECT_EQ(Walk(dir_.path(), &ok),
              (std::vector<std::string>{"OstrelPlayer.exe", "README", "dangling", "linkdir",
                                        "skin/images/a.png", "skin/linkfile.txt", "skin/main.xml"}));
    EXPECT_TRUE(ok);
}

TEST_F(FileSystemTest, WalkOfMissingOrNonFolderRootFails) {
    WriteText(dir_ / "file", "");
    // An absent root, a regular file and the empty path all yield no paths and a false result.
    for (const std::string& root : {dir_ / "missing", dir_ / "file", std::string()}) {
        bool ok = true;
        EXPECT_TRUE(Walk(root, &ok).empty());
        EXPECT_FALSE(ok) << root;
    }
}

TEST_F(FileSystemTest, DeleteFileAt) {
    WriteText(dir_ / "file", "");
    WriteText(dir_ / "target", "kept");
    ::symlink((dir_ / "target").c_str(), (dir_ / "link").c_str());
    ::mkdir((dir_ / "folder").c_str(), 0755);
    // goneAfter means that lstat fails on the path after the call.
    struct Case {
        std::string path;
        bool result;
        bool goneAfter;
    };
    // A missing path counts as deleted, and a folder is refused and stays. The empty path fails,
    // and its goneAfter is true only because lstat on an empty path fails.
    const Case cases[] = {
        {dir_ / "file", true, true}, {dir_ / "missing", true, true},
        {dir_ / "link", true, true}, {dir_ / "folder", false, false},
        {"", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeleteFileAt(c.path), c.result) << c.path;
        struct stat st;
        EXPECT_EQ(::lstat(c.path.c_str(), &st) != 0, c.goneAfter) << c.path;
    }
    EXPECT_EQ(ReadText(dir_ / "target"), "kept");  // the link went, not what it pointed to
}

TEST_F(FileSystemTest, CreateFolderChain) {
    WriteText(dir_ / "file", "");
    struct Case {
        std::string path;
        bool result;
    };
    // Creating a chain that already exists succeeds, and a trailing slash is accepted. An existing
    // file, a path through a file and the empty path all fail.
    const Case cases[] = {
        {dir_ / "a/b/c", true}, {dir_ / "a/b/c", true},     {dir_ / "a/b/d/", true},
        {dir_ / "file", false}, {dir_ / "file/sub", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreateFolderChain(c.path), c.result) << c.path;
    EXPECT_TRUE(FolderExists(dir_ / "a/b/c"));
    EXPECT_TRUE(FolderExists(dir_ / "a/b/d"));
    // FileExists is false for a folder, so these checks tell files and folders apart.
    EXPECT_FALSE(FileExists(dir_ / "a/b/c"));
    EXPECT_TRUE(FileExists(dir_ / "file"));
}

TEST_F(FileSystemTest, RenameReplacesTarget) {
    WriteText(dir_ / "Update.exe", "new");
    WriteText(dir_ / "Update.exe.tmp", "old");
    // The fixture names are swapped on purpose: the file called Update.exe holds "new" and is
    // moved over the .tmp file, replacing its "old" contents.
    EXPECT_TRUE(RenameFile(dir_ / "Update.exe", dir_ / "Update.exe.tmp"));
    EXPECT_EQ(ReadText(dir_ / "Update.exe.tmp"), "new");
    EXPECT_FALSE(FileExists(dir_ / "Update.exe"));
    // The source is gone after the first rename, so renaming it again fails.
    EXPECT_FALSE(RenameFile(dir_ / "Update.exe", dir_ / "x"));
}

TEST(JoinPathTest, JoinsWithOneSeparator) {
    struct Case {
        std::string folder, name, expected;
    };
    // A trailing slash on the folder is not doubled, "/" gives "/x", an empty folder gives the
    // name alone, and a name with its own slashes is kept whole.
    const Case cases[] = {{"/opt/ostrel", "Update.exe", "/opt/ostrel/Update.exe"},
                          {"/opt/ostrel/", "Update.exe", "/opt/ostrel/Update.exe"},
                          {"/", "x", "/x"},
                          {"", "x", "x"},
                          {"a", "skin/b.png", "a/skin/b.png"}};
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected);
}

}  // namespace
