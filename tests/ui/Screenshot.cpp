// ui_screenshot APPDIR OUTDIR: opens the larger sample image in the window and saves pictures of the window
// at the design size and at a small and a large size, for checking the look by eye, and the AppStream
// screenshot (the test install.Screenshot makes and checks it).
#include "VantrelVersion.h"
#include "WindowParts.h"
#include "serial/CPortSetup.h"
#include "ui/Prompts.h"
#include "ui/TimeEd.h"
#include "ui/ValEd.h"
#include "ui/VersionBlock.h"
#include "ui/mForm.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>

VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

namespace {

// Answers the image dialog with one path; everything else as the real window would.
class TOpenOnce : public ui::TQtPrompts {
public:
    QString Path;
    std::optional<QString> RunFileDialog(QFileDialog&) override { return Path; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_screenshot APPDIR OUTDIR\n");
        return 2;
    }
    const QString appDir = QDir(argv[1]).absolutePath() + "/";
    const QString outDir = argv[2];
    TOpenOnce prompts;
    prompts.Path = appDir + "Binimg/vantrel-x2.bin";
    ui::TForm1 form(prompts, appDir);
    prompts.Parent = &form;
    form.show();
    const uitest::TWindowParts parts(form);
    parts.Open2()->trigger();
    parts.ValueListEditor1()->setCurrentIndex(parts.ValueListEditor1()->model()->index(2, 1));

    const struct {
        int W, H;
        const char* Name;
        int Tab;
    } shots[] = {
        {696, 494, "design", 0},
        {696, 494, "design-flash", 1},
        {696, 494, "design-files", 2},
        {480, 360, "small", 0},
        {1280, 900, "large", 0},
        // The AppStream screenshot, of the size its metadata names (dist/CMakeLists.txt).
        {1280, 720, "appstream", 0},
    };
    int status = 0;
    for (const auto& s : shots) {
        parts.PageControl1()->setCurrentIndex(s.Tab);
        form.resize(s.W, s.H);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        const QString file = outDir + "/window-" + s.Name + ".png";
        if (!form.grab().save(file))
            status = 1;
        std::printf("%s %dx%d\n", file.toLocal8Bit().constData(), form.width(), form.height());
    }
    // The dialogs are made after the window's first paint.
    parts.Form2()->Prepare("Language", {"English", "Deutsch", "Francais"}, "");
    parts.Form2()->show();
    QApplication::processEvents();
    parts.Form2()->grab().save(outDir + "/value-editor.png");
    parts.Form3()->SetPickers(QDateTime::currentDateTime());
    parts.Form3()->show();
    QApplication::processEvents();
    parts.Form3()->grab().save(outDir + "/system-time.png");
    serial::TComSetupFrm setup;
    setup.Bind(form.ComPort1());
    setup.show();
    QApplication::processEvents();
    setup.grab().save(outDir + "/setup.png");
    return status;
}
