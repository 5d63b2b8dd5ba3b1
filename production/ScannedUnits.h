#pragma once
// The units of a run that a scanner names (batch --ask-unit, the station's Scan field). Each name a jig is
// given is checked here and made into that jig's unit:
// - with a plan, the name picks the plan's unit of that name (its row's values and files); a name the plan
//   does not hold is refused, and the run has ended when every unit of the plan has been taken once;
// - with a count, each name makes the next of that many units (its --set edits counted by its row);
// - with neither, each name makes a unit, until no name comes any more (the input ends, Stop).
// A name is taken at most once per run, and not at all when the report says it is ok already (unless
// --redo), nor when it is on another jig now. With a unit parameter the name is also that parameter's value,
// checked as the upload will send it. Thread-safe: the jigs' threads and the front end's call it.

#include "BatchPlan.h"
#include "StationRun.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace production {

class TScannedUnits {
public:
    // `base`: the image's set; `options`: the run's (Plan, Count, Edits, UnitParam, Redo); `codec`: its text
    // encoding; `planned`: the plan's units (unused without a plan); `skip`: which of them an earlier run
    // reported ok with what they get now; `okBefore`: the unit names (as records hold them) that the report
    // holds as ok.
    TScannedUnits(const model::TSession& base, const TRunSetup& options, const model::TTextCodec& codec,
                  std::vector<TUnit> planned, const std::vector<bool>& skip, std::set<std::string> okBefore);

    // The check of a scanned name for jig `jig`: "" when the jig takes it (its unit is then UnitOf(jig)
    // until Ended or Released), else why not. `port` is the jig's, for the jig it would clash with.
    std::string Claim(const std::string& name, std::size_t jig, const std::string& port);
    // The unit claimed for `jig`.
    TUnit UnitOf(std::size_t jig) const;
    // The jig's unit has its record with `result`: its name is not taken again in this run.
    void Ended(std::size_t jig, TUnitResult result);
    // The jig's unit was not programmed (no unit answered): its name is free again.
    void Released(std::size_t jig);
    // No name will come any more.
    void NamesEnded();

    // No further name is taken: every unit of the plan has been taken (or skipped), or the count is reached.
    bool Full() const;
    // Full, or no name will come, and no jig has a unit in hand.
    bool Finished() const;
    // The units of the run for the totals: the plan's, the count, or (with neither) the ones named so far,
    // one that was released and not named again included.
    long Units() const;
    // The plan's units skipped as reported ok before, less the ones taken again (--redo).
    long Skipped() const;

private:
    enum class TRow { Open, Skipped, InHand, Ended };
    struct THeld {
        TUnit Unit;
        std::string Port;
        long Planned = -1; // index into Planned_, or -1
    };

    const model::TSession& Base_;
    const TRunSetup& Options_;
    const model::TTextCodec Codec_;
    const std::vector<TUnit> Planned_;
    std::vector<bool> Skip_; // as the run started
    std::vector<TRow> Rows_;
    std::map<std::string, std::size_t> ByName_; // the plan's units by name
    const std::set<std::string> OkBefore_;

    mutable std::mutex Mutex_;
    std::map<std::size_t, THeld> InHand_;           // by jig
    std::map<std::string, TUnitResult> EndedNames_; // units with a record of this run
    long Named_ = 0;                                // taken and not released
    std::set<std::string> Unprogrammed_;            // released, and not taken again since
    int LastRow_ = 0;                               // without a plan: the row of the unit named last
    bool NamesEnded_ = false;
};

} // namespace production
