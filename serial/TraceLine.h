#pragma once
// A traffic trace: a line that passes every operation to another and writes what crosses the wire to a file.
//
// The file starts with one header line ("# ..."), then one line per burst: the milliseconds since the trace
// began (the time of the burst's first byte), the direction (">" sent, "<" received), the bytes in hex and
// the same bytes as text (printable ASCII as it is, any other byte as '.'):
//
//        12 > 41 54 49 0D 0A | ATI..
//        15 < 41 54 49 0D 0A 53 49 4D 0D 0A 4F 4B 0D 0A | ATI..SIM..OK..
//
// A burst is a run of bytes in one direction with no gap longer than kTraceBurstGapMs between two transfers;
// a change of direction, an open, a close or a purge ends it, and so does reaching kTraceMaxBurstBytes (the
// bytes go on in a line of their own, so that a device that streams without pause costs no more memory
// than one line). Opens, closes, purges and failures get a line
// of their own ("open /dev/ttyUSB0", "close", "purge input", "failed: <message>").
//
// Each line goes to the file with one write(2) as soon as its burst has ended, after the operation that ended
// it has run, so a trace adds no more than a write to a file to the timing of an exchange. Received bytes are
// recorded when the reader takes them. Write errors never reach the exchange: the trace stops and Error()
// tells why.
//
// Threading: one thread, as the line it wraps.

#include "serial/ComLine.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace serial {

// The longest quiet time, in milliseconds, inside one burst.
inline constexpr int kTraceBurstGapMs = 10;
// The most bytes one line of the trace holds.
inline constexpr std::size_t kTraceMaxBurstBytes = 4096;
// The trace file name that writes the trace to standard error instead of a file.
inline constexpr const char* kTraceToStderr = "-";

class TTraceLine : public TComLine {
public:
    // Creates or empties the file at `path` (mode 0644 before the umask) and writes the header; `path` "-"
    // (kTraceToStderr) writes to standard error. Only a regular file (or a new one) is taken: a FIFO, a
    // device node or a folder is refused without blocking. `line` is not owned and must outlive the trace.
    // `portName` names the port in the open lines (a TComLine has no name). Throws std::runtime_error
    // "Cannot open \"<path>\": <reason>" when the file cannot be opened; a header that cannot be written
    // (a closed pipe on stderr, a full disk) is kept in Error() as any later write error. Which files a trace
    // must not replace (the command's own inputs, maps, images) is the caller's check:
    // fileio::TraceTargetProblem.
    TTraceLine(TComLine& line, const std::string& path, std::string portName = {});
    // Writes the burst still pending and closes the file.
    ~TTraceLine() override;
    TTraceLine(const TTraceLine&) = delete;
    TTraceLine& operator=(const TTraceLine&) = delete;

    const std::string& Path() const { return FPath; }
    // The port named in the open lines; may change between exchanges (the setup dialog).
    void SetPortName(std::string name) { FPortName = std::move(name); }
    // "" while every line reached the file; else the first write error (with the path), after which nothing
    // more is written.
    const std::string& Error() const { return FError; }
    // Writes the pending burst now.
    void Flush();
    // The clock of the time stamps and the burst gaps (steady_clock::now by default); tests give a virtual
    // one. Set it before the first transfer.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> now);

    void OpenLine() override;
    void CloseLine() override;
    bool Connected() const override { return FLine.Connected(); }
    int SendBytes(const void* buffer, int count) override;
    int SendText(const std::string& text) override;
    int ReceiveBytes(void* buffer, int count) override;
    int ReceiveText(std::string& text, int count) override;
    int WaitingCount() override { return FLine.WaitingCount(); }
    void PurgeBuffers(bool input, bool output) override;

private:
    using TClock = std::chrono::steady_clock;

    void Record(char direction, const void* bytes, int count);
    void Event(const std::string& text);
    long long Stamp(TClock::time_point at) const;
    void WriteLine(const std::string& line);

    TComLine& FLine;
    std::string FPath;
    std::string FPortName;
    std::string FError;
    int FFile = -1;
    std::function<TClock::time_point()> FNow = [] { return TClock::now(); };
    TClock::time_point FStart;
    // The burst not yet written.
    char FDirection = 0; // 0: none
    std::string FBytes;
    TClock::time_point FFirst;
    TClock::time_point FLast;
};

} // namespace serial
