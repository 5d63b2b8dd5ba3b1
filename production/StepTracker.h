#pragma once
// A unit's step as its tile shows it, from the progress reports of the protocol's commands: the command, the
// parameter or the user file it is at, and how far it is.

#include "production/StationRun.h"
#include "protocol/Protocol.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace production {

class TStepTracker {
public:
    TStepTracker(std::size_t jig, std::string unit, int attempt = 1)
        : Jig_(jig), Unit_(std::move(unit)), Attempt_(attempt) {}

    // The step after `progress`:
    // - a command: its text ("Uploading EEPROM ..."), no count;
    // - a parameter: "EEPROM parameter 3 of 12: Volume", Done 2 of Total 12 (the ones before it are done);
    // - a user file: "File 1 of 2: welcome.wav, packet 16 of 129", Done 16 of Total 129.
    // A count of 0 (not known) gives "parameter 3" and Total 0.
    TUnitStep Step(const protocol::TProgress& progress);

    // The step to report for `progress` that comes at `now`, or nullopt when it is held back so that the
    // observer is not flooded: every command step goes on, and of the parameter and packet steps that follow
    // it the first, then at most one per kStepGap.
    std::optional<TUnitStep> Report(const protocol::TProgress& progress,
                                    std::chrono::steady_clock::time_point now);

    void SetAttempt(int attempt) { Attempt_ = attempt; }

    static constexpr std::chrono::milliseconds kStepGap{50};

private:
    std::size_t Jig_;
    std::string Unit_;
    int Attempt_;
    std::optional<std::chrono::steady_clock::time_point> Last_; // of the last step reported in this command
};

} // namespace production
