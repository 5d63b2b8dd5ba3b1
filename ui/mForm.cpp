#include "mForm.h"

#include "PageModel.h"
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "Version.h"
#include "model/AppFolders.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/TraceTarget.h"
#include "model/ValueEdit.h"
#include "model/ValueTable.h"
#include "protocol/LineStack.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/Preferences.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace ui {

QString ErrorBoxText(const std::string& message) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return ToQt(text);
}

namespace {

// The value cell's editor: what is typed becomes the display text at once, and the window sees the editor's
// keys, double-clicks and context-menu requests as the grid's own, before the delegate's handling of Escape,
// Enter and the focus (which would close the editor) and before the line edit's own menu.
class TCellDelegate : public QStyledItemDelegate {
public:
    TCellDelegate(TForm1* form, QObject* parent) : QStyledItemDelegate(parent), Form_(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        connect(editor, &QLineEdit::textEdited, this,
                [this, editor] { const_cast<TCellDelegate*>(this)->commitData(editor); });
        (void)option;
        (void)index;
        return editor;
    }

    // A text the model refuses (a character the device text encoding cannot hold) is taken back out of the
    // editor, so that the cell shows what the row holds.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        if (!model->setData(index, line->text(), Qt::EditRole) && line->isUndoAvailable())
            line->undo();
    }

protected:
    bool eventFilter(QObject* editor, QEvent* event) override {
        if (Form_->GridEvent(editor, event))
            return true;
        // The window losing the keyboard to another window leaves the editor open: it stays the window's
        // focus widget, so that it has the keys again when the window comes back (a bare X server gives them
        // to the window under the pointer without making it active again).
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    TForm1* Form_;
};

// Reads the first 12 bytes of a sound file: "RIFF", a size, "WAVE".
void CheckWaveHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error(model::FileErrorText("Cannot open", path, errno));
    char head[12] = {};
    file.read(head, sizeof head);
    if (file.gcount() != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        throw std::runtime_error("Cannot play \"" + path + "\": not a RIFF/WAVE sound file");
}

QLabel* ValueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TForm1::TForm1(TPrompts& prompts, const QString& appDir, const QString& exePath, QWidget* parent)
    : QMainWindow(parent), Prompts_(prompts), AppDirOverride_(appDir), ExePath_(exePath) {
    setWindowTitle(kTitle);
    QIcon icon;
    icon.addFile(":/vantrel/vantrel-48.png", QSize(48, 48));
    icon.addFile(":/vantrel/vantrel-256.png", QSize(256, 256));
    setWindowIcon(icon);
    resize(696, 494);
    Progress = new TCommandProgress(this);
    ComPort1 = std::make_unique<serial::TComPort>();
    serial::InitComPort1(*ComPort1);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 0);

    // Device info: two lines of labelled values.
    auto* deviceBox = new QGroupBox("Device info", central);
    auto* deviceGrid = new QGridLayout(deviceBox);
    deviceGrid->setContentsMargins(8, 4, 8, 4);
    deviceGrid->setVerticalSpacing(2);
    DeviceName = ValueLabel(deviceBox, "DeviceName");
    DeviceHW = ValueLabel(deviceBox, "DeviceHW");
    DeviceSW = ValueLabel(deviceBox, "DeviceSW");
    DeviceDescription = ValueLabel(deviceBox, "DeviceDescription");
    DeviceHW->setText("n/a");
    DeviceSW->setText("n/a");
    deviceGrid->addWidget(new QLabel("Device:", deviceBox), 0, 0);
    deviceGrid->addWidget(DeviceName, 0, 1);
    deviceGrid->addWidget(new QLabel("HW:", deviceBox), 0, 2);
    deviceGrid->addWidget(DeviceHW, 0, 3);
    deviceGrid->addWidget(new QLabel("SW:", deviceBox), 0, 4);
    deviceGrid->addWidget(DeviceSW, 0, 5);
    deviceGrid->addWidget(new QLabel("Description:", deviceBox), 1, 0);
    deviceGrid->addWidget(DeviceDescription, 1, 1, 1, 5);
    deviceGrid->setColumnStretch(1, 3);
    deviceGrid->setColumnStretch(3, 1);
    deviceGrid->setColumnStretch(5, 1);
    deviceBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(deviceBox);

    PageControl1 = new QTabWidget(central);
    PageControl1->addTab(
        BuildPage(ValueListEditor1, Model1, Session.EepromPage, {"Parametr", "Value"}, Info1, "Length:"),
        "EEPROM");
    PageControl1->addTab(
        BuildPage(ValueListEditor2, Model2, Session.FlashPage, {"Parametr", "Value"}, Info2, "Length:"),
        "FLASH");
    PageControl1->addTab(
        BuildPage(ValueListEditor3, Model3, Session.FilesPage, {"File parametr", "Path"}, Info3, "MaxLen:"),
        "USER FILES");
    ValueListEditor1->setObjectName("ValueListEditor1");
    ValueListEditor2->setObjectName("ValueListEditor2");
    ValueListEditor3->setObjectName("ValueListEditor3");
    PageControl1->setCurrentIndex(0);

