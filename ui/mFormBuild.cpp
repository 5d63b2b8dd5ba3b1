// The window's construction: widgets and layout, the file choosers, the menus, and every connection of the
// window in one place (ConnectAll).
#include "CommandGate.h"
#include "PageModel.h"
#include "ParamPage.h"
#include "Progress.h"
#include "Text.h"
#include "TimeEd.h"
#include "ValEd.h"
#include "mForm.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <QVBoxLayout>
#include <utility>

namespace ui {

TForm1::TForm1(TPrompts& prompts, const QString& appDir, const QString& exePath, QWidget* parent)
    : QMainWindow(parent), Prompts_(prompts), AppDirOverride_(appDir), ExePath_(exePath) {
    SetTitle(kTitle);
    QIcon icon;
    icon.addFile(":/vantrel/vantrel-48.png", QSize(48, 48));
    icon.addFile(":/vantrel/vantrel-256.png", QSize(256, 256));
    setWindowIcon(icon);
    resize(696, 494);
    Ui_.Progress = new TCommandProgress(this);
    Gate_ = new TCommandGate({
                                 .Depth = [this] { return Ui_.Progress->Depth(); },
                                 .Begin = [this] { Ui_.Progress->Begin(); },
                                 .End =
                                     [this] {
                                         Ui_.Progress->End();
                                         LogHeldAdvice();
                                     },
                                 .Failure = [this](const std::string& message) { Failure(message); },
                                 .RestoreEditor =
                                     [this] {
                                         if (TParamPage* page = ShownPage())
                                             page->RestoreEditor();
                                     },
                                 .Close = [this] { close(); },
                             },
                             this);
    ComPort1_ = std::make_unique<serial::TComPort>();
    serial::InitComPort1(*ComPort1_);

    BuildWidgets();
    BuildDialogs();
    ConnectAll(BuildMenus());
    Guard([this] { FormCreate(); });
    CloseFailed_ = false;

    Ui_.Form2 = new TForm2(this);
    Ui_.Form3 = new TForm3(this);
}

TForm1::~TForm1() {
    // The undo stack tells the window that it is clean again as it empties itself: it goes while the window
    // is whole, without telling it.
    if (QUndoStack* steps = std::exchange(Ui_.UndoStack, nullptr)) {
        steps->disconnect(this);
        delete steps;
    }
    // The grids read the session until they are gone; they must go before the session does.
    Ui_.Page1 = Ui_.Page2 = Ui_.Page3 = nullptr;
    delete takeCentralWidget();
}

void TForm1::BuildWidgets() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 0);
    column->addWidget(BuildDeviceBox(central));

    Ui_.PageControl1 = new QTabWidget(central);
    Ui_.Page1 = BuildPage({.GridName = "ValueListEditor1",
                           .Titles = {"Parametr", "Value"},
                           .LengthCaption = "Length:",
                           .KeysOpenEditor = true},
                          model::TPageKind::Eeprom, Codec_);
    Ui_.Page2 = BuildPage(
        {.GridName = "ValueListEditor2", .Titles = {"Parametr", "Value"}, .LengthCaption = "Length:"},
        model::TPageKind::Flash, Codec_);
    // The user files page shows paths, not device texts. Nothing on it says that the files are assigned
    // through the pop-up menu.
    Ui_.Page3 = BuildPage({.GridName = "ValueListEditor3",
                           .Titles = {"File parametr", "Path"},
                           .LengthCaption = "MaxLen:",
                           .PopupMenu = true,
                           .ToolTip = "Right-click: Load file or Clear file for the selected row.\n"
                                      "Double-click: listen to the row's WAV file."},
                          model::TPageKind::Files, ToolCodec());
    Ui_.PageControl1->addTab(Ui_.Page1, "EEPROM");
    Ui_.PageControl1->addTab(Ui_.Page2, "FLASH");
    Ui_.PageControl1->addTab(Ui_.Page3, "USER FILES");
    Ui_.ValueListEditor1 = Ui_.Page1->Grid();
    Ui_.ValueListEditor2 = Ui_.Page2->Grid();
    Ui_.ValueListEditor3 = Ui_.Page3->Grid();
    Ui_.Model1 = Ui_.Page1->Model();
    Ui_.Model2 = Ui_.Page2->Model();
    Ui_.Model3 = Ui_.Page3->Model();
    Ui_.Info1 = Ui_.Page1->Info();
    Ui_.Info2 = Ui_.Page2->Info();
    Ui_.Info3 = Ui_.Page3->Info();
    Ui_.PageControl1->setCurrentIndex(0);

    auto* logBox = new QGroupBox("DEBUG", central);
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 4, 4, 4);
    QPlainTextEdit* log = Ui_.DEBUG = new QPlainTextEdit(logBox);
    log->setObjectName("DEBUG");
    log->setReadOnly(true);
    log->setUndoRedoEnabled(false);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette grey = log->palette();
    grey.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::Text, Qt::black);
    log->setPalette(grey);
    log->setMinimumHeight(4 * log->fontMetrics().lineSpacing());
    logLayout->addWidget(log);

    // A larger window gives the pages the room (the grids show more rows); the log keeps its height unless
    // the operator drags the border. Its height is remembered across starts (ApplyWindowLayout).
    QSplitter* splitter = Ui_.Splitter1 = new QSplitter(Qt::Vertical, central);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(4);
    splitter->addWidget(Ui_.PageControl1);
    splitter->addWidget(logBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({272, 120});
    column->addWidget(splitter, 1);
    setCentralWidget(central);
    statusBar()->setSizeGripEnabled(true);

    Ui_.PopupMenu1 = new QMenu(this);
    Ui_.PopupMenu1->setObjectName("PopupMenu1");
    Ui_.Loadfile1 = Ui_.PopupMenu1->addAction("Load file");
    Ui_.Clearfile1 = Ui_.PopupMenu1->addAction("Clear file");
}

