#include "SimDevice.h"

#include "Answers.h"
#include "Commands.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace devsim {

namespace {

using TClock = std::chrono::steady_clock;
using TTime = TClock::time_point;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::string SysError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Thrown inside the serving thread to leave it: Stop() was called, or the line is gone.
struct TLeave {};

} // namespace

// The serving engine: the pseudo-terminal, the line collection, the pacing and the wire faults around the
// device logic of Answers.h.
//
// The lock rule: Mutex guards the members of the first group, which the observers read from their own
// threads. The serving thread takes it in one place for the device logic (Locked: a step of AnswerLine or
// AnswerByte reads and changes State) and for short copies and flags, never while it sleeps, polls or
// writes: an answer is computed under the lock and sent after it is released.
//
// Owner-thread-only: Start(), Stop() and the destructor, called from the thread that owns the TSimDevice
// (they start and join the serving thread). Every other public call is safe from any thread.
struct TSimDevice::TImpl {
    // Shared with the observers, under Mutex.
    mutable std::mutex Mutex;
    TState State;
    TFaults PendingFaults;
    std::string ReceivedBytes;
    bool Waiting = false;    // the thread is idle in its input wait with nothing unprocessed
    unsigned long Wakes = 0; // counts the ends of those waits
    bool HungUp = false;
    bool Running = false;
    std::string Path;
    // Changed under Mutex (by the serving thread's hang-up, or by Start() and Stop() while no serving thread
    // runs) so that the observers may read it under Mutex; the serving thread reads it without.
    int Master = -1;

    // Set by Start() before the serving thread starts and released by Stop() after it has ended; read by the
    // serving thread in between.
    int Slave = -1; // kept open so that the tool's open/close cycles never hang the line up
    int Wake = -1;  // eventfd that interrupts every wait of the thread on Stop()
    std::thread Thread;
    std::atomic<bool> StopFlag{false};

    // Serving thread only (reset by Start() before the thread runs).
    TFaults Faults; // PendingFaults as they were at the start of the current command line
    TTransfer Transfer;
    std::string Line;
    bool LineTooLong = false;
    std::deque<std::pair<unsigned char, TTime>> Pending; // read from the master, not yet processed
    TTime RxClock{};           // when the last received byte has fully arrived on the paced line
    TTime TxClock{};           // when the last sent byte has fully left on the paced line
    TTime LastActivity{};      // last byte sent or taken, for abandoning a stalled transfer
    TTime EventTime{};         // arrival of the byte being handled
    bool ExchangeSent = false; // a byte of the current command's exchange has been sent
    long HangCount = -1; // bytes of the current exchange counted for HangUpAfterBytes, -1 when not counting

    explicit TImpl(TState initial) : State(std::move(initial)) {}

