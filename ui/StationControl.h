#pragma once
// TStationControl: File > Production Run... in the window. The station's setup dialog (starting with the
// setup of the run before, or what a plan or an image given alone starts), then the station view, modal until
// the run has ended and the operator closes it. The run itself is the batch engine's
// (production::TBatchStation); the setup is kept in serial.ini for the next run.

#include "model/Session.h"
#include "production/RunSetup.h"

#include <QPointer>
#include <optional>
#include <string>

namespace ui {

class TStationView;
class TWindowSide;

class TStationControl {
public:
    TStationControl(TWindowSide& window, model::TSession& session);

    // Runs inside the window's gate; `port` is the window's port, offered to the setup.
    void Run(const std::optional<std::string>& planOrImage, const std::string& port);
    // The station view of the run in progress, else null.
    TStationView* Station() const;

private:
    TWindowSide& Window_;
    model::TSession& Session_;
    QPointer<TStationView> Station_;
    // The production run's last setup: the next File > Production Run... starts with it.
    std::optional<production::TRunSetup> Setup_;
};

} // namespace ui
