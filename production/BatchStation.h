#pragma once
// The batch engine behind a station: a TRunSetup checked by the run's check (CheckRun, as `vantrel-cli
// batch` checks it) and started by the same engine (StartRun) on a thread of its own, its events going to
// the station's observer and its lines as notes.

#include "model/AppFolders.h"
#include "production/StationRun.h"
#include "serial/PortHints.h"

namespace production {

class TBatchStation : public TStationEngine {
public:
    TBatchStation(model::TAppFolders folders, serial::TSystemRoots roots)
        : Folders_(std::move(folders)), Roots_(std::move(roots)) {}

    std::vector<TRunProblem> Check(const TRunSetup& setup) override;
    std::unique_ptr<TStationRun> Prepare(const TRunSetup& setup) override;

private:
    model::TAppFolders Folders_;
    serial::TSystemRoots Roots_;
};

} // namespace production