QWidget* TForm1::BuildDeviceBox(QWidget* parent) {
    // Two lines of labelled values.
    auto* box = new QGroupBox("Device info", parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    Ui_.DeviceName = ValueLabel(box, "DeviceName");
    Ui_.DeviceHW = ValueLabel(box, "DeviceHW");
    Ui_.DeviceSW = ValueLabel(box, "DeviceSW");
    Ui_.DeviceDescription = ValueLabel(box, "DeviceDescription");
    Ui_.DeviceHW->setText("n/a");
    Ui_.DeviceSW->setText("n/a");
    grid->addWidget(new QLabel("Device:", box), 0, 0);
    grid->addWidget(Ui_.DeviceName, 0, 1);
    grid->addWidget(new QLabel("HW:", box), 0, 2);
    grid->addWidget(Ui_.DeviceHW, 0, 3);
    grid->addWidget(new QLabel("SW:", box), 0, 4);
    grid->addWidget(Ui_.DeviceSW, 0, 5);
    grid->addWidget(new QLabel("Description:", box), 1, 0);
    grid->addWidget(Ui_.DeviceDescription, 1, 1, 1, 5);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return box;
}

TParamPage* TForm1::BuildPage(const TParamPage::TConfig& config, model::TPageKind kind,
                              const model::TTextCodec& codec) {
    return new TParamPage(config, Session_, kind, codec, *Gate_);
}

void TForm1::BuildDialogs() {
    const auto makeDialog = [this](const char* name) {
        auto* d = new QFileDialog(this);
        d->setObjectName(name);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setSizeGripEnabled(true);
        d->setViewMode(QFileDialog::Detail);
        // Large enough for the sidebar and the name, size, type and date columns side by side.
        QSize size(960, 600);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize() * 9 / 10);
        d->resize(size);
        return d;
    };
    QFileDialog* map = Ui_.OpenDialog1 = makeDialog("OpenDialog1");
    map->setWindowTitle("Select TEQ Device");
    map->setAcceptMode(QFileDialog::AcceptOpen);
    map->setFileMode(QFileDialog::AnyFile);
    map->setNameFilter("TEQ Device Map File (*.map)");
    map->setDefaultSuffix("map");
    QFileDialog* image = Ui_.OpenDialog2 = makeDialog("OpenDialog2");
    image->setWindowTitle("Open file");
    image->setAcceptMode(QFileDialog::AcceptOpen);
    image->setFileMode(QFileDialog::AnyFile);
    image->setNameFilter("TEQ Image File (*.bin)");
    image->setDefaultSuffix("bin");
    QFileDialog* save = Ui_.SaveDialog1 = makeDialog("SaveDialog1");
    save->setWindowTitle("Save file");
    save->setAcceptMode(QFileDialog::AcceptSave);
    save->setFileMode(QFileDialog::AnyFile);
    save->setNameFilter("TEQ Image File (*.bin)");
    save->setDefaultSuffix("bin");
    QFileDialog* backup = Ui_.OpenDialog4 = makeDialog("OpenDialog4");
    backup->setWindowTitle("Open backup");
    backup->setAcceptMode(QFileDialog::AcceptOpen);
    backup->setFileMode(QFileDialog::ExistingFile);
    backup->setNameFilter("TEQ Image File (*.bin)");
    backup->setViewMode(QFileDialog::Detail);
    // Newest first: a backup's name is the UTC time it was stored.
    if (auto* view = backup->findChild<QTreeView*>("treeView")) {
        view->setSortingEnabled(true);
        view->sortByColumn(0, Qt::DescendingOrder);
    }
    QFileDialog* userFile = Ui_.OpenDialog3 = makeDialog("OpenDialog3");
    userFile->setAcceptMode(QFileDialog::AcceptOpen);
    userFile->setFileMode(QFileDialog::ExistingFile);
    userFile->setNameFilters({"User Audio (*.wav)", "All files (*.*)"});
    userFile->selectNameFilter("User Audio (*.wav)");
    userFile->setDefaultSuffix("wav");
}