    auto* logBox = new QGroupBox("DEBUG", central);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 4, 4, 4);
    DEBUG = new QPlainTextEdit(logBox);
    DEBUG->setObjectName("DEBUG");
    DEBUG->setReadOnly(true);
    DEBUG->setUndoRedoEnabled(false);
    DEBUG->setLineWrapMode(QPlainTextEdit::NoWrap);
    DEBUG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette grey = DEBUG->palette();
    grey.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::Text, Qt::black);
    DEBUG->setPalette(grey);
    DEBUG->setMinimumHeight(4 * DEBUG->fontMetrics().lineSpacing());
    logLayout->addWidget(DEBUG);

    // The tabbed area keeps its height when the window is resized; the log takes the difference.
    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(4);
    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(logBox);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({272, 120});
    column->addWidget(Splitter1, 1);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(true);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Loadfile1 = PopupMenu1->addAction("Load file");
    Clearfile1 = PopupMenu1->addAction("Clear file");
    connect(Loadfile1, &QAction::triggered, this, [this] { Loadfile1Click(); });
    connect(Clearfile1, &QAction::triggered, this, [this] { Clearfile1Click(); });
    // The pop-up menu comes from GridEvent, for the grid, its title row and the cell editor alike.
    ValueListEditor3->setContextMenuPolicy(Qt::PreventContextMenu);
    // Nothing on the page says that the files are assigned through the pop-up menu.
    ValueListEditor3->setToolTip("Right-click: Load file or Clear file for the selected row.\n"
                                 "Double-click: listen to the row's WAV file.");

    const auto makeDialog = [this](const char* name) {
        auto* d = new QFileDialog(this);
        d->setObjectName(name);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setSizeGripEnabled(true);
        return d;
    };
    OpenDialog1 = makeDialog("OpenDialog1");
    OpenDialog1->setWindowTitle("Select TEQ Device");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter("TEQ Device Map File (*.map)");
    OpenDialog1->setDefaultSuffix("map");
    OpenDialog2 = makeDialog("OpenDialog2");
    OpenDialog2->setWindowTitle("Open file");
    OpenDialog2->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog2->setFileMode(QFileDialog::AnyFile);
    OpenDialog2->setNameFilter("TEQ Image File (*.bin)");
    OpenDialog2->setDefaultSuffix("bin");
    SaveDialog1 = makeDialog("SaveDialog1");
    SaveDialog1->setWindowTitle("Save file");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilter("TEQ Image File (*.bin)");
    SaveDialog1->setDefaultSuffix("bin");
    OpenDialog3 = makeDialog("OpenDialog3");
    OpenDialog3->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog3->setFileMode(QFileDialog::ExistingFile);
    OpenDialog3->setNameFilters({"User Audio (*.wav)", "All files (*.*)"});
    OpenDialog3->selectNameFilter("User Audio (*.wav)");
    OpenDialog3->setDefaultSuffix("wav");
    // "*.*" would hide every name without a dot, and the default extension would turn a chosen "intro" into
    // "intro.wav": with "All files (*.*)" every file is listed and taken as it is named.
    connect(OpenDialog3, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        const bool all = filter.startsWith("All files");
        OpenDialog3->setDefaultSuffix(all ? QString() : QString("wav"));
        QTimer::singleShot(0, OpenDialog3, [this, all] {
            if (auto* files = OpenDialog3->findChild<QFileSystemModel*>())
                files->setNameFilters(all ? QStringList{"*"} : QStringList{"*.wav"});
        });
    });

    BuildMenus();
    Guard([this] { FormCreate(); });
    CloseFailed_ = false;

    Form2 = new TForm2(this);
    Form3 = new TForm3(this);
}

TForm1::~TForm1() {
    // The grids read the session until they are gone; they must go before the session does. The event filter
    // stops looking at them first.
    ValueListEditor1 = ValueListEditor2 = ValueListEditor3 = nullptr;
    delete takeCentralWidget();
}

