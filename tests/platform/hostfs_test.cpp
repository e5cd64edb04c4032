// Host file services: names used exactly as given, relative to an open
// directory, and never a step through a symbolic link.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostfs.h"
#include "support/run.h"

namespace {

// An open directory handle for a test's temporary directory.
struct OpenDir {
    // Members are destroyed after the destructor's body has run, so the handle is closed before
    // the temporary directory object goes away.
    TempDir t;
    int fd = -1;
    OpenDir() {
        int error = 0;
        fd = hostOpenDir(t.path().c_str(), error);
        EXPECT_GE(fd, 0) << hostErrorText(error);
    }
    ~OpenDir() {
        // A failed open leaves a negative handle, which must not be closed.
        if (fd >= 0) hostClose(fd);
    }
};

TEST(HostFs, LinksInThePlaceOfAFolderOrAFileAreRefusedNotFollowed) {
    OpenDir d;
    TempDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (d.t / "dirlink").c_str()), 0);
    // This link's target does not exist. A create that followed the link would make the file in
    // the other directory, and the listing below would show it.
    ASSERT_EQ(symlink((elsewhere / "made").c_str(), (d.t / "filelink").c_str()), 0);
    writeFileBytes(d.t / "plain", "x");
    int error = 0;
    // An existing directory is normally opened by this call, but a link to one counts as not a
    // directory.
    EXPECT_EQ(hostMakeDirAt(d.fd, "dirlink", error), -1);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(hostOpenDirAt(d.fd, "dirlink", error), -1);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(hostMakeDirAt(d.fd, "plain", error), -1);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(hostCreateAt(d.fd, "filelink", error), -1);
    EXPECT_EQ(error, EEXIST);
    // Creation is exclusive: an existing file gives EEXIST and keeps its contents, as the read
    // further down confirms.
    EXPECT_EQ(hostCreateAt(d.fd, "plain", error), -1);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(listFilesRecursive(elsewhere.path()), std::vector<std::string>{});
    EXPECT_EQ(readFileBytes(d.t / "plain"), "x");

    // A rename onto a link replaces the link itself.
    int fd = hostCreateAt(d.fd, "new", error);
    ASSERT_GE(fd, 0) << hostErrorText(error);
    ASSERT_EQ(hostWriteAll(fd, "abc", 3), 0);
    hostClose(fd);
    ASSERT_EQ(hostRenameAt(d.fd, "new", "filelink"), 0);
    EXPECT_EQ(readFileBytes(d.t / "filelink"), "abc");
    EXPECT_FALSE(fileExists(elsewhere / "made"));
}