namespace {

// Gives the sidebar entries of a chooser their own names: two folders both called "Device" (the operator's
// and the shipped ones) could not be told apart. The sidebar model names an entry after its folder again
// whenever the file system model reports the folder changed, so the names are put back then.
void NameSidebarEntries(QFileDialog* dialog, const QList<std::pair<QUrl, QString>>& entries) {
    auto* sidebar = dialog->findChild<QListView*>("sidebar");
    auto* places = sidebar ? qobject_cast<QStandardItemModel*>(sidebar->model()) : nullptr;
    if (!places)
        return;
    const auto rename = [places, entries] {
        for (int row = 0; row < places->rowCount(); ++row) {
            QStandardItem* item = places->item(row);
            const QUrl url = item->data(Qt::UserRole + 1).toUrl();
            for (const auto& [place, name] : entries)
                if (url.matches(place, QUrl::StripTrailingSlash) && item->text() != name)
                    item->setText(name);
        }
    };
    rename();
    QObject::connect(places, &QAbstractItemModel::dataChanged, dialog, rename, Qt::QueuedConnection);
}

void AddSidebarEntries(QFileDialog* dialog, const QList<std::pair<QString, QString>>& folders) {
    QList<QUrl> places;
    QList<std::pair<QUrl, QString>> names;
    for (const auto& [folder, name] : folders) {
        if (folder.isEmpty())
            continue;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(folder));
        places << url;
        names << std::pair{url, name};
    }
    for (const QUrl& url : dialog->sidebarUrls())
        if (!places.contains(url))
            places << url;
    dialog->setSidebarUrls(places);
    NameSidebarEntries(dialog, names);
}

} // namespace

void TForm1::SetUpChoosers(const model::TAppFolders& folders) {
    Ui_.OpenDialog1->setDirectory(PathToQt(Session_.DeviceDir));
    Ui_.OpenDialog2->setDirectory(PathToQt(Session_.ImageDir));
    Ui_.SaveDialog1->setDirectory(PathToQt(Session_.ImageDir));
    // The operator's folders first, then the shipped samples (read-only), each under a name of its own.
    AddSidebarEntries(Ui_.OpenDialog1, {{PathToQt(folders.DeviceDir), "My device maps"},
                                        {PathToQt(folders.SharedDeviceDir), "Shipped device maps"}});
    for (QFileDialog* images : {Ui_.OpenDialog2, Ui_.SaveDialog1})
        AddSidebarEntries(images, {{PathToQt(folders.ImageDir), "My images"},
                                   {PathToQt(folders.SharedImageDir), "Shipped images"}});
}

