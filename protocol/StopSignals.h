#pragma once
// The signals that stop a run of the tool. While a TStopSignals lives, each of its signals (Ctrl+C's SIGINT,
// SIGTERM, and for a device command SIGHUP) only marks the run as stopped: the run sees it at its next wait
// and ends as the window's Cancel does. A second one ends the program at once. The old actions come back
// when the guard goes. One guard at a time.

#include <csignal>
#include <initializer_list>
#include <sys/types.h>
#include <vector>

namespace protocol {

// The signals that stop a device command and a batch: Ctrl+C's SIGINT, SIGTERM, and SIGHUP (a closed
// terminal, a dropped SSH session of the line PC).
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

class TStopSignals {
public:
    // kStopSignals.
    TStopSignals();
    explicit TStopSignals(std::initializer_list<int> signals);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // True once one of the signals has come (since the last guard was made).
    static bool Requested();

private:
    std::vector<int> Signals_;
    std::vector<struct sigaction> Old_;
};

// A process group the run started (an --on-unit hook and what it started) that must not outlive the program:
// while a TStopGroup lives, the second stop signal, which ends the program at once, kills that group first
// (SIGKILL). Up to 64 groups at once (one per jig); more are not watched.
class TStopGroup {
public:
    explicit TStopGroup(pid_t group);
    ~TStopGroup();
    TStopGroup(const TStopGroup&) = delete;
    TStopGroup& operator=(const TStopGroup&) = delete;

private:
    int Slot_ = -1;
};

// A closed pipe (`| head`) or a file size limit must not kill a run half way: with SIGPIPE and SIGXFSZ
// ignored the write fails with EPIPE or EFBIG instead, and the run handles that as the failure it is.
void IgnoreWriteSignals();

} // namespace protocol