QWidget* TForm1::BuildPage(QTableView*& grid, TPageModel*& model, model::TPageList& page,
                           const QStringList& titles, TParamInfo& info, const QString& lengthCaption) {
    auto* pageWidget = new QWidget;
    auto* layout = new QVBoxLayout(pageWidget);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    grid = new QTableView(pageWidget);
    // The user files page shows paths, not device texts.
    model = new TPageModel(page, &page == &Session.FilesPage ? ToolCodec() : Codec, titles, grid);
    // The error box opens after the keystroke that caused it has been handled, not from inside the editor.
    connect(
        model, &TPageModel::EditRefused, this,
        [this](const QString& message) { Guard([&] { ShowFailure(FromQt(message)); }); },
        Qt::QueuedConnection);
    grid->setModel(model);
    grid->setItemDelegate(new TCellDelegate(this, grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The value cell of the current row always shows its editor.
    grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setColumnWidth(0, 150);
    grid->setWordWrap(false);
    // Enough of the list stays visible when the window is made small.
    grid->setMinimumHeight(grid->horizontalHeader()->sizeHint().height() +
                           4 * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    layout->addWidget(grid, 1);

    auto* box = new QGroupBox("Param info", pageWidget);
    auto* boxGrid = new QGridLayout(box);
    boxGrid->setContentsMargins(8, 2, 8, 2);
    boxGrid->setVerticalSpacing(1);
    info.Name = ValueLabel(box, "InfoName");
    info.Type = ValueLabel(box, "InfoType");
    info.Length = ValueLabel(box, "InfoLength");
    info.Description = ValueLabel(box, "InfoDescription");
    boxGrid->addWidget(new QLabel("Name:", box), 0, 0);
    boxGrid->addWidget(info.Name, 0, 1);
    boxGrid->addWidget(new QLabel("Type:", box), 0, 2);
    boxGrid->addWidget(info.Type, 0, 3);
    boxGrid->addWidget(new QLabel(lengthCaption, box), 0, 4);
    boxGrid->addWidget(info.Length, 0, 5);
    boxGrid->addWidget(new QLabel("Description:", box), 1, 0);
    boxGrid->addWidget(info.Description, 1, 1, 1, 5);
    boxGrid->setColumnStretch(1, 3);
    boxGrid->setColumnStretch(3, 1);
    boxGrid->setColumnStretch(5, 1);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(box);
    return pageWidget;
}

void TForm1::BuildMenus() {
    const auto item = [this](QMenu* menu, const char* text, const char* name, void (TForm1::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        else
            a->setEnabled(false);
        return a;
    };
    // Each caption keeps its text; "&" marks its mnemonic (Alt+letter on the menu bar, the letter in a menu).
    QMenu* file = menuBar()->addMenu("&File");
    New1 = item(file, "&New", "New1", &TForm1::New1Click);
    Open2 = item(file, "&Open", "Open2", &TForm1::Open2Click);
    Reopen1 = item(file, "&Reopen", "Reopen1", nullptr);
    file->addSeparator();
    GetfromDevice1 = item(file, "&Get from Device", "GetfromDevice1", &TForm1::GetfromDevice1Click);
    file->addSeparator();
    Save2 = item(file, "&Save", "Save2", &TForm1::Save2Click);
    SaveAs1 = item(file, "Save &As...", "SaveAs1", &TForm1::SaveAs1Click);
    Save2->setEnabled(false);
    SaveAs1->setEnabled(false);
    file->addSeparator();
    Print1 = item(file, "&Print", "Print1", nullptr);
    file->addSeparator();
    Exit1 = item(file, "E&xit", "Exit1", &TForm1::Exit1Click);

    QMenu* setup = menuBar()->addMenu("&Setup");
    Communication1 = item(setup, "&Communication", "Communication1", &TForm1::Communication1Click);
    Preferences1 = item(setup, "&Preferences", "Preferences1", &TForm1::Preferences1Click);

    QMenu* device = menuBar()->addMenu("&Vantrel");
    DetectDevice1 = item(device, "&Detect Device", "DetectDevice1", &TForm1::DetectDevice1Click);
    device->addSeparator();
    UploadEEPROM1 = item(device, "Upload &EEPROM", "UploadEEPROM1", &TForm1::UploadEEPROM1Click);
    UploadFLASH1 = item(device, "Upload &FLASH", "UploadFLASH1", &TForm1::UploadFLASH1Click);
    UploadAUDIO1 = item(device, "Upload F&ILES", "UploadAUDIO1", &TForm1::UploadAUDIO1Click);
    device->addSeparator();
    UploadALL1 = item(device, "Upload &ALL", "UploadALL1", &TForm1::UploadALL1Click);
    VerifywithDevice1 =
        item(device, "&Verify with Device", "VerifywithDevice1", &TForm1::VerifywithDevice1Click);
    device->addSeparator();
    Systemtime1 = item(device, "System &Time", "Systemtime1", &TForm1::Systemtime1Click);

    QMenu* help = menuBar()->addMenu("&Help");
    About1 = item(help, "&About...", "About1", &TForm1::About1Click);

    // The shortcuts run the same handlers under the same guard as the menu items.
    New1->setShortcut(QKeySequence::New);
    Open2->setShortcut(QKeySequence::Open);
    Save2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    About1->setShortcut(QKeySequence(Qt::Key_F1));

    connect(ValueListEditor1, &QAbstractItemView::doubleClicked, this,
            [this] { Later(&TForm1::ValueListEditor1DblClick); });
    connect(ValueListEditor2, &QAbstractItemView::doubleClicked, this,
            [this] { Later(&TForm1::ValueListEditor2DblClick); });
    connect(ValueListEditor3, &QAbstractItemView::doubleClicked, this,
            [this] { Later(&TForm1::ValueListEditor3DblClick); });
    const std::pair<QTableView*, void (TForm1::*)(int)> selects[] = {
        {ValueListEditor1, &TForm1::ValueListEditor1SelectCell},
        {ValueListEditor2, &TForm1::ValueListEditor2SelectCell},
        {ValueListEditor3, &TForm1::ValueListEditor3SelectCell},
    };
    for (const auto& [grid, select] : selects) {
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, grid, select](const QModelIndex& i) {
                    if (!Reloading_)
                        (this->*select)(i.row());
                    // Only the value cell can be edited: a current name cell would leave the row without its
                    // editor, and typing, F2 or Enter would do nothing.
                    if (i.isValid() && i.column() != 1)
                        QTimer::singleShot(0, grid, [grid, row = i.row()] {
                            const QModelIndex now = grid->currentIndex();
                            if (now.isValid() && now.row() == row && now.column() != 1)
                                grid->setCurrentIndex(now.siblingAtColumn(1));
                        });
                });
        // A click on the row that is current already selects it again: its Param info shows.
        connect(grid, &QAbstractItemView::pressed, this, [this, select](const QModelIndex& i) {
            if (QApplication::mouseButtons() & Qt::LeftButton)
                (this->*select)(i.row());
        });
    }
    // The Param info box follows edits of the value it shows (its byte count against Length).
    for (int page = 0; page < 2; ++page)
        connect(page == 0 ? Model1 : Model2, &QAbstractItemModel::dataChanged, this,
                [this, page](const QModelIndex& first, const QModelIndex& last) {
                    if (InfoRow_[page] >= first.row() && InfoRow_[page] <= last.row())
                        Guard([&] { FillParamInfo(page, InfoRow_[page]); });
                });
}

QString TForm1::ExePath() const {
    return ExePath_.isEmpty() ? QCoreApplication::applicationFilePath() : ExePath_;
}

void TForm1::FormCreate() {
    const std::string version = FileVersionText(PathFromQt(ExePath()));
    Log("TEQ VANTREL " + version + " started...");
    // Beside the executable when its folder holds Device/ (or a folder given by the caller), else the XDG
    // folders.
    const model::TAppFolders folders =
        AppDirOverride_.isEmpty() ? model::AppFoldersFor(PathFromQt(QCoreApplication::applicationDirPath()))
                                  : model::PortableFolders(PathFromQt(AppDirOverride_));
    model::ApplyAppFolders(Session, folders);
    OpenDialog1->setDirectory(PathToQt(Session.DeviceDir));
    OpenDialog2->setDirectory(PathToQt(Session.ImageDir));
    SaveDialog1->setDirectory(PathToQt(Session.ImageDir));
    if (!folders.Portable) {
        // The shipped samples are read-only; the chooser lists them beside the operator's own maps.
        QList<QUrl> places = OpenDialog1->sidebarUrls();
        places.prepend(QUrl::fromLocalFile(PathToQt(folders.SharedDeviceDir)));
        places.prepend(QUrl::fromLocalFile(PathToQt(folders.DeviceDir)));
        OpenDialog1->setSidebarUrls(places);
    }
    Session.ImageName.clear();
    model::CreateUserFolders(folders);
    Codec = model::TTextCodec(model::FindTextEncoding(serial::LoadDeviceTextEncoding(Session.SettingsFile))
                                  .value_or(model::TTextEncoding::Utf8OrLatin1));
    ComPort1->LoadPortSettings(Session.SettingsFile);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Running_) {
        // Closing now would pull the window from under the running handler; Guard closes it afterwards.
        CloseRequested_ = true;
        event->ignore();
        return;
    }
    FormClose(event);
}

void TForm1::FormClose(QCloseEvent* event) {
    const bool failedBefore = CloseFailed_;
    bool stored = false;
    Guard([&] {
        model::CreateSettingsFolder(Session);
        ComPort1->SavePortSettings(Session.SettingsFile);
        stored = true;
    });
    // A folder that cannot be written must not trap the operator: the second close in a row ends the program.
    if (stored || failedBefore) {
        CloseFailed_ = false;
        event->accept();
    } else {
        CloseFailed_ = true;
        event->ignore();
    }
}

void TForm1::Guard(const std::function<void()>& body) {
    // The running handler's own calls (a grid reloaded by it selects its first row) come at its own depth;
    // anything deeper arrived through the events its waits and prompts handle, and must not start.
    if (Running_ && Progress->Depth() > RunDepth_)
        return;
    const bool outer = !Running_;
    if (outer) {
        Running_ = true;
        RunDepth_ = Progress->Depth();
        Progress->Begin();
    }
    CloseFailed_ = false;
    std::optional<std::string> failure;
    try {
        body();
    } catch (const std::exception& e) {
        failure = e.what();
        // The file error behind "Failed to load settings" and the like, in a line of its own.
        if (const auto* port = dynamic_cast<const serial::EComPort*>(&e); port && !port->Detail().empty()) {
            if (!failure->empty() &&
                static_cast<unsigned char>(failure->back()) > static_cast<unsigned char>('.'))
                *failure += '.';
            *failure += "\n" + port->Detail();
        }
    } catch (...) {
        failure = "Unknown error";
    }
    if (outer)
        Progress->End();
    if (failure)
        ShowFailure(*failure);
    if (outer) {
        Running_ = false;
        // A dialog of this handler may have closed the cell editor while the handler ran.
        QTimer::singleShot(0, this, [this] { RestoreEditor(); });
        if (CloseRequested_) {
            CloseRequested_ = false;
            QTimer::singleShot(0, this, [this] { close(); });
        }
    }
}

void TForm1::ShowFailure(const std::string& message) {
    Prompts_.ShowError(kTitle, ErrorBoxText(message));
}

void TForm1::Log(const std::string& line) {
    DEBUG->appendPlainText(ToQt(line));
    DEBUG->verticalScrollBar()->setValue(DEBUG->verticalScrollBar()->maximum());
}

protocol::TExchange TForm1::Exchange() {
    protocol::TExchange x = protocol::MakeExchange({
        .Session = Session,
        .Stack = Line(),
        .Log = LogSink(),
        .Sleep =
            [this](int ms) {
                Progress->Check();
                if (Sleep)
                    Sleep(ms);
                else
                    Progress->Sleep(ms);
                Progress->Check();
            },
        .WaitInput =
            [this](int ms) {
                Progress->Check();
                if (Sleep)
                    Sleep(ms);
                else
                    Progress->WaitInput(ComPort1->Handle(), ms);
                Progress->Check();
            },
        .Progress = [this](const protocol::TProgress& p) { Progress->Report(p); },
    });
    x.TextCodec = Codec;
    return x;
}

protocol::TLineStack& TForm1::Stack() {
    if (!Lines_)
        Lines_ = std::make_unique<protocol::TLineStack>(*ComPort1, LogSink());
    return *Lines_;
}

protocol::TLineStack& TForm1::Line() {
    Stack();
    if (const serial::TTraceLine* trace = Lines_->Trace(); trace != nullptr && !trace->Error().empty()) {
        Log(trace->Error()); // the trace stopped at that error; the exchanges go on without it
        Lines_->StopTrace();
        TraceChoice.On = false;
    }
    return *Lines_;
}

void TForm1::ApplyTraceChoice() {
    protocol::TLineStack& lines = Stack();
    if (!TraceChoice.On) {
        lines.StopTrace();
        return;
    }
    if (lines.Trace() != nullptr && lines.Trace()->Path() == TraceChoice.Path)
        return;
    // Never over a file the window works with (serial.ini, the image, its map, a user file, the port), nor
    // over any map or image.
    if (TraceChoice.Path != serial::kTraceToStderr) {
        const std::string problem =
            model::TraceTargetProblem(Session, TraceChoice.Path, {ComPort1->DevicePath()});
        if (!problem.empty()) {
            lines.StopTrace();
            TraceChoice.On = false;
            throw std::runtime_error(problem);
        }
    }
    try {
        lines.StartTrace(TraceChoice.Path);
    } catch (...) {
        TraceChoice.On = false;
        throw;
    }
}

void TForm1::ReloadPages() {
    // The first row becomes current, but nothing is selected yet: the Param info boxes stay blank, as at
    // start, until the operator selects a row.
    Reloading_ = true;
    for (QTableView* grid : {ValueListEditor1, ValueListEditor2, ValueListEditor3}) {
        auto* m = static_cast<TPageModel*>(grid->model());
        m->Reload();
        if (m->rowCount() > 0) {
            grid->setCurrentIndex(m->index(0, 1));
            // Making the cell current opens its editor already where the grid is shown.
            if (grid->isVisible() && !grid->indexWidget(m->index(0, 1)))
                grid->edit(m->index(0, 1));
        }
    }
    Reloading_ = false;
    for (TParamInfo* info : {&Info1, &Info2, &Info3})
        for (QLabel* label : {info->Name, info->Type, info->Length, info->Description})
            label->clear();
    for (int& row : InfoRow_)
        row = -1;
}

void TForm1::ShowDeviceInfo() {
    DeviceName->setText(DeviceToQt(Codec, Session.Device.Name));
    DeviceHW->setText(DeviceToQt(Codec, Session.Device.HW));
    DeviceSW->setText(DeviceToQt(Codec, Session.Device.SW));
    DeviceDescription->setText(DeviceToQt(Codec, Session.Device.Description));
}

void TForm1::EnableSave() {
    Save2->setEnabled(true);
    SaveAs1->setEnabled(true);
}

void TForm1::SetTitleFromImage() {
    setWindowTitle(QString(kTitle) + " - " + ToQt(model::FileNameOf(Session.ImageName)));
}

std::string TForm1::DialogPath(QFileDialog& dialog, const QString& chosen) {
    // The dialog starts with the name chosen at its last use.
    dialog.selectFile(chosen);
    return PathFromQt(QFileInfo(chosen).absoluteFilePath());
}

int TForm1::CurrentRow(QTableView* grid) const {
    const QModelIndex i = grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TForm1::Later(void (TForm1::*handler)()) {
    if (Pending_ || Running_)
        return;
    Pending_ = true;
    QTimer::singleShot(0, this, [this, handler] {
        (this->*handler)();
        Pending_ = false;
    });
}

QTableView* TForm1::ShownGrid() const {
    switch (PageControl1->currentIndex()) {
    case 0:
        return ValueListEditor1;
    case 1:
        return ValueListEditor2;
    default:
        return ValueListEditor3;
    }
}

void TForm1::RestoreEditor() {
    QTableView* grid = ShownGrid();
    if (Running_ || !grid || !grid->isVisible() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget() || grid->model()->rowCount() == 0)
        return;
    QModelIndex current = grid->currentIndex();
    if (!current.isValid())
        return;
    if (current.column() != 1) {
        current = current.siblingAtColumn(1);
        grid->setCurrentIndex(current);
    }
    QWidget* editor = grid->indexWidget(current);
    if (!editor) {
        grid->edit(current);
        editor = grid->indexWidget(current);
    }
    // The window's own focus widget (the keys go there, whether or not a window manager made it active):
    // none when the closed editor had it.
    QWidget* focus = focusWidget();
    if (editor && (!focus || focus == grid || grid->isAncestorOf(focus) || focus == this))
        editor->setFocus(Qt::OtherFocusReason);
}

// ---- File menu
// ----------------------------------------------------------------------------------------------

void TForm1::New1Click() {
    Guard([this] {
        const auto chosen = Prompts_.RunFileDialog(*OpenDialog1);
        if (!chosen)
            return;
        NewFromMap(DialogPath(*OpenDialog1, *chosen));
    });
}

void TForm1::OpenFile(const QString& file) {
    const QString full = QFileInfo(file).absoluteFilePath();
    if (file.endsWith(".map", Qt::CaseInsensitive))
        Guard([&] { NewFromMap(DialogPath(*OpenDialog1, full)); });
    else
        Guard([&] {
            OpenImage(DialogPath(*OpenDialog2, full));
            SetTitleFromImage();
        });
}

void TForm1::NewFromMap(const std::string& path) {
    {
        TReloadOnExit reload{this};
        const auto r = model::ReadDeviceMap(Session, path, model::TMapMode::New, LogSink());
        if (r == model::TReadResult::Loaded) {
            ShowDeviceInfo();
            EnableSave();
        }
        setWindowTitle(kTitle);
    }
}

void TForm1::Open2Click() {
    Guard([this] {
        if (const auto chosen = Prompts_.RunFileDialog(*OpenDialog2))
            OpenImage(DialogPath(*OpenDialog2, *chosen));
        SetTitleFromImage();
    });
}

void TForm1::OpenImage(const std::string& path) {
    TReloadOnExit reload{this};
    const auto r = model::ReadImage(Session, path, LogSink());
    if (r == model::TReadResult::Loaded) {
        ShowDeviceInfo();
        EnableSave();
    }
}

void TForm1::GetfromDevice1Click() {
    Guard([this] {
        const auto chosen = Prompts_.RunFileDialog(*OpenDialog1);
        if (!chosen)
            return;
        const std::string path = DialogPath(*OpenDialog1, *chosen);
        TReloadOnExit reload{this};
        // The lists are rebuilt while the window handles its events: a cell editor left open would write its
        // old text into the new list when it loses the focus. Typed text is in the session already.
        for (TPageModel* m : {Model1, Model2, Model3})
            m->Reload();
        auto x = Exchange();
        const auto r = protocol::GetFromDevice(x, path);
        if (r == protocol::TGetResult::Failed)
            return;
        if (r == protocol::TGetResult::Loaded) {
            ShowDeviceInfo();
            EnableSave();
        }
        setWindowTitle(QString(kTitle) + " - File from device [" + DeviceToQt(Codec, Session.Device.Name) +
                       "]");
    });
}

void TForm1::Save2Click() {
    Guard([this] {
        SaveDialog1->setWindowTitle("Save file");
        if (model::HasImageFile(Session)) {
            model::SaveImage(Session, LogSink());
        } else if (const auto chosen = Prompts_.RunFileDialog(*SaveDialog1)) {
            model::SaveImageAs(Session, DialogPath(*SaveDialog1, *chosen), LogSink());
        }
        SetTitleFromImage();
    });
}

void TForm1::SaveAs1Click() {
    Guard([this] {
        SaveDialog1->setWindowTitle("Save file as...");
        const auto chosen = Prompts_.RunFileDialog(*SaveDialog1);
        if (!chosen)
            return;
        model::SaveImageAs(Session, DialogPath(*SaveDialog1, *chosen), LogSink());
        SetTitleFromImage();
    });
}

void TForm1::Exit1Click() {
    // Not guarded: FormClose reports its own failure, and a failed close must stay the last thing that ran.
    close();
}

// ---- Setup and Vantrel menus
// --------------------------------------------------------------------------------

void TForm1::Communication1Click() {
    Guard([this] {
        if (Prompts_.RunPortAndTraceSetup(*ComPort1, TraceChoice, this))
            ApplyTraceChoice();
    });
}

void TForm1::DetectDevice1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::DetectDeviceCommand(x, [this](const std::string& text) {
            Progress->Suspend();
            Prompts_.ShowInfo("Information", ToQt(text));
        });
    });
}

