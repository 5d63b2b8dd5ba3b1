#include "XFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <X11/keysym.h>
#include <fstream>

namespace uitest {

double ShareOnScreen(QWidget* widget, const QColor& colour) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
                            .toImage();
    if (shot.isNull())
        return 0;
    long same = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            same += QColor(shot.pixel(x, y)).rgb() == colour.rgb();
    return static_cast<double>(same) / (shot.width() * shot.height());
}

bool PopupReady(TOperator& op, int ms) {
    const bool ready = op.WaitFor(
        [] {
            QWidget* popup = QApplication::activePopupWidget();
            return popup != nullptr && popup->isVisible() && popup->windowHandle() != nullptr &&
                   popup->windowHandle()->isExposed();
        },
        ms);
    if (ready)
        op.Settle();
    return ready;
}

void TRealWindow::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    QDir(Dir.path()).mkpath("Device");
    QDir(Dir.path()).mkpath("Binimg");
    Map = AppDir() + "Device/vantrel-x2.map";
    Image = AppDir() + "Binimg/vantrel-x2.bin";
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", Map));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", Image));
    QFile(Image).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    Sim = std::make_unique<devsim::TSimDevice>(devsim::StateFromMap(Map.toStdString(), Image.toStdString()));
    Sim->Start();
    Form = std::make_unique<ui::TForm1>(Prompts, AppDir());
    Prompts.Parent = Form.get();
    Form->ComPort1().SetPort(Sim->PortPath());
    Form->move(40, 40);
    // As the program shows it: the window takes the keyboard itself.
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 30000));
    // The image, as `vantrel FILE` opens it.
    Form->OpenFile(Image);
    ASSERT_TRUE(Form->Session().Loaded());
}

void TRealWindow::TearDown() {
    Form.reset();
    Sim.reset();
    QApplication::processEvents();
}

QString TRealWindow::WriteBytes(const QString& relative, const std::string& bytes) {
    const QString path = AppDir() + relative;
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << bytes;
    return path;
}

QString TRealWindow::WriteWave(const QString& relative, std::size_t samples) {
    std::string b = "RIFF";
    const auto u32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    u32(static_cast<std::uint32_t>(36 + samples));
    b += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
    b += "data";
    u32(static_cast<std::uint32_t>(samples));
    b += std::string(samples, '\x80');
    return WriteBytes(relative, b);
}

QTableView* TRealWindow::Grid(int tab) const {
    return tab == 0   ? Parts().ValueListEditor1()
           : tab == 1 ? Parts().ValueListEditor2()
                      : Parts().ValueListEditor3();
}

void TRealWindow::ShowTab(TOperator& op, int tab) {
    const QPoint at = op.Gui([this, tab] {
        QTabBar* bar = Parts().PageControl1()->tabBar();
        return bar->mapToGlobal(bar->tabRect(tab).center());
    });
    op.Click(at);
    ASSERT_TRUE(op.WaitFor([this, tab] { return Parts().PageControl1()->currentIndex() == tab; }));
}

QWidget* TRealWindow::WaitModal(TOperator& op, const char* className) {
    QWidget* found = nullptr;
    op.WaitFor([&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && (!className || w->inherits(className)))
            found = w;
        return found != nullptr;
    });
    return found;
}

bool TRealWindow::WaitNoModal(TOperator& op) {
    return op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; });
}

void TRealWindow::Answer(TOperator& op, QWidget* dialog, const std::string& how, const QString& button) {
    ASSERT_NE(dialog, nullptr);
    op.Focus(dialog);
    if (how == "enter") {
        op.Key(XK_Return);
    } else if (how == "escape") {
        op.Key(XK_Escape);
    } else {
        QPushButton* target = op.Gui([dialog, button] {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->isVisible() &&
                    (button.isEmpty() ? b->isDefault() : QString(b->text()).remove('&') == button))
                    return b;
            return static_cast<QPushButton*>(nullptr);
        });
        ASSERT_NE(target, nullptr) << button.toStdString();
        op.Click(op.Center(target));
    }
}

bool TRealWindow::EditorReady(TOperator& op, QTableView* grid) {
    const bool ready = op.WaitFor(
        [grid] {
            QWidget* editor = grid->indexWidget(grid->currentIndex());
            // The keys go to the focus widget of the window under the pointer.
            return editor && grid->currentIndex().column() == 1 && grid->window()->focusWidget() == editor;
        },
        30000);
    if (!ready)
        ADD_FAILURE() << op.Gui([grid] {
            const QModelIndex i = grid->currentIndex();
            QWidget* focus = grid->window()->focusWidget();
            QWidget* active = QApplication::activeWindow();
            return "current " + std::to_string(i.row()) + "," + std::to_string(i.column()) + " editor " +
                   (grid->indexWidget(i) ? "open" : "none") + ", focus " +
                   (focus ? focus->metaObject()->className() + std::string(" ") +
                                focus->objectName().toStdString()
                          : std::string("none")) +
                   ", active window " + (active ? active->metaObject()->className() : "none");
        });
    return ready;
}

QStringList TRealWindow::LogLines() const {
    return Parts().DEBUG()->toPlainText().split('\n');
}

} // namespace uitest
