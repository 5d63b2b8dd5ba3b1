#pragma once
// Units named by a scanner: a jig whose unit has answered asks for the unit's name and waits for it. On the
// command line the names are lines of standard input (TLineNamer); in the station view the Scan field gives
// each scanned name to the jig that has waited longest (TScanQueue). Every name is checked before a jig
// takes it.

#include "production/StationRun.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace production {

// The longest name taken; a longer line is refused whole (a scanner never sends one, a pasted file may).
inline constexpr std::size_t kMaxUnitNameBytes = 256;

// Why `name` cannot name a unit, or "": it must not be empty nor hold a control character (but TAB), as a
// plan's cells must not, and must be at most kMaxUnitNameBytes long.
std::string UnitNameProblem(const std::string& name);

// The run's own checks of a name that jig `jig` would take (a unit named twice, a value its parameter cannot
// hold): "" to take it, else why not. A name it passes is the jig's. UnitNameProblem comes first.
using TNameCheck = std::function<std::string(const std::string& name, std::size_t jig)>;

class TUnitNamer {
public:
    virtual ~TUnitNamer() = default;
    // The name of the unit now on jig `jig` (port `port`); blocks until one comes that passes the checks.
    // nullopt when the run stops or no name will come (the input has ended). Called from the jigs' threads.
    virtual std::optional<std::string> NameFor(std::size_t jig, const std::string& port) = 0;
    // Every NameFor waiting, and every later one, returns nullopt.
    virtual void Stop() = 0;
    // Whether no name will come any more (the input has ended and every line of it is taken, or Stop was
    // called). Never blocks.
    virtual bool NoMoreNames() = 0;
    // The run's checks; set before the first NameFor, and cleared (empty) once no jig asks any more.
    virtual void SetCheck(TNameCheck check) = 0;
};

// One line per unit from a file descriptor (standard input), one jig at a time: before each it writes
// "scan the unit for PORT:" and a line feed with `prompt`. A CR before the LF is dropped; a line that is no
// name (see UnitNameProblem) or that the run's check refuses is told with `prompt` ("not taken: " and why)
// and the next line read. Reads without blocking the jig past Stop: the descriptor is polled.
class TLineNamer : public TUnitNamer {
public:
    TLineNamer(int fd, std::function<void(const std::string&)> prompt);
    std::optional<std::string> NameFor(std::size_t jig, const std::string& port) override;
    void Stop() override;
    bool NoMoreNames() override;
    void SetCheck(TNameCheck check) override;

private:
    // The next line; nullopt at the end of the input or on Stop.
    std::optional<std::string> ReadLine();
    // Waits at most `ms` for input and takes what has come.
    void ReadMore(int ms);

    int Fd_;
    std::function<void(const std::string&)> Prompt_;
    std::mutex Mutex_; // one jig reads at a time
    TNameCheck Check_;
    std::string Pending_;
    bool Ended_ = false;
    std::atomic<bool> Stopped_{false};
};

// Names given by the front end (TStationRun::GiveUnitName) to the jig that has waited longest.
class TScanQueue : public TUnitNamer {
public:
    // `check`: the run's own checks (see TNameCheck), with the jig that has waited longest. It is called with
    // the queue locked: it must not call the queue.
    explicit TScanQueue(TNameCheck check = {});
    std::optional<std::string> NameFor(std::size_t jig, const std::string& port) override;
    void Stop() override;
    bool NoMoreNames() override;
    void SetCheck(TNameCheck check) override;

    // Gives `name` to the jig that has waited longest; refused when the name fails a check or no jig waits.
    TScanAnswer Give(const std::string& name);
    // The jigs waiting for a name, longest first.
    std::deque<std::size_t> Waiting() const;

private:
    struct TWaiter {
        std::size_t Jig = 0;
        std::optional<std::string> Name;
    };

    TNameCheck Check_;
    mutable std::mutex Mutex_;
    std::condition_variable Given_;
    std::deque<TWaiter*> Waiting_;
    bool Stopped_ = false;
};

} // namespace production
