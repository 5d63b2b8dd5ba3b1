#include "BundleCommand.h"

#include "Prompts.h"
#include "Text.h"
#include "WindowSide.h"
#include "fileio/FileIo.h"
#include "model/Image.h"
#include "model/MapNotes.h"
#include "model/Output.h"
#include "production/SupportBundle.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <ctime>

namespace ui {

void SaveSupportBundle(TWindowSide& window, const model::TSession& session, const std::string& tool,
                       const std::string& log) {
    production::TBundleInput input;
    input.Session = &session;
    input.Tool = tool;
    input.Qt = qVersion();
    input.LogText = &log;
    // The open set as its image file would hold it, without the unit's own values.
    std::string set;
    QTemporaryDir scratch;
    if (session.Loaded() && scratch.isValid()) {
        const std::string path = PathFromQt(scratch.filePath("set.bin"));
        try {
            // What belongs to the unit (the map's notes keep it) stays out: its kept values blank.
            model::TSession copy = session;
            model::BlankKeptValues(copy);
            model::WriteImage(copy, path, [](const std::string&) {});
            set = fileio::ReadInputFile(path);
            input.SetText = &set;
        } catch (const std::exception&) {
            // an incomplete set has no image: the manifest says the set is not there
        }
    }
    const std::vector<production::TBundlePart> parts = production::CollectBundle(input);

    QString list = "The support bundle holds:\n  vantrel-bundle/manifest.json\n";
    for (const production::TBundlePart& part : parts)
        list += part.Included() ? "  vantrel-bundle/" + ToQt(part.File) + "\n"
                                : "  (no " + ToQt(part.Part) + ": " + ToQt(part.Why) + ")\n";
    list += "Nothing is sent anywhere. Save it?";
    if (!window.Prompts().AskYesNo("Save Support Bundle", list))
        return;

    QFileDialog dialog(&window.Window(), "Save Support Bundle", PathToQt(session.AppDir),
                       "Support bundle (*.tar.gz)");
    dialog.setObjectName("BundleDialog1");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("tar.gz");
    dialog.selectFile("vantrel-support.tar.gz");
    const std::optional<QString> chosen = window.Prompts().RunFileDialog(dialog);
    if (!chosen)
        return;
    const std::string path = PathFromQt(*chosen);
    production::WriteBundle(session, path, parts, input.Tool, std::time(nullptr));
    window.Output().Log("Support bundle written: " + path);
}

} // namespace ui
