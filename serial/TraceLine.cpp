#include "serial/TraceLine.h"

#include "fileio/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Runs `op`; a failure gets its own trace line before it passes on unchanged.
template <class TOp>
auto Traced(TTraceLine& trace, void (TTraceLine::*note)(const std::string&), TOp op) -> decltype(op()) {
    try {
        return op();
    } catch (const std::exception& e) {
        (trace.*note)(std::string("failed: ") + e.what());
        throw;
    }
}

std::string WallClockNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
    return std::string(text, n) + millis;
}

// A regular file, created or emptied, through fileio's one write-opener: anything else (a FIFO, a device, a
// kernel file of /proc or /sys, a stranger's link in a shared folder) is refused before it is emptied, and
// the open itself does not block.
int OpenTraceFile(const std::string& path) {
    return fileio::OpenWriteFile(path, fileio::TWriteOpen::Truncate, UINT64_MAX, 0644);
}

} // namespace

TTraceLine::TTraceLine(TComLine& line, const std::string& path, std::string portName)
    : FLine(line), FPath(path), FPortName(std::move(portName)), FStart(TClock::now()) {
    if (path == kTraceToStderr) {
        FFile = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (FFile < 0) {
            throw std::runtime_error(fileio::FileErrorText("Cannot open", "standard error", errno));
        }
    } else {
        FFile = OpenTraceFile(path);
    }
    // A header that cannot be written is a write error as any later one: the exchange still runs (a unit is
    // never left half written for its trace), and Error() tells it at the end.
    WriteLine("# TEQ Vantrel traffic trace started " + WallClockNow() +
              " local time: ms since then, > sent, < received, bytes in hex | as text");
}

TTraceLine::~TTraceLine() {
    Flush();
    if (FFile >= 0) {
        ::close(FFile);
    }
}

void TTraceLine::SetClock(std::function<TClock::time_point()> now) {
    FNow = std::move(now);
    FStart = FNow();
}

long long TTraceLine::Stamp(TClock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - FStart).count();
}

void TTraceLine::WriteLine(const std::string& line) {
    if (FFile < 0 || !FError.empty()) {
        return;
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(FFile, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            FError = fileio::FileErrorText("Cannot write", FPath, n < 0 ? errno : EIO);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void TTraceLine::Flush() {
    if (FDirection == 0) {
        return;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9lld %c", Stamp(FFirst), FDirection);
    std::string line = stamp;
    line.reserve(line.size() + FBytes.size() * 4 + 3);
    for (const char c : FBytes) {
        const auto byte = static_cast<unsigned char>(c);
        line += ' ';
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
    }
    line += " | ";
    for (const char c : FBytes) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte >= 0x20 && byte < 0x7f ? c : '.';
    }
    FDirection = 0;
    FBytes.clear();
    WriteLine(line);
}

void TTraceLine::Record(char direction, const void* bytes, int count) {
    if (count <= 0) {
        return;
    }
    const TClock::time_point now = FNow();
    const auto* data = static_cast<const char*>(bytes);
    auto left = static_cast<std::size_t>(count);
    while (left > 0) {
        if (FDirection != direction || now - FLast > std::chrono::milliseconds(kTraceBurstGapMs) ||
            FBytes.size() >= kTraceMaxBurstBytes) {
            Flush();
            FDirection = direction;
            FFirst = now;
        }
        const std::size_t take = std::min(left, kTraceMaxBurstBytes - FBytes.size());
        FBytes.append(data, take);
        data += take;
        left -= take;
        FLast = now;
    }
}

void TTraceLine::Event(const std::string& text) {
    Flush();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9lld ", Stamp(FNow()));
    WriteLine(stamp + text);
}

void TTraceLine::OpenLine() {
    if (FLine.Connected()) {
        FLine.OpenLine(); // does nothing, as on the port itself
        return;
    }
    Traced(*this, &TTraceLine::Event, [this] { FLine.OpenLine(); });
    Event(FPortName.empty() ? std::string("open") : "open " + FPortName);
}

void TTraceLine::CloseLine() {
    if (!FLine.Connected()) {
        FLine.CloseLine();
        return;
    }
    Traced(*this, &TTraceLine::Event, [this] { FLine.CloseLine(); });
    Event("close");
}

int TTraceLine::SendBytes(const void* buffer, int count) {
    const int sent = Traced(*this, &TTraceLine::Event, [&] { return FLine.SendBytes(buffer, count); });
    Record('>', buffer, sent);
    return sent;
}

int TTraceLine::SendText(const std::string& text) {
    const int sent = Traced(*this, &TTraceLine::Event, [&] { return FLine.SendText(text); });
    Record('>', text.data(), sent);
    return sent;
}

int TTraceLine::ReceiveBytes(void* buffer, int count) {
    const int got = Traced(*this, &TTraceLine::Event, [&] { return FLine.ReceiveBytes(buffer, count); });
    Record('<', buffer, got);
    return got;
}

int TTraceLine::ReceiveText(std::string& text, int count) {
    const int got = Traced(*this, &TTraceLine::Event, [&] { return FLine.ReceiveText(text, count); });
    Record('<', text.data(), got);
    return got;
}

void TTraceLine::PurgeBuffers(bool input, bool output) {
    Traced(*this, &TTraceLine::Event, [&] { FLine.PurgeBuffers(input, output); });
    if (input || output) {
        Event(std::string("purge") + (input ? " input" : "") + (output ? " output" : ""));
    }
}

} // namespace serial