    nanoseconds ByteTime() const {
        if (Faults.BaudRate <= 0)
            return nanoseconds(0);
        long bits = Faults.FrameBits > 0 ? Faults.FrameBits : 10;
        return nanoseconds(1'000'000'000LL * bits / Faults.BaudRate);
    }

    // Sleeps until `deadline`; leaves the thread when Stop() is called meanwhile.
    void SleepUntil(TTime deadline) {
        for (;;) {
            if (StopFlag)
                throw TLeave{};
            auto now = TClock::now();
            if (now >= deadline)
                return;
            auto left = std::chrono::duration_cast<nanoseconds>(deadline - now).count();
            timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
            pollfd pfd{Wake, POLLIN, 0};
            ppoll(&pfd, 1, &ts, nullptr);
        }
    }

    void WriteByte(unsigned char byte) {
        TTime giveUp = TClock::now() + milliseconds(kTransferQuietMs);
        for (;;) {
            ssize_t n = ::write(Master, &byte, 1);
            if (n == 1)
                return;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                throw TLeave{};
            // Nobody reads the port and its input queue is full: a real line would overrun, so drop what the
            // tool never took rather than stall for ever.
            if (TClock::now() >= giveUp) {
                tcflush(Slave, TCIFLUSH);
                giveUp = TClock::now() + milliseconds(kTransferQuietMs);
                continue;
            }
            pollfd pfd[2] = {{Master, POLLOUT, 0}, {Wake, POLLIN, 0}};
            ::poll(pfd, 2, 20);
            if (StopFlag)
                throw TLeave{};
        }
    }

    // Sends one answer: the reply to a command line (`commandAnswer`) or to a byte of a transfer.
    void Send(const std::string& bytes, bool commandAnswer) {
        if (Faults.Silent || bytes.empty())
            return;
        std::string out = commandAnswer ? Faults.Garbage + bytes : bytes;
        TTime t = EventTime + milliseconds(Faults.LatencyMs);
        if (commandAnswer)
            t += milliseconds(Faults.FirstByteDelayMs);
        for (unsigned char byte : out) {
            if (ExchangeSent)
                t += milliseconds(Faults.InterByteDelayMs);
            if (t < TxClock)
                t = TxClock;
            t += ByteTime();
            SleepUntil(t);
            WriteByte(byte);
            TxClock = t;
            ExchangeSent = true;
        }
        LastActivity = TClock::now();
    }

    void Send(const TAnswer& answer) { Send(answer.Bytes, answer.CommandAnswer); }

    // The one place where the serving thread runs the device logic: under Mutex, as the observers read
    // State. The answer is sent by the caller, after the lock is released.
    template <class Step>
    TAnswer Locked(Step step) {
        std::lock_guard lock(Mutex);
        return step();
    }

    void HangUp() {
        std::lock_guard lock(Mutex);
        ::close(Master);
        Master = -1;
        HungUp = true;
        throw TLeave{};
    }

    void EndExchange() {
        Transfer.Phase = TPhase::Line;
        HangCount = -1;
    }

    void Dispatch(const std::string& line) {
        {
            std::lock_guard lock(Mutex);
            Faults = PendingFaults;
        }
        ExchangeSent = false;
        if (Faults.HangUpAfterBytes >= 0 && line.rfind(Faults.HangUpCommand, 0) == 0) {
            if (HangCount >= Faults.HangUpAfterBytes)
                HangUp();
        } else {
            HangCount = -1;
        }
        const TAnswer answer = Locked([&] { return AnswerLine(State, Transfer, Faults, line, LineTooLong); });
        Send(answer);
        if (Transfer.Phase == TPhase::Line)
            EndExchange();
    }

    void TakeLineByte(unsigned char byte) {
        if (Line.empty() && !LineTooLong) {
            // Between commands: line ends, stray pacing characters and padding zeros are not a command.
            if (byte < 0x20 || byte == static_cast<unsigned char>(kPaceChar))
                return;
            HangCount = 0;
        }
        if (HangCount >= 0)
            ++HangCount;
        if (byte == '\n') {
            std::string line = Line;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Line.clear();
            Dispatch(line);
            LineTooLong = false;
            return;
        }
        if (Line.size() >= kMaxLineBytes) {
            LineTooLong = true;
            Line.clear();
            Line.push_back('x'); // keeps the line "started" so that its bytes are not taken for a new one
            return;
        }
        Line.push_back(static_cast<char>(byte));
    }

    void Take(unsigned char byte) {
        if (Transfer.Phase != TPhase::Line && HangCount >= 0) {
            if (++HangCount >= Faults.HangUpAfterBytes)
                HangUp();
        }
        if (Transfer.Phase == TPhase::Line) {
            TakeLineByte(byte);
        } else {
            const TAnswer answer = Locked([&] { return AnswerByte(State, Transfer, Faults, byte); });
            if (!answer.Taken) {
                // The tool gave up on the read: this byte starts the next command line.
                EndExchange();
                TakeLineByte(byte);
            } else {
                Send(answer);
                if (Transfer.Phase == TPhase::Line)
                    EndExchange();
            }
        }
        LastActivity = TClock::now();
    }

    // Reads what the master has, stamping each byte with its arrival on the paced line.
    void ReadInput() {
        unsigned char buf[4096];
        for (;;) {
            ssize_t n = ::read(Master, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // EAGAIN: drained; EIO: no slave open at the moment (ours always is)
            TTime now = TClock::now();
            {
                std::lock_guard lock(Mutex);
                ReceivedBytes.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (RxClock < now)
                    RxClock = now;
                RxClock += ByteTime();
                Pending.emplace_back(buf[i], RxClock);
            }
        }
    }

    void Serve() {
        try {
            LastActivity = TClock::now();
            for (;;) {
                if (StopFlag)
                    return;
                if (!Pending.empty()) {
                    auto [byte, arrival] = Pending.front();
                    Pending.pop_front();
                    SleepUntil(arrival);
                    EventTime = arrival;
                    Take(byte);
                    continue;
                }
                int timeout = -1;
                if (Transfer.Phase != TPhase::Line) {
                    auto left = std::chrono::duration_cast<milliseconds>(
                                    LastActivity + milliseconds(kTransferQuietMs) - TClock::now())
                                    .count();
                    if (left <= 0) {
                        EndExchange(); // abandoned, nothing of it stored
                        continue;
                    }
                    timeout = static_cast<int>(left) + 1;
                }
                {
                    std::lock_guard lock(Mutex);
                    Waiting = true;
                }
                pollfd pfd[2] = {{Master, POLLIN, 0}, {Wake, POLLIN, 0}};
                ::poll(pfd, 2, timeout);
                {
                    std::lock_guard lock(Mutex);
                    Waiting = false;
                    ++Wakes;
                }
                if (!StopFlag && (pfd[0].revents & POLLIN))
                    ReadInput();
            }
        } catch (const TLeave&) {
        }
        std::lock_guard lock(Mutex);
        Waiting = false;
    }

    // Waits until the device has taken everything the tool sent: idle in its input wait with nothing pending,
    // seen twice a few milliseconds apart because the tool's bytes reach the master a moment after its write.
    void WaitQuiet() const {
        TTime giveUp = TClock::now() + milliseconds(2000);
        int calm = 0;
        unsigned long wakes = 0;
        while (TClock::now() < giveUp) {
            {
                std::lock_guard lock(Mutex);
                if (!Running || HungUp || Master < 0)
                    return;
                int pending = 0;
                bool quiet = Waiting && ::ioctl(Master, FIONREAD, &pending) == 0 && pending == 0;
                calm = quiet && (calm == 0 || wakes == Wakes) ? calm + 1 : 0;
                wakes = Wakes;
                if (calm >= 3)
                    return;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
};

TSimDevice::TSimDevice(TState initial) : Impl(std::make_unique<TImpl>(std::move(initial))) {}

TSimDevice::~TSimDevice() {
    Stop();
}

void TSimDevice::Start() {
    TImpl& d = *Impl;
    if (d.Running)
        return;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw ESimDevice(SysError("Cannot open a pseudo-terminal"));
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        std::string msg = SysError("Cannot set up the pseudo-terminal");
        ::close(master);
        throw ESimDevice(msg);
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::string msg = SysError(std::string("Cannot open ") + name);
        ::close(master);
        throw ESimDevice(msg);
    }
    // A fresh pseudo-terminal is cooked and echoes; the device's line is raw 8-bit both ways.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        std::string msg = SysError("Cannot create an event descriptor");
        ::close(slave);
        ::close(master);
        throw ESimDevice(msg);
    }
    {
        std::lock_guard lock(d.Mutex);
        d.Master = master;
        d.Slave = slave;
        d.Wake = wake;
        d.Path = name;
        d.HungUp = false;
        d.Running = true;
        d.ReceivedBytes.clear();
    }
    d.StopFlag = false;
    d.Transfer = TTransfer{};
    d.Line.clear();
    d.LineTooLong = false;
    d.Pending.clear();
    d.HangCount = -1;
    d.RxClock = d.TxClock = TTime{};
    d.Thread = std::thread([&d] {
        // The paced line sleeps to the microsecond; the default 50 us timer slack would make every answer
        // late.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        d.Serve();
    });
}

void TSimDevice::Stop() {
    TImpl& d = *Impl;
    if (!d.Running)
        return;
    d.StopFlag = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(d.Wake, &one, sizeof one);
    if (d.Thread.joinable())
        d.Thread.join();
    std::lock_guard lock(d.Mutex);
    if (d.Master >= 0)
        ::close(d.Master);
    ::close(d.Slave);
    ::close(d.Wake);
    d.Master = d.Slave = d.Wake = -1;
    d.Running = false;
}

std::string TSimDevice::PortPath() const {
    std::lock_guard lock(Impl->Mutex);
    return Impl->Path;
}

TState TSimDevice::State() const {
    Impl->WaitQuiet();
    std::lock_guard lock(Impl->Mutex);
    return Impl->State;
}

std::string TSimDevice::Received() const {
    Impl->WaitQuiet();
    std::lock_guard lock(Impl->Mutex);
    return Impl->ReceivedBytes;
}

std::string TSimDevice::DumpState() const {
    return StateToJson(State());
}

bool TSimDevice::HungUp() const {
    Impl->WaitQuiet();
    std::lock_guard lock(Impl->Mutex);
    return Impl->HungUp;
}

void TSimDevice::ClearReceived() {
    std::lock_guard lock(Impl->Mutex);
    Impl->ReceivedBytes.clear();
}

void TSimDevice::SetFaults(const TFaults& faults) {
    std::lock_guard lock(Impl->Mutex);
    Impl->PendingFaults = faults;
}

void TSimDevice::SetState(const TState& state) {
    std::lock_guard lock(Impl->Mutex);
    Impl->State = state;
}

} // namespace devsim
