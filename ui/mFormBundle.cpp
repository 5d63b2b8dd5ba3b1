// Help > Save Support Bundle...: what the window saw, gathered into one file the operator hands over. The
// parts are listed before anything is written; nothing is sent anywhere.
#include "Prompts.h"
#include "Text.h"
#include "Version.h"
#include "fileio/FileIo.h"
#include "mForm.h"
#include "model/Image.h"
#include "model/MapNotes.h"
#include "production/SupportBundle.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <ctime>

namespace ui {

void TForm1::SaveSupportBundle1Click() {
    Guard([this] {
        production::TBundleInput input;
        input.Session = &Session_;
        input.Tool = "TEQ Vantrel " + FileVersionText(PathFromQt(ExePath()));
        input.Qt = qVersion();
        const std::string log = FromQt(Ui_.DEBUG->toPlainText()) + "\n";
        input.LogText = &log;
        // The open set as its image file would hold it, without the unit's own values.
        std::string set;
        QTemporaryDir scratch;
        if (Session_.Loaded() && scratch.isValid()) {
            const std::string path = PathFromQt(scratch.filePath("set.bin"));
            try {
                // What belongs to the unit (the map's notes keep it) stays out: its kept values blank.
                model::TSession copy = Session_;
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
        if (!Prompts_.AskYesNo("Save Support Bundle", list))
            return;

        QFileDialog dialog(this, "Save Support Bundle", PathToQt(Session_.AppDir),
                           "Support bundle (*.tar.gz)");
        dialog.setObjectName("BundleDialog1");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("tar.gz");
        dialog.selectFile("vantrel-support.tar.gz");
        const std::optional<QString> chosen = Prompts_.RunFileDialog(dialog);
        if (!chosen)
            return;
        const std::string path = PathFromQt(*chosen);
        production::WriteBundle(Session_, path, parts, input.Tool, std::time(nullptr));
        Log("Support bundle written: " + path);
    });
}

} // namespace ui