TForm1::TMenuHandlers TForm1::BuildMenus() {
    TMenuHandlers handlers;
    const auto item = [&](QMenu* menu, const char* text, const char* name, void (TForm1::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (handler)
            handlers.emplace_back(a, handler);
        else
            a->setEnabled(false);
        return a;
    };
    // Each caption keeps its text; "&" marks its mnemonic (Alt+letter on the menu bar, the letter in a menu).
    QMenu* file = menuBar()->addMenu("&File");
    Ui_.New1 = item(file, "&New", "New1", &TForm1::New1Click);
    Ui_.Open2 = item(file, "&Open", "Open2", &TForm1::Open2Click);
    Ui_.OpenBackup1 = item(file, "Open &Backup...", "OpenBackup1", &TForm1::OpenBackup1Click);
    Ui_.Reopen1 = item(file, "&Reopen", "Reopen1", nullptr);
    file->addSeparator();
    Ui_.GetfromDevice1 = item(file, "&Get from Device", "GetfromDevice1", &TForm1::GetfromDevice1Click);
    file->addSeparator();
    Ui_.Save2 = item(file, "&Save", "Save2", &TForm1::Save2Click);
    Ui_.SaveAs1 = item(file, "Save &As...", "SaveAs1", &TForm1::SaveAs1Click);
    Ui_.Save2->setEnabled(false);
    Ui_.SaveAs1->setEnabled(false);
    file->addSeparator();
    Ui_.Print1 = item(file, "&Print", "Print1", nullptr);
    file->addSeparator();
    Ui_.ProductionRun1 = item(file, "Pro&duction Run...", "ProductionRun1", &TForm1::ProductionRun1Click);
    file->addSeparator();
    Ui_.Exit1 = item(file, "E&xit", "Exit1", &TForm1::Exit1Click);
    file->addSeparator();
    Ui_.CompareWithFile1 =
        item(file, "&Compare with File...", "CompareWithFile1", &TForm1::CompareWithFile1Click);

    // Edit: the value changes of the set step by step, and the find field of the shown page. The actions
    // run under the guard as every menu item does, so nothing is undone in the middle of a command.
    QMenu* edit = menuBar()->addMenu("&Edit");
    Ui_.Undo1 = item(edit, "&Undo", "Undo1", &TForm1::Undo1Click);
    Ui_.Redo1 = item(edit, "&Redo", "Redo1", &TForm1::Redo1Click);
    edit->addSeparator();
    Ui_.Find1 = item(edit, "&Find", "Find1", &TForm1::Find1Click);
    Ui_.Undo1->setEnabled(false);
    Ui_.Redo1->setEnabled(false);

    QMenu* setup = menuBar()->addMenu("&Setup");
    Ui_.Communication1 = item(setup, "&Communication", "Communication1", &TForm1::Communication1Click);
    Ui_.Preferences1 = item(setup, "&Preferences", "Preferences1", &TForm1::Preferences1Click);

    QMenu* device = menuBar()->addMenu("&Vantrel");
    Ui_.DetectDevice1 = item(device, "&Detect Device", "DetectDevice1", &TForm1::DetectDevice1Click);
    device->addSeparator();
    Ui_.UploadEEPROM1 = item(device, "Upload &EEPROM", "UploadEEPROM1", &TForm1::UploadEEPROM1Click);
    Ui_.UploadFLASH1 = item(device, "Upload &FLASH", "UploadFLASH1", &TForm1::UploadFLASH1Click);
    Ui_.UploadAUDIO1 = item(device, "Upload F&ILES", "UploadAUDIO1", &TForm1::UploadAUDIO1Click);
    device->addSeparator();
    Ui_.UploadALL1 = item(device, "Upload &ALL", "UploadALL1", &TForm1::UploadALL1Click);
    Ui_.VerifywithDevice1 =
        item(device, "&Verify with Device", "VerifywithDevice1", &TForm1::VerifywithDevice1Click);
    device->addSeparator();
    Ui_.Systemtime1 = item(device, "System &Time", "Systemtime1", &TForm1::Systemtime1Click);
    device->addSeparator();
    Ui_.CompareWithDevice1 =
        item(device, "&Compare with Device", "CompareWithDevice1", &TForm1::CompareWithDevice1Click);

    QMenu* help = menuBar()->addMenu("&Help");
    Ui_.About1 = item(help, "&About...", "About1", &TForm1::About1Click);
    Ui_.SaveSupportBundle1 =
        item(help, "Save Support &Bundle...", "SaveSupportBundle1", &TForm1::SaveSupportBundle1Click);

    // The shortcuts run the same handlers under the same guard as the menu items.
    Ui_.New1->setShortcut(QKeySequence::New);
    Ui_.Open2->setShortcut(QKeySequence::Open);
    Ui_.Save2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    Ui_.SaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Ui_.Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Ui_.About1->setShortcut(QKeySequence(Qt::Key_F1));
    Ui_.Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Ui_.Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    Ui_.Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    return handlers;
}

void TForm1::ConnectAll(const TMenuHandlers& menuHandlers) {
    for (const auto& [action, handler] : menuHandlers)
        connect(action, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    connect(Ui_.Loadfile1, &QAction::triggered, this, [this] { Loadfile1Click(); });
    connect(Ui_.Clearfile1, &QAction::triggered, this, [this] { Clearfile1Click(); });

    // "*.*" would hide every name without a dot, and the default extension would turn a chosen "intro" into
    // "intro.wav": with "All files (*.*)" every file is listed and taken as it is named.
    QFileDialog* userFile = Ui_.OpenDialog3;
    connect(userFile, &QFileDialog::filterSelected, this, [userFile](const QString& filter) {
        const bool all = filter.startsWith("All files");
        userFile->setDefaultSuffix(all ? QString() : QString("wav"));
        QTimer::singleShot(0, userFile, [userFile, all] {
            if (auto* files = userFile->findChild<QFileSystemModel*>())
                files->setNameFilters(all ? QStringList{"*"} : QStringList{"*.wav"});
        });
    });

    // The set is modified exactly when the undo stack is away from its clean state.
    Ui_.UndoStack = new QUndoStack(this);
    connect(Ui_.UndoStack, &QUndoStack::cleanChanged, this, [this] { ShowTitle(); });
    connect(Ui_.UndoStack, &QUndoStack::canUndoChanged, Ui_.Undo1, &QAction::setEnabled);
    connect(Ui_.UndoStack, &QUndoStack::canRedoChanged, Ui_.Redo1, &QAction::setEnabled);
    for (int index = 0; index < 3; ++index) {
        TParamPage* page = Page(index);
        const auto kind = static_cast<model::TPageKind>(index);
        // A typed text is in the session already: the step records it, merging the keystrokes of one editor.
        page->Model()->SetEdited([this, page, kind](std::size_t k, const std::string& before) {
            const model::TValueState after = model::ValueStateOf(Session_, kind, k, static_cast<long>(k));
            model::TValueChange change{kind, k, static_cast<long>(k), {before, after.Value}, after};
            PushValueStep("Typing", {change}, page->EditorSerial());
        });
    }

    // Each page's gestures reach that page's own handlers (ValueListEditor1DblClick, ...).
    Ui_.Page1->SetActions({
        .DblClick = [this] { ValueListEditor1DblClick(); },
        .SelectCell = [this](int row) { ValueListEditor1SelectCell(row); },
        .OpensEditor = [this] { return TableEditWanted(false); },
        .Describe = [this](int param) { return DescribeParam(0, param); },
        .WindowShortcut = [this](const QKeyEvent& key, bool run) { return EditShortcut(key, run); },
        .ChangedOnly = [this](bool) { return &Loaded_; },
    });
    Ui_.Page2->SetActions({
        .DblClick = [this] { ValueListEditor2DblClick(); },
        .SelectCell = [this](int row) { ValueListEditor2SelectCell(row); },
        .Describe = [this](int param) { return DescribeParam(1, param); },
        .WindowShortcut = [this](const QKeyEvent& key, bool run) { return EditShortcut(key, run); },
        .ChangedOnly = [this](bool) { return &Loaded_; },
    });
    Ui_.Page3->SetActions({
        .DblClick = [this] { ValueListEditor3DblClick(); },
        .SelectCell = [this](int row) { ValueListEditor3SelectCell(row); },
        .Popup = [this](QPoint at) { Guard([&] { Ui_.PopupMenu1->popup(at); }); },
        .Describe = [this](int param) { return DescribeParam(2, param); },
        .WindowShortcut = [this](const QKeyEvent& key, bool run) { return EditShortcut(key, run); },
        .ChangedOnly = [this](bool) { return &Loaded_; },
    });
    for (int index = 0; index < 3; ++index) {
        TParamPage* page = Page(index);
        // The error box opens after the keystroke that caused it has been handled, not from inside the
        // editor.
        connect(
            page->Model(), &TPageModel::EditRefused, this,
            [this](const QString& message) { Guard([&] { Failure(FromQt(message)); }); },
            Qt::QueuedConnection);
    }
    // The Param info box follows edits of the value it shows (its byte count against Length).
    for (int index = 0; index < 2; ++index)
        connect(Page(index)->Model(), &QAbstractItemModel::dataChanged, this,
                [this, index](const QModelIndex& first, const QModelIndex& last) {
                    const int shown = Page(index)->InfoParam();
                    if (shown >= first.row() && shown <= last.row())
                        Guard([&] { FillParamInfo(index, shown); });
                });
}

} // namespace ui
