#pragma once
// A production run scripted by the test, behind the interface the station view observes: its events come
// from a thread of their own, as the engine's jigs send them.

#include "production/StationRun.h"

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

class TFakeStationRun : public production::TStationRun {
public:
    TFakeStationRun(std::vector<std::string> jigs, bool asks) : JigNames(std::move(jigs)), Asks(asks) {}

    std::vector<std::string> Jigs() const override { return JigNames; }
    std::string ReportPath() const override { return Report; }
    production::TRunTotals Totals() const override { return Before; }
    bool AsksUnitNames() const override { return Asks; }
    void Start(production::TRunObserver& observer) override {
        Observer = &observer;
        ++Starts;
    }
    void Stop() override { ++Stops; }
    production::TScanAnswer GiveUnitName(const std::string& name) override {
        Names.push_back(name);
        if (Answers.empty())
            return {false, 0, "no jig waits for a unit name"};
        const production::TScanAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    // Sends one event the way a jig of the engine does: from another thread.
    void FromJig(const std::function<void(production::TRunObserver&)>& event) {
        std::thread jig([&] { event(*Observer); });
        jig.join();
    }

    std::vector<std::string> JigNames;
    bool Asks;
    std::string Report = "/var/lib/line7/line7.report.jsonl";
    production::TRunTotals Before;
    production::TRunObserver* Observer = nullptr;
    int Starts = 0;
    int Stops = 0;
    std::vector<std::string> Names;              // scanned names given, in order
    std::deque<production::TScanAnswer> Answers; // what the run says to each
};

// The events of one unit that ends with `result`, as a jig sends them.
inline production::TUnitDone UnitDone(std::size_t jig, const std::string& unit,
                                      production::TUnitResult result, const production::TRunTotals& totals,
                                      const std::string& failure = {}) {
    production::TUnitDone done;
    done.Jig = jig;
    done.Unit = unit;
    done.Result = result;
    done.FirstFailure = failure;
    done.Seconds = 7.44;
    done.Time = "2026-12-26T05:31:02.123Z";
    done.Totals = totals;
    return done;
}

} // namespace uitest
