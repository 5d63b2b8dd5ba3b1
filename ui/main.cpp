// vantrel: the window.
//
//   vantrel [FILE]     FILE: an image to open, or a device map (*.map) to start New from
//   vantrel --production PLAN_OR_IMAGE   the production run's setup, filled in with the plan or image
//   vantrel --version  print the version and exit
//   vantrel --help     print this usage and exit

#include "Prompts.h"
#include "VantrelVersion.h"
#include "Version.h"
#include "VersionBlock.h"
#include "mForm.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

namespace {

const char* const kUsage =
    "Usage: vantrel [FILE]\n"
    "       vantrel --production PLAN_OR_IMAGE\n"
    "       vantrel --version | --help\n"
    "Opens the TEQ Vantrel window. FILE is an image file (*.bin) to open, or a device\n"
    "map file (*.map) to start a new parameter set from. --production opens the setup\n"
    "of a production run (File > Production Run...) with the plan (CSV) or the image given.\n";

const char* const kNoDisplay =
    "vantrel: no display was found (DISPLAY or WAYLAND_DISPLAY unset, or the display cannot be reached); "
    "vantrel-cli does the same work without one\n";

// While the application object is made, Qt's messages are held back: a display that cannot be reached ends
// in a fatal message (and an abort) after several lines of its own, where one line saying what is wrong and
// what to use instead serves better. Made without a failure, the held messages go out as they came.
bool gStarting = false;
std::vector<std::pair<QtMsgType, QString>> gHeld;
QtMessageHandler gDefaultHandler = nullptr;

void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!gStarting) {
        gDefaultHandler(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    gHeld.emplace_back(type, message);
}

// The options Qt takes itself (it reads "--name" as "-name"); any other "--" option is a usage error, told
// before a display is looked for.
bool QtOption(const char* arg) {
    static const char* const kQtOptions[] = {"platform",
                                             "platformpluginpath",
                                             "platformtheme",
                                             "plugin",
                                             "qwindowgeometry",
                                             "qwindowicon",
                                             "qwindowtitle",
                                             "reverse",
                                             "session",
                                             "display",
                                             "name",
                                             "title",
                                             "visual",
                                             "geometry",
                                             "style",
                                             "stylesheet",
                                             "widgetcount",
                                             "qmljsdebugger",
                                             "nograb",
                                             "dograb",
                                             "sync"};
    const std::string option = std::string(arg + 2).substr(0, std::string(arg + 2).find('='));
    for (const char* known : kQtOptions)
        if (option == known)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The options that print and end are answered before Qt looks for a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("TEQ Vantrel %s\n",
                        ui::VersionText(std::uint32_t(VANTREL_VERSION_MAJOR) << 16 | VANTREL_VERSION_MINOR,
                                        std::uint32_t(VANTREL_VERSION_RELEASE) << 16 | VANTREL_VERSION_BUILD)
                            .c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--production") != 0 &&
            std::strncmp(argv[i], "--production=", 13) != 0 && !QtOption(argv[i])) {
            std::fprintf(stderr, "vantrel: unknown option or more than one file\n%s", kUsage);
            return 2;
        }
    }

    gDefaultHandler = qInstallMessageHandler(StartupMessage);
    gStarting = true;
    QApplication app(argc, argv);
    gStarting = false;
    for (const auto& [type, message] : gHeld)
        gDefaultHandler(type, QMessageLogContext(), message);
    gHeld.clear();
    // Qt has taken its own options (-platform, -display, ...) out; what is left is the file.
    QStringList args = QApplication::arguments().mid(1);
    args.removeOne("--");
    QString production;
    if (!args.isEmpty() && (args[0] == "--production" || args[0].startsWith("--production="))) {
        const bool joined = args[0].startsWith("--production=");
        if (joined ? args.size() != 1 : args.size() != 2) {
            std::fprintf(stderr, "vantrel: --production takes one plan or image\n%s", kUsage);
            return 2;
        }
        production = joined ? args[0].mid(13) : args[1];
        args.clear();
    }
    if (args.size() > 1 || (!args.isEmpty() && args[0].startsWith('-') && args[0] != "-")) {
        std::fprintf(stderr, "vantrel: unknown option or more than one file\n%s", kUsage);
        return 2;
    }
    QApplication::setApplicationName(ui::kTitle);
    ui::TQtPrompts prompts;
    ui::TForm1 form(prompts);
    prompts.Parent = &form;
    form.show();
    if (!args.isEmpty()) {
        const QString path = args[0];
        QTimer::singleShot(0, &form, [&form, path] { form.OpenFile(path); });
    }
    if (!production.isEmpty())
        QTimer::singleShot(0, &form, [&form, production] { form.StartProduction(production); });
    return app.exec();
}
