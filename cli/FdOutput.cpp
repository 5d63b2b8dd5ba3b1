#include "FdOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cli {

TFdOutputBuf::TFdOutputBuf(int fd) : Fd_(fd) {
    setp(Buffer_, Buffer_ + sizeof Buffer_);
}

TFdOutputBuf::~TFdOutputBuf() {
    Drain();
}

bool TFdOutputBuf::WriteAll(const char* data, std::size_t size) {
    if (Error_ != 0)
        return false;
    while (size > 0) {
        const ssize_t n = ::write(Fd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        Error_ = n < 0 && errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool TFdOutputBuf::Drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = WriteAll(pbase(), pending);
    setp(Buffer_, Buffer_ + sizeof Buffer_);
    return ok;
}

TFdOutputBuf::int_type TFdOutputBuf::overflow(int_type c) {
    if (!Drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize TFdOutputBuf::xsputn(const char* data, std::streamsize size) {
    if (size <= epptr() - pptr()) {
        std::memcpy(pptr(), data, static_cast<std::size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    if (!Drain() || !WriteAll(data, static_cast<std::size_t>(size)))
        return 0;
    return size;
}

int TFdOutputBuf::sync() {
    return Drain() ? 0 : -1;
}

int StreamError(const std::ostream& out) {
    const auto* buf = dynamic_cast<const TFdOutputBuf*>(out.rdbuf());
    return buf ? buf->Error() : 0;
}

} // namespace cli