void TForm1::UploadEEPROM1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::UploadEEPROM(x);
    });
}

void TForm1::UploadFLASH1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::UploadFLASH(x);
    });
}

void TForm1::UploadAUDIO1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::UploadFILES(x);
    });
}

void TForm1::UploadALL1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::UploadALL(x);
    });
}

void TForm1::VerifywithDevice1Click() {
    Guard([this] {
        auto x = Exchange();
        protocol::VerifyWithDevice(x);
    });
}

void TForm1::Systemtime1Click() {
    Guard([this] {
        auto x = Exchange();
        if (!protocol::ReadDeviceClock(x))
            return;
        Form3->SetPickers(QDateTime::currentDateTime());
        Progress->Suspend();
        if (!Prompts_.RunClock(*Form3))
            return;
        protocol::SetDeviceClock(x, Form3->Clock());
    });
}

void TForm1::About1Click() {
    Guard([this] {
        const std::string version = FileVersionText(PathFromQt(ExePath()));
        Prompts_.ShowInfo("Information", ToQt("TEQ VANTREL Ver.: " + version));
    });
}

// ---- EEPROM and FLASH pages
// ---------------------------------------------------------------------------------

bool TForm1::TableEdit(bool flashPage) {
    if (!Session.Loaded())
        return false;
    QTableView* grid = flashPage ? ValueListEditor2 : ValueListEditor1;
    std::vector<model::TParam>& list = flashPage ? Session.Flash : Session.Eeprom;
    model::TPageList& page = flashPage ? Session.FlashPage : Session.EepromPage;
    const int k = CurrentRow(grid);
    if (k < 0 || static_cast<std::size_t>(k) >= list.size())
        return false;
    const model::TParam& p = list[static_cast<std::size_t>(k)];
    if (!model::IsTableParam(p))
        return false;
    const std::vector<model::TParTable> rows = model::LoadEditTable(Session, flashPage, p);

    QStringList labels;
    for (const model::TParTable& row : rows)
        labels << DeviceToQt(Codec, row.Label);
    const std::string name = p.Name;
    const std::string before = page.GetText(name);
    Form2->Prepare(DeviceToQt(Codec, name), labels, DeviceToQt(Codec, before));
    if (!Prompts_.RunValueEditor(*Form2))
        return true;

    // A picked row stores the table's own bytes; a typed text is encoded, keeping what was not changed.
    const int selected = Form2->SelectedRow();
    const model::TParTable* picked = selected >= 0 && static_cast<std::size_t>(selected) < rows.size()
                                         ? &rows[static_cast<std::size_t>(selected)]
                                         : nullptr;
    std::string typed;
    if (!picked) {
        try {
            typed = DeviceFromQt(Codec, before, Form2->Text());
        } catch (const model::ETextEncoding& refused) {
            ShowFailure(model::RefusedTextMessage(refused, Codec.Decode(name)));
            return true;
        }
    }
    model::CommitTableEdit(page, list[static_cast<std::size_t>(k)], picked, typed);
    const long shown = page.Find(name);
    if (shown >= 0)
        static_cast<TPageModel*>(grid->model())->RowChanged(static_cast<std::size_t>(shown));
    return true;
}

