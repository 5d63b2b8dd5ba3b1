// The file library on its own: where a replacement writes (links followed), which targets it refuses, and the
// reasons a trace target is refused. Every case works in a folder of its own.
#include "fileio/FileIo.h"

#include "fileio/ReplaceFile.h"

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

class TFolder {
public:
    TFolder() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-fileio-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Path_ = pattern;
    }
    ~TFolder() {
        std::error_code ec;
        fs::remove_all(Path_, ec);
    }
    std::string operator/(const std::string& name) const { return Path_ + "/" + name; }
    const std::string& Path() const { return Path_; }

private:
    std::string Path_;
};

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResolveLinks, FollowsEveryLinkToTheFileWritten) {
    TFolder f;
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

// Writing through a link: the link stays, the file it names gets the bytes, with its own mode kept.
TEST(ReplaceFile, ALinkStaysAndItsTargetIsReplaced) {
    TFolder f;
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
    TFolder f;
    {
        fileio::TReplaceFile file(f / "a.map");
        file.Write("mine");
        file.CommitNew();
    }
    EXPECT_EQ(Read(f / "a.map"), "mine");
    {
        fileio::TReplaceFile late(f / "b.map");
        late.Write("late");
        Write(f / "b.map", "theirs");
        EXPECT_THROW(late.CommitNew(), fileio::EFileError);
    }
    EXPECT_EQ(Read(f / "b.map"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.Path()), fs::directory_iterator()), 2);
}

TEST(ReplaceFile, RefusesWhatIsNoWritableRegularFile) {
    TFolder f;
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

TEST(TraceTargetProblem, RefusesTheRunsFilesMapsImagesAndOtherKinds) {
    TFolder f;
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
    };
    for (const auto& c : cases) {
        const std::string problem = fileio::TraceTargetProblem(c.Path, inUse, headers);
        EXPECT_EQ(problem,
                  c.Reason.empty() ? "" : "Cannot write the trace to \"" + c.Path + "\": " + c.Reason)
            << c.Path;
    }
}

} // namespace