TEST(HostFs, MakeDirAtMakesOrOpensAndStatTellsKinds) {
    OpenDir d;
    int error = 0;
    int sub = hostMakeDirAt(d.fd, "sub", error);
    ASSERT_GE(sub, 0) << hostErrorText(error);
    int again = hostMakeDirAt(d.fd, "sub", error); // existing: opened
    ASSERT_GE(again, 0) << hostErrorText(error);
    // The file is made through the second handle and found under the first one's path, so both
    // stand for the same directory.
    int fd = hostCreateAt(again, "inner", error);
    ASSERT_GE(fd, 0);
    hostClose(fd);
    hostClose(again);
    EXPECT_TRUE(fileExists(d.t / "sub/inner"));
    hostClose(sub);
    EXPECT_EQ(hostOpenDirAt(d.fd, "missing", error), -1);
    EXPECT_EQ(error, ENOENT);

    // The link points nowhere, so a status call that followed it would report nothing there
    // instead of a link.
    ASSERT_EQ(symlink("nowhere", (d.t / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((d.t / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        HostKind kind;
    } cases[] = {{"sub", HostKind::directory},
                 {"sub/inner", HostKind::file},
                 {"link", HostKind::symlink},
                 {"fifo", HostKind::other},
                 {"none", HostKind::none}};
    for (const Case& c : cases) {
        HostStat st;
        // A missing name is not an error: the call returns 0 and the kind says none. A name below
        // a plain file does fail, with ENOTDIR.
        EXPECT_EQ(hostStatAt(d.fd, c.name, st), 0) << c.name;
        EXPECT_EQ(st.kind, c.kind) << c.name;
    }
    HostStat st;
    EXPECT_EQ(hostStatAt(d.fd, "sub/inner/below", st), ENOTDIR);
}

TEST(HostFs, MakeDirsMakesParentsAndRefusesAFileOnTheWay) {
    TempDir t;
    EXPECT_EQ(hostMakeDirs((t / "a/b/c").c_str()), 0);
    EXPECT_EQ(hostMakeDirs((t / "a/b/c").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat((t / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    writeFileBytes(t / "f", "");
    // A file in the last place gives the same error as one on the way, not EEXIST.
    EXPECT_EQ(hostMakeDirs((t / "f").c_str()), ENOTDIR);
    EXPECT_EQ(hostMakeDirs((t / "f/g").c_str()), ENOTDIR);
}

TEST(HostFs, TemporaryNamesAreHiddenAndFresh) {
    OpenDir d;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name;
        int error = 0;
        int fd = hostCreateTempAt(d.fd, name, error);
        ASSERT_GE(fd, 0) << hostErrorText(error);
        hostClose(fd);
        EXPECT_EQ(name[0], '.') << name;
        // The insertion reports false for a name already seen. The files are left in place, so
        // each round has to find an unused name beside the earlier ones.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(listFilesRecursive(d.t.path()).size(), 20u);
}

TEST(HostFs, ReadAllReadsFromTheStartAndTruncateMovesThePosition) {
    OpenDir d;
    int error = 0;
    int fd = hostCreateAt(d.fd, "f", error);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(hostWriteAll(fd, "0123456789", 10), 0);
    EXPECT_EQ(hostTell(fd), 10);
    std::string all;
    // The position stands at the end after the write, so a plain read from there would return
    // nothing.
    ASSERT_EQ(hostReadAll(fd, all), 0);
    EXPECT_EQ(all, "0123456789");
    EXPECT_EQ(hostTell(fd), 10); // the position is not moved by reading it all
    ASSERT_EQ(hostTruncate(fd, 4), 0);
    // Had the position stayed at 10, the next write would leave six zero bytes between "0123" and
    // "x".
    EXPECT_EQ(hostTell(fd), 4);
    ASSERT_EQ(hostWriteAll(fd, "x", 1), 0);
    ASSERT_EQ(hostReadAll(fd, all), 0);
    EXPECT_EQ(all, "0123x");
    // The time is set after the last write, since writing would move it again, and must survive
    // the close.
    ASSERT_EQ(hostSetTimes(fd, 1000000000), 0);
    hostClose(fd);
    HostStat st;
    ASSERT_EQ(hostStatAt(d.fd, "f", st), 0);
    EXPECT_EQ(st.modifyTime, 1000000000);
}

TEST(HostFs, ScratchFilesHaveNoNameAndTheNullSinkTakesEverything) {
    OpenDir d;
    int error = 0;
    int scratch = hostScratchFile(error);
    ASSERT_GE(scratch, 0) << hostErrorText(error);
    ASSERT_EQ(hostWriteAll(scratch, "kept", 4), 0);
    std::string back;
    ASSERT_EQ(hostReadAll(scratch, back), 0);
    EXPECT_EQ(back, "kept");
    struct stat st {};
    ASSERT_EQ(fstat(scratch, &st), 0);
    // No directory entry refers to the file, so its storage lasts as long as a handle is open.
    EXPECT_EQ(st.st_nlink, 0u);
    // The flag closes the handle when another program is executed, so that program does not
    // inherit it.
    EXPECT_TRUE(fcntl(scratch, F_GETFD) & FD_CLOEXEC);
    hostClose(scratch);
    int sink = hostNullSink(error);
    ASSERT_GE(sink, 0);
    // The return value is an error code, not a count, so 0 means that all four bytes were
    // accepted.
    EXPECT_EQ(hostWriteAll(sink, "gone", 4), 0);
    hostClose(sink);
}

} // namespace
