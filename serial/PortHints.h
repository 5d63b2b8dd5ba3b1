#pragma once
// Advice for the operator when a port will not open or a USB adapter slows the line down: each piece of
// advice is one log line, which the front ends add right after the port's own message (the port itself never
// logs).

#include "serial/CPort.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace serial {

// Where the kernel's trees are. Tests point them at folders they build themselves.
struct TSystemRoots {
    std::string Sys = "/sys";
    std::string Dev = "/dev";
    std::string Proc = "/proc";
};

// Every advice line starts with this.
inline constexpr const char* kHintPrefix = "Hint: ";
// A latency timer above this many milliseconds gets the latency advice.
inline constexpr int kLatencyAdviceAboveMs = 4;
// At most this many holders of a busy port are named.
inline constexpr int kMaxHoldersNamed = 4;

// The example udev rule that the tool ships, as its file name and where it is found: in the shipped data
// folder seen from the running executable (<Proc>/self/exe), as the samples are (<prefix>/bin/ and
// <prefix>/share/vantrel/). Empty when it is not there (a build tree, an unpacked archive).
inline constexpr const char* kUdevRuleName = "60-vantrel-serial.rules";
std::string UdevRuleExample(const std::string& procRoot = "/proc");

// The advice lines for an open of `devicePath` that failed with the errno value `systemError`, in the order
// they are to be logged; empty when no advice applies:
// - EACCES, EPERM: the group that owns the device and the command that adds this user to it, with the
//   note that a new login is needed (when the user is listed in the group already, only that a new login is
//   needed); a device of the group root gets no command, as membership of root is no fix to give, but the
//   path of the example udev rule (UdevRuleExample over roots.Proc) that can give it a group; a process
//   that is in the group already gets no advice (the device's mode refuses it);
// - EBUSY, EAGAIN (another program holds the port): the processes that have it open, found by their open
//   descriptors under <Proc>/<pid>/fd, as far as this user may see them; else that another program holds it;
// - ENOENT, ENODEV, ENXIO: the ports present (ListSerialPorts over Sys and Dev), or that there are none; a
//   symbolic link whose target is gone is named as a dangling link (the device behind it has gone);
//   /dev/tty in a process without a controlling terminal is named as what it stands for;
// - ENOTTY, EISDIR, ENXIO on a path that exists but is no terminal: what it is ("is a regular file, not a
//   serial port", a directory, a FIFO, a socket, a block device, a character device that is no terminal);
// - an empty path (no port set, whatever the number): that no port is set and where to set it.
// Texts read from the system (process names, link targets) are shown with control bytes as '?'. Never
// throws.
std::vector<std::string> OpenFailureHints(const std::string& devicePath, int systemError,
                                          const TSystemRoots& roots = {});

// The same for a failure that `port`'s OpenLine raised: an EComPort number 1 with its system number, on the
// port's device path. Anything else gives no advice.
std::vector<std::string> OpenFailureHints(const TCustomComPort& port, const std::exception& failure,
                                          const TSystemRoots& roots = {});

// The advice lines after any failure that a device exchange logged, in the order they are to be logged: an
// EComPort's own Detail; for an open failure (number 1) the advice of OpenFailureHints; for a transfer,
// count, purge or settings failure with EIO, ENXIO or ENODEV, that the line hung up (device unplugged or
// powered off). Anything else gives no advice. Never throws.
std::vector<std::string> FailureHints(const TCustomComPort& port, const std::exception& failure,
                                      const TSystemRoots& roots = {});

// The latency timer of the USB adapter behind `devicePath` (a /dev path or a link to one), in milliseconds:
// <sysRoot>/class/tty/<name>/device/latency_timer. nullopt when the port has none or it cannot be read.
std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysRoot = "/sys");

// Whether the driver reports low-latency mode on the open terminal `fd` (TIOCGSERIAL); false where the driver
// cannot tell (a pseudo-terminal).
bool LowLatencyOn(int fd);

// The advice line for a port whose adapter holds received bytes longer than kLatencyAdviceAboveMs and whose
// low-latency mode is off: the file upload will be slower, and how to lower the timer (the sysfs attribute
// now, or a udev rule for good). "" when it does not apply.
std::string LatencyAdvice(const std::string& devicePath, bool lowLatency,
                          const std::string& sysRoot = "/sys");

// A line that passes every operation to a port and, after an OpenLine that opened it, checks its latency; the
// advice is logged at most once in the life of the object (the window and the command-line tool keep one per
// run). The port and the log must outlive the object.
class TLatencyWatch : public TComLine {
public:
    TLatencyWatch(TCustomComPort& port, std::function<void(const std::string&)> log,
                  std::string sysRoot = "/sys");

    bool Advised() const { return FAdvised; }

    void OpenLine() override;
    void CloseLine() override { FPort.CloseLine(); }
    bool Connected() const override { return FPort.Connected(); }
    int SendBytes(const void* buffer, int count) override { return FPort.SendBytes(buffer, count); }
    int SendText(const std::string& text) override { return FPort.SendText(text); }
    int ReceiveBytes(void* buffer, int count) override { return FPort.ReceiveBytes(buffer, count); }
    int ReceiveText(std::string& text, int count) override { return FPort.ReceiveText(text, count); }
    int WaitingCount() override { return FPort.WaitingCount(); }
    void PurgeBuffers(bool input, bool output) override { FPort.PurgeBuffers(input, output); }

private:
    TCustomComPort& FPort;
    std::function<void(const std::string&)> FLog;
    std::string FSysRoot;
    bool FAdvised = false;
};

} // namespace serial
