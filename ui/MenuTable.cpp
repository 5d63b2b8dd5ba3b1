#include "MenuTable.h"

#include "mForm.h"

namespace ui {

std::vector<TMenuItem> MenuItems() {
    using W = TWindowWidgets;
    using F = TForm1;
    constexpr int file = 0, edit = 1, setup = 2, device = 3, help = 4;
    const auto keys = [](auto... key) { return QList<QKeySequence>{QKeySequence(key)...}; };
    return {
        {file, "&New", "New1", &W::New1, &F::New1Click, true, false, keys(QKeySequence::New)},
        {file, "&Open", "Open2", &W::Open2, &F::Open2Click, true, false, keys(QKeySequence::Open)},
        {file, "Open &Backup...", "OpenBackup1", &W::OpenBackup1, &F::OpenBackup1Click},
        {file, "&Reopen", "Reopen1", &W::Reopen1, nullptr},
        {file, "&Get from Device", "GetfromDevice1", &W::GetfromDevice1, &F::GetfromDevice1Click, true, true},
        {file, "&Save", "Save2", &W::Save2, &F::Save2Click, false, true, keys(Qt::CTRL | Qt::Key_S)},
        {file, "Save &As...", "SaveAs1", &W::SaveAs1, &F::SaveAs1Click, false, false,
         keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {file, "Save a Cop&y without Unit Values...", "SaveCopyWithoutUnitValues1",
         &W::SaveCopyWithoutUnitValues1, &F::SaveCopyWithoutUnitValues1Click, false},
        {file, "&Print", "Print1", &W::Print1, nullptr, true, true},
        {file, "Pro&duction Run...", "ProductionRun1", &W::ProductionRun1, &F::ProductionRun1Click, true,
         true},
        // Exit stays the last item; the compare needs a set, as Save does.
        {file, "&Compare with File...", "CompareWithFile1", &W::CompareWithFile1, &F::CompareWithFile1Click,
         false, true},
        {file, "&Export Values...", "ExportValues1", &W::ExportValues1, &F::ExportValues1Click, true, true},
        {file, "&Import Values...", "ImportValues1", &W::ImportValues1, &F::ImportValues1Click},
        {file, "Open with Another &Map...", "OpenwithAnotherMap1", &W::OpenwithAnotherMap1,
         &F::OpenwithAnotherMap1Click},
        {file, "E&xit", "Exit1", &W::Exit1, &F::Exit1Click, true, true, keys(Qt::CTRL | Qt::Key_Q)},
        // Edit: the value changes of the set step by step, and the find field of the shown page. The actions
        // run under the guard as every menu item does, so nothing is undone in the middle of a command.
        {edit, "&Undo", "Undo1", &W::Undo1, &F::Undo1Click, false, false, keys(Qt::CTRL | Qt::Key_Z)},
        {edit, "&Redo", "Redo1", &W::Redo1, &F::Redo1Click, false, false,
         keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y)},
        {edit, "&Find", "Find1", &W::Find1, &F::Find1Click, true, true, keys(Qt::CTRL | Qt::Key_F)},
        {edit, "Reset to &Default", "ResetToDefault1", &W::ResetToDefault1, &F::ResetToDefault1Click, false,
         true},
        {setup, "&Communication", "Communication1", &W::Communication1, &F::Communication1Click},
        {setup, "&Preferences", "Preferences1", &W::Preferences1, &F::Preferences1Click},
        {device, "&Detect Device", "DetectDevice1", &W::DetectDevice1, &F::DetectDevice1Click},
        {device, "Upload &EEPROM", "UploadEEPROM1", &W::UploadEEPROM1, &F::UploadEEPROM1Click, true, true},
        {device, "Upload &FLASH", "UploadFLASH1", &W::UploadFLASH1, &F::UploadFLASH1Click},
        {device, "Upload F&ILES", "UploadAUDIO1", &W::UploadAUDIO1, &F::UploadAUDIO1Click},
        {device, "Upload &ALL", "UploadALL1", &W::UploadALL1, &F::UploadALL1Click, true, true},
        {device, "&Verify with Device", "VerifywithDevice1", &W::VerifywithDevice1,
         &F::VerifywithDevice1Click},
        {device, "System &Time", "Systemtime1", &W::Systemtime1, &F::Systemtime1Click, true, true},
        {device, "&Compare with Device", "CompareWithDevice1", &W::CompareWithDevice1,
         &F::CompareWithDevice1Click, true, true},
        {help, "&About...", "About1", &W::About1, &F::About1Click, true, false, keys(Qt::Key_F1)},
        {help, "Save Support &Bundle...", "SaveSupportBundle1", &W::SaveSupportBundle1,
         &F::SaveSupportBundle1Click},
    };
}

const std::array<TPageHandlers, kPages.size()> kPageHandlers{{
    {&TForm1::ValueListEditor1DblClick, &TForm1::ValueListEditor1SelectCell},
    {&TForm1::ValueListEditor2DblClick, &TForm1::ValueListEditor2SelectCell},
    {&TForm1::ValueListEditor3DblClick, &TForm1::ValueListEditor3SelectCell},
}};

} // namespace ui
