#include "FileFaults.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
int __real_openat(int dirfd, const char* path, int flags, ...);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file);
int __real_fflush(std::FILE* file);
int __real_fsync(int fd);
int __real_fclose(std::FILE* file);
int __real_rename(const char* from, const char* to);
}

namespace soak {

namespace {

TFileFault Armed;
long Written = 0;

// True when the armed call `call` is to fail now (errno set), or never returns when it is to kill.
bool Strike(TFileCall call) {
    if (Armed.Call != call)
        return false;
    if (Armed.Kill)
        ::kill(::getpid(), Armed.Signal);
    errno = Armed.Error;
    return true;
}

} // namespace

void ArmFileFault(const TFileFault& fault) {
    Armed = fault;
    Written = 0;
}

} // namespace soak

using soak::TFileCall;

extern "C" {

// The temporary file is the one file a save creates (O_CREAT); other opens pass untouched.
int __wrap_openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
        if (soak::Strike(TFileCall::Create))
            return -1;
    }
    return __real_openat(dirfd, path, flags, mode);
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
    if (soak::Armed.Call == TFileCall::Write && size == 1) {
        const long room = soak::Armed.AfterBytes - soak::Written;
        if (static_cast<long>(count) > room) {
            // The bytes that fit go out, as on a device that fills up in the middle of a write.
            std::size_t done = room > 0 ? __real_fwrite(data, 1, static_cast<std::size_t>(room), file) : 0;
            soak::Written += static_cast<long>(done);
            __real_fflush(file);
            soak::Strike(TFileCall::Write);
            return done;
        }
        soak::Written += static_cast<long>(count);
    }
    return __real_fwrite(data, size, count, file);
}

int __wrap_fflush(std::FILE* file) {
    if (file && soak::Strike(TFileCall::Flush))
        return EOF;
    return __real_fflush(file);
}

int __wrap_fsync(int fd) {
    if (soak::Strike(TFileCall::Sync))
        return -1;
    return __real_fsync(fd);
}

int __wrap_fclose(std::FILE* file) {
    if (soak::Armed.Call == TFileCall::Close) {
        __real_fclose(file); // the stream is gone either way, as after a real failing close
        soak::Strike(TFileCall::Close);
        return EOF;
    }
    return __real_fclose(file);
}

int __wrap_rename(const char* from, const char* to) {
    if (soak::Strike(TFileCall::Rename))
        return -1;
    return __real_rename(from, to);
}

} // extern "C"
