// The file library on its own: where a replacement writes (links followed), which targets it refuses, and the
// reasons a trace target is refused. Every case works in a folder of its own.
#include "fileio/FileIo.h"

#include "fileio/ReplaceFile.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testsupport::TTempDir;

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input reader's size bounds, at the open and while it reads: a file of exactly the bound is read, one
// byte more is refused; a file whose size says less than it holds (as the kernel's files do, 0 or 4096
// whatever they hold) is stopped at the bound while it is read. The size is made to lie through the fstat
// wrapper below.
bool gSizeSaysZero = false;

// One form of a typed path: absolute against the base (or the working folder), "." parts gone, ".." kept.
TEST(FullPath, AbsoluteWithoutDotsButWithItsDotDots) {
    const struct {
        const char* Path;
        const char* Base;
        std::string Full;
    } cases[] = {
        {"/a/./b//c", "", "/a/b/c"},
        {"b/./c.bin", "/base", "/base/b/c.bin"},
        {"./c.bin", "/base/", "/base/c.bin"},
        {"/a/../b", "/base", "/a/../b"}, // through a link ".." need not lead where the text says
        {"x/../y", "/base", "/base/x/../y"},
        {"c.bin", "", (fs::current_path() / "c.bin").string()},
        {"/a/b", "/base", "/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileio::FullPath(c.Path, c.Base), c.Full) << c.Path << " against " << c.Base;
}

TEST(ReadInputFile, ReadsUpToTheBoundAndNotOneBytePast) {
    TTempDir f;
    const std::uint64_t bound = 1000;
    Write(f / "exact.map", std::string(bound, 'x'));
    Write(f / "over.map", std::string(bound + 1, 'x'));
    EXPECT_EQ(fileio::ReadInputFile(f / "exact.map", bound).size(), bound);
    EXPECT_THROW(fileio::ReadInputFile(f / "over.map", bound), fileio::EFileError);

    gSizeSaysZero = true;
    Write(f / "grows.map", std::string(5 * bound, 'x'));
    try {
        fileio::ReadInputFile(f / "grows.map", bound);
        ADD_FAILURE() << "read past the bound";
    } catch (const fileio::EFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read \"" + f / "grows.map" +
                                             "\": File too large (more than 1000 bytes; files of up to 1000 "
                                             "bytes are read)");
    }
    EXPECT_EQ(fileio::ReadInputFile(f / "exact.map", bound).size(), bound);
    gSizeSaysZero = false;
}

TEST(ResolveLinks, FollowsEveryLinkToTheFileWritten) {
    TTempDir f;
    fs::create_directory(f / "sub");
    Write(f / "sub/real.bin", "x");
    fs::create_symlink("sub/real.bin", f / "rel");       // relative to the link's folder
    fs::create_symlink(f / "rel", f / "abs");            // a link to a link
    fs::create_symlink("../sub/real.bin", f / "sub/up"); // ".." inside the link text
    fs::create_symlink("missing.bin", f / "dangling");   // to a file still to be made
    const struct {
        std::string Path, Target;
    } cases[] = {
        {f / "sub/real.bin", f / "sub/real.bin"}, {f / "rel", f / "sub/real.bin"},
        {f / "abs", f / "sub/real.bin"},          {f / "sub/up", f / "sub/../sub/real.bin"},
        {f / "dangling", f / "missing.bin"},      {f / "none.bin", f / "none.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileio::ResolveLinks(c.Path), c.Target) << c.Path;

    fs::create_symlink("loop2", f / "loop1");
    fs::create_symlink("loop1", f / "loop2");
    EXPECT_THROW(fileio::ResolveLinks(f / "loop1"), fileio::EFileError);
}

// The kernel's protected_symlinks rule, whatever the system's setting: in a world-writable sticky folder a
// link is followed only when it belongs to the caller or to the folder's owner. Needs root to plant one.
TEST(ResolveLinks, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    TTempDir f;
    Write(f / "real.bin", "old");
    for (const mode_t mode : {01777, 0777, 01755}) {
        const std::string dir = f / ("shared-" + std::to_string(mode));
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        const std::string link = dir + "/planted";
        fs::create_symlink(f / "real.bin", link);
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        if (mode == 01777) {
            EXPECT_THROW(fileio::ResolveLinks(link), fileio::EFileError);
            EXPECT_THROW(fileio::ReplaceFileWith(link, "new"), fileio::EFileError);
            EXPECT_EQ(Read(f / "real.bin"), "old");
            // The folder's owner may leave links there, and so may the caller.
            ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
            EXPECT_EQ(fileio::ResolveLinks(link), f / "real.bin");
            ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
            ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
            EXPECT_EQ(fileio::ResolveLinks(link), f / "real.bin");
        } else {
            EXPECT_EQ(fileio::ResolveLinks(link), f / "real.bin") << std::oct << mode;
        }
    }
}

// Writing through a link: the link stays, the file it names gets the bytes, with its own mode kept.
TEST(ReplaceFile, ALinkStaysAndItsTargetIsReplaced) {
    TTempDir f;
    Write(f / "real.bin", "old");
    ::chmod((f / "real.bin").c_str(), 0640);
    fs::create_symlink("real.bin", f / "link.bin");
    fileio::ReplaceFileWith(f / "link.bin", "new");
    EXPECT_TRUE(fs::is_symlink(f / "link.bin"));
    EXPECT_EQ(Read(f / "real.bin"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((f / "real.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 2);
}

// A new file never takes the place of one that appeared while it was written; no temporary file stays.
TEST(ReplaceFile, ANewFileNeverReplacesOneMadeMeanwhile) {
    TTempDir f;
    {
        fileio::TReplaceFile file(f / "a.map", fileio::TReplaceMode::New);
        file.Write("mine");
        file.Commit();
    }
    EXPECT_EQ(Read(f / "a.map"), "mine");
    {
        fileio::TReplaceFile late(f / "b.map", fileio::TReplaceMode::New);
        late.Write("late");
        Write(f / "b.map", "theirs");
        EXPECT_THROW(late.Commit(), fileio::EFileError);
    }
    EXPECT_EQ(Read(f / "b.map"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 2);
}

TEST(ReplaceFile, RefusesWhatIsNoWritableRegularFile) {
    TTempDir f;
    ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0);
    fs::create_directory(f / "dir");
    Write(f / "ro.bin", "kept");
    ::chmod((f / "ro.bin").c_str(), 0444);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = f / "sock";
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string Path, Message;
    } cases[] = {
        {f / "fifo", "Cannot replace \"" + (f / "fifo") + "\": a named pipe (FIFO), not a regular file"},
        {f / "dir", "Cannot replace \"" + (f / "dir") + "\": Is a directory"},
        {f / "ro.bin",
         "Cannot replace \"" + (f / "ro.bin") + "\": Permission denied (the file is read-only)"},
        // A device node of the system is never put at risk here: a socket stands for the other kinds.
        {f / "sock", "Cannot replace \"" + (f / "sock") + "\": a socket, not a regular file"},
        {f / "no/such.bin", "Cannot create \"" + (f / "no/such.bin") + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            fileio::TReplaceFile file(c.Path);
            ADD_FAILURE() << "accepted " << c.Path;
        } catch (const fileio::EFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    ::close(sock);
    EXPECT_EQ(Read(f / "ro.bin"), "kept");
    // Nothing but what the test made is in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 4);
}

// A new file never takes a name that is in use, whatever is there (a file, a dangling link, a folder), and
// comes out read-only; the temporary file is gone afterwards.
TEST(ReplaceFile, NewFileTakesTheFirstFreeNameAndReplacesNothing) {
    TTempDir f;
    Write(f / "a.bin", "first");
    fs::create_symlink("nowhere.bin", f / "a+2.bin");
    fs::create_directory(f / "a+3.bin");
    const auto name = [&](int n) { return f / ("a+" + std::to_string(n) + ".bin"); };
    fileio::TReplaceFile file(f / "a.bin", fileio::TReplaceMode::New);
    file.Write("fourth");
    EXPECT_EQ(file.CommitNew(name), f / "a+4.bin");
    EXPECT_EQ(Read(f / "a.bin"), "first");
    EXPECT_TRUE(fs::is_symlink(f / "a+2.bin"));
    EXPECT_FALSE(fs::exists(f / "nowhere.bin"));
    EXPECT_EQ(Read(f / "a+4.bin"), "fourth");
    struct stat st {};
    ASSERT_EQ(::stat((f / "a+4.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 4);

    // With no free name left the write fails and leaves nothing behind.
    {
        fileio::TReplaceFile taken(f / "a.bin", fileio::TReplaceMode::New);
        taken.Write("lost");
        EXPECT_THROW(taken.CommitNew(name, 3), fileio::EFileError);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 4);
}

TEST(TraceTargetProblem, RefusesTheRunsFilesMapsImagesAndOtherKinds) {
    TTempDir f;
    Write(f / "in.bin", "TEQ DEVICE IMAGE FILE\r\nunit.map\r\n");
    Write(f / "old.trace", "# an old trace\n");
    Write(f / "notes.txt", "TEQ DEVICE MAP FILE\r\n");
    fs::create_symlink("in.bin", f / "link");
    ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0);
    const std::vector<std::string> inUse{f / "in.bin", f / "out.bin"};
    const std::vector<std::string> headers{"TEQ DEVICE MAP FILE", "TEQ DEVICE IMAGE FILE"};
    const std::string used = "the command reads or writes that file";
    const struct {
        std::string Path, Reason; // "" for a trace that may go there
    } cases[] = {
        {f / "new.trace", ""},
        {f / "old.trace", ""},
        {f / "in.bin", used},
        {f / "link", used},
        {f / "out.bin", used}, // not there yet: the same file by name
        {f / "notes.txt",
         "its first line is \"TEQ DEVICE MAP FILE\": a trace never replaces a map or an image"},
        {f / "fifo", "a named pipe (FIFO), not a regular file"},
        {f.Path(), "Is a directory"},
        {"/proc/self/comm", "a file of the kernel's /proc or /sys, not an operator's file"},
        {"/sys/kernel/new.trace", "a file of the kernel's /proc or /sys, not an operator's file"},
    };
    for (const auto& c : cases) {
        const std::string problem = fileio::TraceTargetProblem(c.Path, inUse, headers);
        EXPECT_EQ(problem,
                  c.Reason.empty() ? "" : "Cannot write the trace to \"" + c.Path + "\": " + c.Reason)
            << c.Path;
    }
}

// Every file written in place goes through one opener with one set of rules: a kernel file is never opened
// (a truncate of /proc/self/comm would rename the process), nor is anything but a regular file, and a
// trace's truncate comes only after the checks.
TEST(OpenWriteFile, RefusesWhatIsNoOperatorsFileBeforeItIsOpened) {
    TTempDir f;
    Write(f / "old.trace", "kept until the checks pass");
    ASSERT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/proc/self/comm", f / "comm-link");
    const std::string kernel = "a file of the kernel's /proc or /sys, not an operator's file";
    const struct {
        std::string Path, Reason; // "" for one that opens
    } cases[] = {
        {"/proc/self/comm", kernel},
        {f / "comm-link", kernel},
        {f / "fifo", "a named pipe (FIFO), not a regular file"},
        {"/dev/null", "a character device, not a regular file"},
        {f.Path(), "Is a directory"},
        {f / "old.trace", ""},
    };
    for (const fileio::TWriteOpen how : {fileio::TWriteOpen::Append, fileio::TWriteOpen::Truncate}) {
        for (const auto& c : cases) {
            if (c.Reason.empty()) {
                const int fd = fileio::OpenWriteFile(c.Path, how);
                ::close(fd);
                EXPECT_EQ(fs::file_size(c.Path), how == fileio::TWriteOpen::Append ? 26u : 0u);
                continue;
            }
            try {
                ::close(fileio::OpenWriteFile(c.Path, how));
                ADD_FAILURE() << c.Path << " was opened";
            } catch (const fileio::EFileError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot open \"" + c.Path + "\": " + c.Reason);
            }
        }
    }
}

} // namespace

// The file library's fstat, linked through -Wl,--wrap=fstat: its size says 0 while gSizeSaysZero is set.
extern "C" int __real_fstat(int fd, struct stat* st);
extern "C" int __wrap_fstat(int fd, struct stat* st) {
    const int result = __real_fstat(fd, st);
    if (result == 0 && gSizeSaysZero && S_ISREG(st->st_mode))
        st->st_size = 0;
    return result;
}
