#include "StationControl.h"

#include "Prompts.h"
#include "StationSetup.h"
#include "StationSetupStore.h"
#include "StationView.h"
#include "WindowSide.h"
#include "model/AppFolders.h"
#include "model/Output.h"
#include "production/BatchStation.h"
#include "serial/PortHints.h"

#include <QDialog>
#include <exception>

namespace ui {

TStationControl::TStationControl(TWindowSide& window, model::TSession& session)
    : Window_(window), Session_(session) {}

TStationView* TStationControl::Station() const {
    return Station_.data();
}

void TStationControl::Run(const std::optional<std::string>& planOrImage, const std::string& port) {
    model::TAppFolders folders;
    folders.AppDir = Session_.AppDir;
    folders.DeviceDir = Session_.DeviceDir;
    folders.ImageDir = Session_.ImageDir;
    folders.SettingsFile = Session_.SettingsFile;
    folders.SharedDeviceDir = Session_.SharedDeviceDir;
    folders.Portable = Session_.SharedDeviceDir.empty();
    const serial::TSystemRoots roots;
    production::TBatchStation engine(folders, roots);
    TStationSetupForm form(
        Session_, roots, [&engine](const production::TRunSetup& s) { return engine.Check(s); },
        Window_.Prompts(), &Window_.Window());
    // The setup of the run before (of this window, else the one stored), or what the file given starts.
    if (!Setup_)
        Setup_ = LoadStationSetup(Session_.SettingsFile);
    if (planOrImage)
        form.Fill(production::SetupForFile(*planOrImage));
    else if (Setup_)
        form.Fill(*Setup_);
    form.OfferPort(port);
    if (form.exec() != QDialog::Accepted)
        return;
    Setup_ = form.Setup();
    try {
        model::CreateSettingsFolder(Session_);
        SaveStationSetup(Session_.SettingsFile, *Setup_);
    } catch (const std::exception& e) {
        // The run goes on; the setup is kept for this window.
        Window_.Output().Log(e.what());
    }
    // The station locks the window: it is modal until the run has ended and the operator closes it.
    TStationView view(engine.Prepare(form.Setup()), Window_.Prompts(), &Window_.Window());
    Station_ = &view;
    view.Start();
    view.exec();
    Station_ = nullptr;
}

} // namespace ui
