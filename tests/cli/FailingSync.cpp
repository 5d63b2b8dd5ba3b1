// Preloaded into vantrel-cli by the batch tests: fsync and fdatasync fail with EIO for the files whose path
// ends in $VANTREL_TEST_FAILING_SYNC, as a disk that cannot keep what it was given; every other file is
// synced for real.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool Fails(int fd) {
    const char* suffix = std::getenv("VANTREL_TEST_FAILING_SYNC");
    if (suffix == nullptr || *suffix == '\0')
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const std::size_t length = std::strlen(suffix);
    return static_cast<std::size_t>(n) >= length && std::strcmp(path + n - length, suffix) == 0;
}

} // namespace

extern "C" int fsync(int fd) {
    if (Fails(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    if (Fails(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
