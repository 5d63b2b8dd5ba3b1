// A new user's first start of the installed window, under real input: a HOME that holds nothing yet, and a
// program folder without Device/ beside it (this executable is built into a folder of its own for that), so
// the operator's folders are made below HOME by the start itself. The choosers of New, Open and Save As show
// those folders and the files in them, not the file system's top.
#include "XOperator.h"
#include "tests/support/TestFiles.h"
#include "ui/Prompts.h"
#include "ui/mForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTest>
#include <X11/keysym.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using uitest::TOperator;

// Sets an environment variable for the test's time, and puts the old value back afterwards.
class TEnvSetting {
public:
    TEnvSetting(const char* name, const char* value) : Name_(name) {
        if (const char* old = std::getenv(name))
            Old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TEnvSetting() {
        if (Old_)
            setenv(Name_, Old_->c_str(), 1);
        else
            unsetenv(Name_);
    }
    TEnvSetting(const TEnvSetting&) = delete;
    TEnvSetting& operator=(const TEnvSetting&) = delete;

private:
    const char* Name_;
    std::optional<std::string> Old_;
};

class TFirstStart : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QDir(QCoreApplication::applicationDirPath() + "/Device").exists())
            << "this test must run from a folder without Device/";
        // As a desktop starts a program: in HOME.
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Home.Path())));
        Form = std::make_unique<ui::TForm1>(Prompts);
        Prompts.Parent = Form.get();
        Form->move(40, 40);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get(), 30000));
    }
    void TearDown() override {
        Form.reset();
        QApplication::processEvents();
        QDir::setCurrent(StartFolder);
    }

    QString UserFolder(const char* name) const {
        return QString::fromStdString(Home.Path()) + "/.local/share/vantrel/" + name;
    }

    // The names the chooser up now lists in its file view, once its folder has been read.
    static QStringList Listed(QFileDialog* chooser) {
        auto* view = chooser->findChild<QListView*>("listView");
        QStringList names;
        if (!view)
            return names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    }

    const QString StartFolder = QDir::currentPath();
    testsupport::TTempDir Home{"vantrel-home"};
    TEnvSetting HomeSetting{"HOME", Home.Path().c_str()};
    TEnvSetting DataSetting{"XDG_DATA_HOME", nullptr};
    TEnvSetting ConfigSetting{"XDG_CONFIG_HOME", nullptr};
    ui::TQtPrompts Prompts;
    std::unique_ptr<ui::TForm1> Form;
};

TEST_F(TFirstStart, NewOpenAndSaveAsShowTheUsersFoldersAndTheirFiles) {
    const QString devices = UserFolder("Device");
    const QString images = UserFolder("Binimg");
    ASSERT_TRUE(QDir(devices).exists());
    ASSERT_TRUE(QDir(images).exists());
    // Files put there after the start, as a user copies them in: the choosers list what is there when they
    // open.
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Device/vantrel-x2.map", devices + "/vantrel-x2.map"));
    ASSERT_TRUE(QFile::copy(VANTREL_SOURCE_DIR "/Binimg/vantrel-x2.bin", images + "/vantrel-x2.bin"));

    struct TCase {
        const char* Gesture;
        unsigned long Key;
        const char* Modifiers;
        QString Title, Folder;
        QStringList Names;
    };
    const TCase cases[] = {
        {"New", XK_n, "ctrl", "Select TEQ Device", devices, {"vantrel-x2.map"}},
        {"Open", XK_o, "ctrl", "Open file", images, {"vantrel-x2.bin"}},
        {"Save As", XK_s, "ctrl+shift", "Save file as...", images, {"vantrel-x2.bin"}},
    };
    uitest::Drive([&](TOperator& op) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Gesture);
            if (std::string(c.Gesture) == "Save As") {
                // Save As wants a set: the image, as `vantrel FILE` opens it.
                op.Gui([&] { Form->OpenFile(images + "/vantrel-x2.bin"); });
                ASSERT_TRUE(op.Gui([&] { return Form->Session().Loaded(); }));
            }
            op.Focus(Form.get());
            op.Key(c.Key, c.Modifiers);
            QFileDialog* chooser = nullptr;
            ASSERT_TRUE(op.WaitFor([&] {
                chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return chooser && chooser->isVisible();
            }));
            EXPECT_EQ(op.Gui([&] { return chooser->windowTitle(); }), c.Title);
            EXPECT_EQ(op.Gui([&] { return chooser->directory().absolutePath(); }), c.Folder);
            EXPECT_TRUE(op.WaitFor([&] { return Listed(chooser) == c.Names; }))
                << "listed: " << op.Gui([&] { return Listed(chooser).join(", "); }).toStdString();
            op.Focus(chooser);
            op.Key(XK_Escape);
            ASSERT_TRUE(op.WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        }
    });
}

} // namespace
