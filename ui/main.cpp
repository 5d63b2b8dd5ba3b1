// vantrel: the window.

#include "Prompts.h"
#include "VersionBlock.h"
#include "mForm.h"

#include <QApplication>

VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::kTitle);
    ui::TQtPrompts prompts;
    ui::TForm1 form(prompts);
    prompts.Parent = &form;
    form.show();
    return app.exec();
}
