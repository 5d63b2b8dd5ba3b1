#pragma once
// The batch engine behind a station: a TStationSetup checked as `vantrel-cli batch` checks its options,
// plan, image, jigs and report, and run by the same engine (RunBatchPlan) on a thread of its own, its events
// going to the station's observer and its lines as notes.

#include "model/AppFolders.h"
#include "production/StationRun.h"
#include "serial/PortHints.h"

namespace production {

class TBatchStation : public TStationEngine {
public:
    TBatchStation(model::TAppFolders folders, serial::TSystemRoots roots)
        : Folders_(std::move(folders)), Roots_(std::move(roots)) {}

    std::vector<std::string> Check(const TStationSetup& setup) override;
    std::unique_ptr<TStationRun> Prepare(const TStationSetup& setup) override;

private:
    model::TAppFolders Folders_;
    serial::TSystemRoots Roots_;
};

} // namespace production
