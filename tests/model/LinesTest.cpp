#include "model/Lines.h"

#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace model {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

struct TReadCase {
    const char* Title;
    std::string Bytes;
    std::vector<std::string> Lines;
};

class LineReaderCases : public ::testing::TestWithParam<TReadCase> {};

// Each line read, and the end-of-file test right after it: true exactly after the file's last line.
TEST_P(LineReaderCases, ReadsLinesAndKnowsTheEnd) {
    TTempDir dir;
    const auto& c = GetParam();
    WriteBytes(dir / "f.txt", c.Bytes);
    TLineReader r(dir / "f.txt");
    std::string line;
    for (std::size_t k = 0; k < c.Lines.size(); ++k) {
        ASSERT_FALSE(r.AtEnd()) << "before line " << k;
        ASSERT_TRUE(r.ReadLine(line));
        EXPECT_EQ(line, c.Lines[k]) << "line " << k;
        EXPECT_EQ(r.AtEnd(), k + 1 == c.Lines.size()) << "after line " << k;
    }
    EXPECT_TRUE(r.AtEnd());
    line = "stale";
    EXPECT_FALSE(r.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(r.ReadLine(line));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineReaderCases,
                         ::testing::Values(TReadCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
                                           TReadCase{"LfOnly", "A\nB\n", {"A", "B"}},
                                           TReadCase{"LastLineWithoutLf", "A\r\nB", {"A", "B"}},
                                           TReadCase{"EmptyLines", "\r\n\n\r\n", {"", "", ""}},
                                           TReadCase{"EmptyFile", "", {}},
                                           TReadCase{"CrInsideKept", "A\rB\r\n", {"A\rB"}},
                                           TReadCase{"OnlyTheLastCrDropped", "A\r\r\n", {"A\r"}},
                                           TReadCase{"CrWithoutLfAtTheEndKept", "A\r", {"A\r"}},
                                           TReadCase{"BytesPassThrough",
                                                     std::string("\xE4\xF6\xFC\0\x7F|x\r\n", 9),
                                                     {std::string("\xE4\xF6\xFC\0\x7F|x", 7)}}),
                         [](const auto& info) { return std::string(info.param.Title); });

TEST(LineReader, MissingFileGivesPathAndSystemMessage) {
    TTempDir dir;
    try {
        TLineReader r(dir / "none.map");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open \"" + (dir / "none.map") + "\": No such file or directory");
    }
}