void TForm1::ValueListEditor1DblClick() {
    Guard([this] { TableEdit(false); });
}

void TForm1::ValueListEditor2DblClick() {
    Guard([this] { TableEdit(true); });
}

bool TForm1::ValueListEditor1KeyDown(int key) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down)
        return false;
    bool shown = false;
    Guard([&] { shown = TableEdit(false); });
    return shown;
}

bool TForm1::KeyOpensValueEditor(int key) const {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down)
        return false;
    return TableEditWanted(false);
}

bool TForm1::TableEditWanted(bool flashPage) const {
    if (!Session.Loaded())
        return false;
    const std::vector<model::TParam>& list = flashPage ? Session.Flash : Session.Eeprom;
    const int k = CurrentRow(flashPage ? ValueListEditor2 : ValueListEditor1);
    return k >= 0 && static_cast<std::size_t>(k) < list.size() &&
           model::IsTableParam(list[static_cast<std::size_t>(k)]);
}

void TForm1::ValueListEditor1SelectCell(int row) {
    Guard([&] { FillParamInfo(0, row); });
}

void TForm1::ValueListEditor2SelectCell(int row) {
    Guard([&] { FillParamInfo(1, row); });
}

// ---- USER FILES page
// ----------------------------------------------------------------------------------------

void TForm1::ValueListEditor3SelectCell(int row) {
    Guard([&] { FillParamInfo(2, row); });
}

