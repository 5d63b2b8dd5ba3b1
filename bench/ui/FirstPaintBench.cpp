// Prints how long the window takes to its first paint, against a trivial Qt window (a main window with one
// label) of the same size; goal: within 2x. Each figure is the median over fresh processes, timed from the
// application object's end of construction to the end of the first paint, so that the one-time costs of a
// start (style, fonts, the platform's first window) count as an operator sees them. A third row makes the
// five file choosers before the first paint, as the window did when it built them at start.
//
//   ui_first_paint_bench [RUNS]     default 15 processes per row
//
// The window runs on the platform Qt picks (the offscreen one when there is no display); its folders are a
// temporary program folder of its own.

#include "VantrelVersion.h"
#include "tests/support/TestFiles.h"
#include "ui/Prompts.h"
#include "ui/VersionBlock.h"
#include "ui/mForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The window's start banner reads the version record of the running executable.
VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

namespace {

// Sees the first paint of any widget of `window`.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(QWidget* window) : Window_(window) {}
    bool Painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == Window_)
                Painted = true;
        }
        return false;
    }

private:
    QWidget* Window_;
};

// One start: builds the window of `kind`, shows it, and returns the milliseconds to its first paint.
double OneStart(int argc, char** argv, const std::string& kind) {
    const testsupport::TTempDir dir("vantrel-first-paint");
    std::filesystem::create_directories(dir / "Device");
    std::filesystem::create_directories(dir / "Binimg");
    setenv("HOME", dir.Path().c_str(), 1);
    QApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    // A start that ends in an error box would wait for an operator: the figure would be meaningless.
    struct TNoBoxPrompts : ui::TQtPrompts {
        void ShowError(const QString& caption, const QString& text) override {
            std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
            std::exit(1);
        }
    } prompts;
    std::unique_ptr<QMainWindow> window;
    if (kind == "trivial") {
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("TEQ Vantrel");
        window->setCentralWidget(new QLabel("Hello", window.get()));
        window->resize(696, 494);
    } else {
        auto form = std::make_unique<ui::TForm1>(prompts, QString::fromStdString(dir.Path() + "/"));
        prompts.Parent = form.get();
        if (kind == "eager")
            for (const ui::TChooser c : {ui::TChooser::Map, ui::TChooser::Image, ui::TChooser::Save,
                                         ui::TChooser::UserFile, ui::TChooser::Backup})
                form->Choosers().Get(c);
        window = std::move(form);
    }
    TPaintWatch watch(window.get());
    app.installEventFilter(&watch);
    window->show();
    while (!watch.Painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The rest of that paint pass (the other widgets' paints, the flush).
    QApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    app.removeEventFilter(&watch);
    return ms;
}

double RunChild(const char* self, const char* kind) {
    std::string path = "/tmp/vantrel-first-paint-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    const char* args[] = {self, "--one", kind, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    char text[64] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    unlink(path.c_str());
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0)
        return -1;
    return std::atof(text);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0) {
        std::printf("%.3f\n", OneStart(argc, argv, argv[2]));
        return 0;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1) {
        std::fprintf(stderr, "usage: ui_first_paint_bench [RUNS >= 1]\n");
        return 2;
    }
    const char* self = "/proc/self/exe";
    std::printf("ui_first_paint_bench: median of %d fresh processes each, application made to first paint\n",
                runs);
    double trivial = 0;
    for (const char* kind : {"trivial", "window", "eager"}) {
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            const double one = RunChild(self, kind);
            if (one < 0) {
                std::fprintf(stderr, "a %s start failed\n", kind);
                return 1;
            }
            ms.push_back(one);
        }
        const double median = Median(ms);
        if (std::strcmp(kind, "trivial") == 0)
            trivial = median;
        const char* what = std::strcmp(kind, "trivial") == 0 ? "a trivial Qt window (one label)"
                           : std::strcmp(kind, "window") == 0
                               ? "the window (choosers made at first use)"
                               : "the window with the five choosers made at start";
        std::printf("%-50s %8.1f ms  %5.2fx the trivial window%s\n", what, median, median / trivial,
                    std::strcmp(kind, "window") == 0
                        ? (median <= 2 * trivial ? "  (goal 2x: met)" : "  (goal 2x: NOT met)")
                        : "");
    }
    return 0;
}