TEST(LineReader, FolderGivesReadError) {
    TTempDir dir;
    try {
        TLineReader r(dir.Path());
        std::string line;
        r.ReadLine(line);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.Path()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
}

// The bound is the largest size read, not the first size refused: a file of exactly that size is read to its
// end.
TEST(LineReader, AFileOfExactlyTheBoundIsReadWhole) {
    TTempDir dir;
    const std::string path = dir / "exact.map";
    WriteBytes(path, "TEQ DEVICE MAP FILE\r\n");
    std::filesystem::resize_file(path, fileio::kMaxInputFileSize); // sparse
    TLineReader r(path);
    std::string line;
    ASSERT_TRUE(r.ReadLine(line));
    EXPECT_EQ(line, "TEQ DEVICE MAP FILE");
    ASSERT_TRUE(r.ReadLine(line));
    EXPECT_EQ(line.size(), fileio::kMaxInputFileSize - 21);
    EXPECT_FALSE(r.ReadLine(line));
}

// Outside input that is no regular file is refused at the open, without blocking and without reading.
TEST(LineReader, OnlyRegularFilesOfBoundedSizeAreOpened) {
    TTempDir dir;
    const std::string fifo = dir / "fifo.map";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string big = dir / "big.map";
    WriteBytes(big, "TEQ DEVICE MAP FILE\r\n");
    std::filesystem::resize_file(big, fileio::kMaxInputFileSize + 1); // sparse
    const std::string dangling = dir / "dangling.map";                // its file would be one of the kernel's
    std::filesystem::create_symlink("/proc/no-such-file", dangling);
    const struct {
        std::string Path, Message;
    } cases[] = {
        {fifo, "Cannot open \"" + fifo + "\": a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "Cannot open \"/dev/zero\": a character device, not a regular file"},
        {big, "Cannot open \"" + big + "\": File too large (67108865 bytes; files of up to 64 MiB are read)"},
        {"/proc/version",
         "Cannot open \"/proc/version\": a file of the kernel's /proc file system, not a file to read"},
        {dangling,
         "Cannot open \"" + dangling + "\": a file of the kernel's /proc file system, not a file to read"},
        {"/sys/kernel/../kernel", "Cannot open \"/sys/kernel/../kernel\": a file of the kernel's /sys file "
                                  "system (\"/sys/kernel\"), not a "
                                  "file to read"},
    };
    for (const auto& c : cases) {
        try {
            TLineReader r(c.Path);
            ADD_FAILURE() << "opened " << c.Path;
        } catch (const EFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A line that does not fit in the memory left names the file instead of ending in a bare std::bad_alloc. The
// read runs in a child whose address space is capped a little above what it uses already.
TEST(LineReader, RunningOutOfMemoryNamesTheFile) {
    TTempDir dir;
    const std::string path = dir / "long.map";
    WriteBytes(path, std::string(48u << 20, 'x') + "\r\n");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            ::_exit(2);
        std::fclose(statm);
        const rlim_t cap =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (40u << 20);
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        try {
            TLineReader r(path);
            std::string line;
            r.ReadLine(line);
        } catch (const EFileError& e) {
            ::_exit(std::string(e.what()) == "Out of memory while reading \"" + path + "\"" ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(5); // read the whole line after all
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no cap, 3: another message, 4: another failure, 5: no failure";
}
#endif

TEST(LineReader, ClosedReaderReadsNothing) {
    TTempDir dir;
    WriteBytes(dir / "f.txt", "A\r\n");
    TLineReader r(dir / "f.txt");
    r.Close();
    std::string line;
    EXPECT_FALSE(r.ReadLine(line));
    EXPECT_TRUE(r.AtEnd());
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LineWriter, WritesCrLfAndReplacesOnCommit) {
    TTempDir dir;
    WriteBytes(dir / "out.bin", "old contents\r\n");
    {
        TLineWriter w(dir / "out.bin");
        w.WriteLine("A");
        w.WriteLine("");
        w.WriteLine(std::string("\xFF\0b", 3));
        EXPECT_EQ(ReadBytes(dir / "out.bin"), "old contents\r\n") << "replaced before the commit";
        w.Commit();
    }
    EXPECT_EQ(ReadBytes(dir / "out.bin"), std::string("A\r\n\r\n\xFF\0b\r\n", 10));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"}) << "temporary file left behind";
}

TEST(LineWriter, UncommittedWriterLeavesOldFileAndNoTemporary) {
    TTempDir dir;
    WriteBytes(dir / "out.bin", "old\r\n");
    {
        TLineWriter w(dir / "out.bin");
        w.WriteLine("new");
    }
    EXPECT_EQ(ReadBytes(dir / "out.bin"), "old\r\n");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(LineWriter, MissingFolderGivesPathAndSystemMessage) {
    TTempDir dir;
    try {
        TLineWriter w(dir / "no/such/out.bin");
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create \"" + (dir / "no/such/out.bin") + "\": No such file or directory");
    }
}

TEST(LineWriter, FailedRenameKeepsTargetAndRemovesTemporary) {
    TTempDir dir;
    std::filesystem::create_directories(dir / "target.bin");
    WriteBytes(dir / "target.bin/inside", "kept");
    try {
        TLineWriter w(dir / "target.bin");
        w.WriteLine("x");
        w.Commit();
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot replace \"" + (dir / "target.bin") + "\": ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(ReadBytes(dir / "target.bin/inside"), "kept");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"target.bin"});
}

TEST(LineWriter, ReplacedFileKeepsItsMode) {
    TTempDir dir;
    WriteBytes(dir / "out.bin", "old\r\n");
    ::chmod((dir / "out.bin").c_str(), 0640);
    TLineWriter w(dir / "out.bin");
    w.WriteLine("new");
    w.Commit();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(LineWriter, NewFileGetsTheUsualModeNotPrivateTemporaryMode) {
    // 0666 less the umask, whatever the umask is (and the writer never changes it).
    const struct { mode_t Umask, Mode; } cases[] = {{022, 0644}, {027, 0640}, {002, 0664}};
    for (const auto& c : cases) {
        TTempDir dir;
        mode_t old = ::umask(c.Umask);
        {
            TLineWriter w(dir / "out.bin");
            w.Commit();
        }
        const mode_t during = ::umask(old);
        EXPECT_EQ(during, c.Umask);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Mode) << std::oct << c.Umask;
        EXPECT_EQ(ReadBytes(dir / "out.bin"), "");
    }
}

TEST(LineWriter, TargetNameOfTheLongestLengthStillSaves) {
    TTempDir dir;
    const std::string name(251, 'n');
    TLineWriter w(dir / (name + ".bin"));
    w.WriteLine("x");
    w.Commit();
    EXPECT_EQ(ReadBytes(dir / (name + ".bin")), "x\r\n");
}

TEST(PathText, FileNameAndExtension) {
    struct TCase {
        std::string Path, Name, Def;
    };
    for (const TCase& c : std::vector<TCase>{{"/x/Device/unit.map", "unit.map", "/x/Device/unit.def"},
                                             {"unit.map", "unit.map", "unit.def"},
                                             {"/x/Device/noext", "noext", "/x/Device/noext.def"},
                                             {"/x/dev.d/noext", "noext", "/x/dev.d/noext.def"},
                                             {"/x/a.b.map", "a.b.map", "/x/a.b.def"},
                                             {"/x/dir/", "", "/x/dir/.def"},
                                             {"", "", ".def"}}) {
        EXPECT_EQ(FileNameOf(c.Path), c.Name) << c.Path;
        EXPECT_EQ(ChangeFileExt(c.Path, ".def"), c.Def) << c.Path;
    }
}

} // namespace
} // namespace model
