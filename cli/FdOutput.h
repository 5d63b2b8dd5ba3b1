#pragma once
// vantrel-cli's standard output: a stream buffer over a descriptor that keeps the reason its first write
// failed (EPIPE for `| head`, ENOSPC for a full disk), taken at the failed write itself, so that the message
// at the end names that reason and not whatever errno holds by then. After a failure the stream is bad and
// takes nothing more; the run goes on (an exchange that has begun runs to its end) and ends with status 1.

#include <ostream>
#include <streambuf>

namespace cli {

class TFdOutputBuf : public std::streambuf {
public:
    explicit TFdOutputBuf(int fd);
    ~TFdOutputBuf() override;
    TFdOutputBuf(const TFdOutputBuf&) = delete;
    TFdOutputBuf& operator=(const TFdOutputBuf&) = delete;

    // errno of the first write that failed (EIO when the system gave none); 0 while every write went out.
    int Error() const { return Error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool Drain();
    bool WriteAll(const char* data, std::size_t size);

    int Fd_;
    int Error_ = 0;
    char Buffer_[8192];
};

// The Error() of `out`'s buffer when it is a TFdOutputBuf, else 0.
int StreamError(const std::ostream& out);

} // namespace cli
