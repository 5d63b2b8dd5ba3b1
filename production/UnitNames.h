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

class TUnitNamer {
public:
    virtual ~TUnitNamer() = default;
    // The name of the unit now on jig `jig` (port `port`); blocks until one comes. nullopt when the run stops
    // or no name will come (the input has ended). Called from the jigs' threads.
    virtual std::optional<std::string> NameFor(std::size_t jig, const std::string& port) = 0;
    // Every NameFor waiting, and every later one, returns nullopt.
    virtual void Stop() = 0;
};

// One line per unit from a file descriptor (standard input), one jig at a time: before each it writes
// "scan the unit for PORT:" and a line feed with `prompt`. A CR before the LF is dropped; a line that is no
// name (see UnitNameProblem) is told with `prompt` and the next line read. Reads without blocking the
// jig past Stop: the descriptor is polled.
class TLineNamer : public TUnitNamer {
public:
    TLineNamer(int fd, std::function<void(const std::string&)> prompt);
    std::optional<std::string> NameFor(std::size_t jig, const std::string& port) override;
    void Stop() override;

private:
    // The next line; nullopt at the end of the input or on Stop.
    std::optional<std::string> ReadLine();

    int Fd_;
    std::function<void(const std::string&)> Prompt_;
    std::mutex Mutex_; // one jig reads at a time
    std::string Pending_;
    bool Ended_ = false;
    std::atomic<bool> Stopped_{false};
};

// Names given by the front end (TStationRun::GiveUnitName) to the jig that has waited longest.
class TScanQueue : public TUnitNamer {
public:
    // `check`: the run's own checks of a name (a unit named twice, a value its parameter cannot hold); "" to
    // take it. UnitNameProblem comes first. It is called with the queue locked: it must not call the queue.
    explicit TScanQueue(std::function<std::string(const std::string&)> check = {});
    std::optional<std::string> NameFor(std::size_t jig, const std::string& port) override;
    void Stop() override;

    // Gives `name` to the jig that has waited longest; refused when the name fails a check or no jig waits.
    TScanAnswer Give(const std::string& name);
    // The jigs waiting for a name, longest first.
    std::deque<std::size_t> Waiting() const;

private:
    struct TWaiter {
        std::size_t Jig = 0;
        std::optional<std::string> Name;
    };

    std::function<std::string(const std::string&)> Check_;
    mutable std::mutex Mutex_;
    std::condition_variable Given_;
    std::deque<TWaiter*> Waiting_;
    bool Stopped_ = false;
};

} // namespace production