void TForm1::Loadfile1Click() {
    Guard([this] {
        const int k = CurrentRow(ValueListEditor3);
        if (!Session.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session.Files.size())
            return;
        const auto chosen = Prompts_.RunFileDialog(*OpenDialog3);
        if (!chosen)
            return;
        const long shown =
            model::SetUserFilePath(Session, static_cast<std::size_t>(k), DialogPath(*OpenDialog3, *chosen));
        if (shown >= 0)
            Model3->RowChanged(static_cast<std::size_t>(shown));
    });
}

void TForm1::Clearfile1Click() {
    Guard([this] {
        const int k = CurrentRow(ValueListEditor3);
        if (!Session.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session.Files.size())
            return;
        const long shown = model::SetUserFilePath(Session, static_cast<std::size_t>(k), "");
        if (shown >= 0)
            Model3->RowChanged(static_cast<std::size_t>(shown));
    });
}

void TForm1::ValueListEditor3DblClick() {
    Guard([this] {
        const int k = CurrentRow(ValueListEditor3);
        if (!Session.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session.Files.size())
            return;
        const model::TUFile& f = Session.Files[static_cast<std::size_t>(k)];
        if (f.TypeCode != "WAV" || f.Path.empty() || !QFileInfo(PathToQt(f.Path)).isFile())
            return;
        // The previous sound stops first, also when the new file turns out not to be playable.
        if (PLAYER) {
            PLAYER->stop();
            PLAYER->setSource(QUrl());
        }
        // No Qt call says at once that a file cannot be played, so the header is checked here first.
        CheckWaveHeader(f.Path);
        if (!PLAYER) {
            PLAYER = new QMediaPlayer(this);
            PLAYER->setObjectName("PLAYER");
            AudioOut_ = new QAudioOutput(this);
            PLAYER->setAudioOutput(AudioOut_);
            connect(
                PLAYER, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
                    Guard([&] { ShowFailure(FromQt(text.isEmpty() ? QString("Playback failed") : text)); });
                });
        }
        // Closing first makes a second preview of the same file start again from the beginning.
        PLAYER->stop();
        PLAYER->setSource(QUrl());
        PLAYER->setSource(QUrl::fromLocalFile(PathToQt(f.Path)));
        PLAYER->play();
    });
}

// ---- Grid events
// --------------------------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (GridEvent(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool TForm1::GridEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;

    // Which grid the object belongs to: the view itself, its viewport, or a cell editor on the viewport.
    QTableView* grid = nullptr;
    bool isEditor = false;
    for (QTableView* g : {ValueListEditor1, ValueListEditor2, ValueListEditor3}) {
        if (!g)
            continue; // still being built, or being destroyed
        if (watched == g || watched == g->viewport()) {
            grid = g;
        } else if (widget->parentWidget() == g->viewport()) {
            grid = g;
            isEditor = true;
        }
    }
    if (!grid)
        return false;

    if (type == QEvent::FocusIn && watched == grid) {
        // The grid itself has the focus when its editor was closed (Escape, a dialog, a menu): the current
        // row gets it back, so that typing and F2 go on working.
        QTimer::singleShot(0, this, [this] { RestoreEditor(); });
    } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick) {
        // Only the left button moves the current row; a right-click opens the pop-up menu on the current row.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && watched == grid->viewport())
            return true;
        if (isEditor && mouse->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonPress) {
                // A click into the editor selects its row again (Param info).
                const int row = CurrentRow(grid);
                if (grid == ValueListEditor1)
                    ValueListEditor1SelectCell(row);
                else if (grid == ValueListEditor2)
                    ValueListEditor2SelectCell(row);
                else
                    ValueListEditor3SelectCell(row);
            } else if (type == QEvent::MouseButtonDblClick) {
                Later(grid == ValueListEditor1   ? &TForm1::ValueListEditor1DblClick
                      : grid == ValueListEditor2 ? &TForm1::ValueListEditor2DblClick
                                                 : &TForm1::ValueListEditor3DblClick);
            }
        }
    } else if (grid == ValueListEditor3 &&
               (type == QEvent::ContextMenu ||
                (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu))) {
        // Every part of the list gives the page's menu, the cell editor too (not the line edit's own); the
        // keyboard's menu key opens it below the current cell.
        QPoint at;
        if (type == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
            at = static_cast<QContextMenuEvent*>(event)->globalPos();
        } else {
            const QModelIndex current = grid->currentIndex();
            const QRect cell = current.isValid() ? grid->visualRect(current) : QRect();
            at = grid->viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
        }
        Guard([&] { PopupMenu1->popup(at); });
        return true;
    } else if (type == QEvent::KeyPress && grid == ValueListEditor1 && watched != grid->viewport()) {
        // The key that opens the value editor is not typed into the cell afterwards: it would overwrite the
        // label just chosen. A held key's repeats, and keys typed ahead while the dialog is on its way, open
        // nothing more.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!KeyOpensValueEditor(key->key()))
            return false;
        if (!key->isAutoRepeat())
            Later(&TForm1::ValueListEditor1DblClick);
        return true;
    }
    return false;
}

bool TForm1::event(QEvent* event) {
    // A dialog has closed: the grid that had the focus gets its editor back (the dialog's taking the focus
    // closed it). Queued, so that the dialog is gone and the deferred deletions are done.
    if (event->type() == QEvent::WindowUnblocked)
        QTimer::singleShot(0, this, [this] {
            // With no window manager nobody gives the window the keyboard back when a dialog closes.
            if (!QApplication::activeWindow() && isVisible() && !QApplication::activeModalWidget())
                activateWindow();
            RestoreEditor();
        });
    else if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { RestoreEditor(); });
    else if (event->type() == QEvent::Show && !Shown_) {
        // The window takes the keyboard when it first appears: with no window manager nobody gives it to a
        // new window, and its shortcuts and mnemonics work only in the active window.
        Shown_ = true;
        activateWindow();
    }
    return QMainWindow::event(event);
}

} // namespace ui
