#include "StationSetup.h"

#include "Prompts.h"
#include "Text.h"
#include "model/Image.h"
#include "protocol/UploadWords.h"
#include "serial/CPort.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>
#include <climits>
#include <unistd.h>

namespace ui {

namespace {

constexpr int kNameRole = Qt::UserRole;    // the port name's bytes
constexpr int kTtyRole = Qt::UserRole + 1; // the kernel device path it leads to, "" when unknown

QString HostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name.data());
}

} // namespace

std::vector<std::string> StationProblemTexts(const std::vector<production::TRunProblem>& problems,
                                             const production::TRunSetup& setup) {
    using K = production::TRunProblemKind;
    constexpr std::size_t kShown = 50;
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < problems.size();) {
        std::size_t end = k;
        while (end < problems.size() && problems[end].Kind == problems[k].Kind)
            ++end;
        for (std::size_t j = k; j < end; ++j) {
            const production::TRunProblem& p = problems[j];
            const bool capped = p.Kind == K::PlanRow || p.Kind == K::OkBefore;
            if (capped && j - k == kShown) {
                lines.push_back("... and " + std::to_string(end - k - kShown) + " more");
                break;
            }
            switch (p.Kind) {
            case K::UnitParamWithoutScanner:
                lines.push_back(
                    "The unit parameter gets the scanned names: tick the scanner, or leave it empty");
                break;
            case K::PlanAndCount:
                lines.push_back("Choose a plan or a count of units, not both");
                break;
            case K::NoUnits:
            case K::CountZero:
                lines.push_back("Choose a plan, or a count of units");
                break;
            case K::NoImage:
                lines.push_back("Choose the image every unit gets");
                break;
            case K::LotWithoutDatabase:
                lines.push_back("A lot applies to a report in a database only");
                break;
            case K::KeepBackupsWithoutBackup:
                lines.push_back("Backups to keep apply to a run that backs its units up");
                break;
            case K::NoReport:
                lines.push_back("A run without a plan needs a report file");
                break;
            case K::JigTwice:
                lines.push_back("The jig " + p.Subject + " is ticked twice");
                break;
            case K::FilesNotSent:
                lines.push_back("The plan assigns user files, which this upload does not send: upload ALL");
                break;
            case K::NameControl:
                lines.push_back(std::string(p.Subject == "operator" ? "The operator" : "The station") +
                                " must not hold a control character");
                break;
            case K::UnitParamNone:
            case K::UnitParamGiven:
                lines.push_back("The unit parameter " + p.Subject + ": " +
                                (p.Kind == K::UnitParamNone ? p.Detail
                                 : setup.Plan.empty()
                                     ? std::string("the counter gives it a value already")
                                     : std::string("the plan or the counter gives it a value already")));
                break;
            case K::SameDevice:
                lines.push_back(p.Subject + " and " + p.Other + " are the same device (" + p.Detail +
                                "): one jig each");
                break;
            default:
                if (!p.Detail.empty())
                    lines.push_back(p.Detail);
                break;
            }
        }
        k = end;
    }
    if (problems.empty())
        return lines;
    const production::TRunProblem& last = problems.back();
    switch (last.Kind) {
    case K::Image:
        lines.push_back("The image " + last.Subject + " cannot be used");
        break;
    case K::PlanRow:
        lines.push_back("The plan was refused");
        break;
    case K::HookProgram:
        lines.push_back("The command after each unit cannot be used");
        break;
    case K::Report:
        lines.push_back("The report cannot be used");
        break;
    case K::RecordsRefused:
        lines.push_back("The records cannot be used");
        break;
    case K::MapUnread:
        lines.push_back("The image's map cannot be read");
        break;
    case K::FileChanged:
        lines.push_back(
            "The image or its map has changed since the report's earlier records: tick Redo to go on "
            "with them as they are now");
        break;
    case K::LotSetup:
        lines.push_back(
            "The lot of " + last.Subject +
            " was started with another image, map or counter: tick Redo to go on with them as they "
            "are now");
        break;
    case K::OkBefore:
        lines.push_back("Units were programmed before with other values: tick Redo to program them again");
        break;
    default:
        break;
    }
    return lines;
}

std::string TStationSetupForm::CounterText() const {
    return FromQt(W_.Counter->text().trimmed());
}

TStationSetupForm::TStationSetupForm(const model::TSession& folders, const serial::TSystemRoots& roots,
                                     TCheck check, TPrompts& prompts, QWidget* parent)
    : QDialog(parent), Folders_(folders), Roots_(roots), Check_(std::move(check)), Prompts_(prompts) {
    setWindowTitle(tr("Production Run"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    const auto fileRow = [this](QLineEdit*& field, QPushButton*& button) -> QHBoxLayout* {
        auto* row = new QHBoxLayout;
        field = new QLineEdit(this);
        button = new QPushButton(tr("Browse..."), this);
        button->setAutoDefault(false);
        row->addWidget(field, 1);
        row->addWidget(button);
        return row;
    };

    // A row of a field and its button: the label's mnemonic goes to the field.
    const auto addFileRow = [this, form](const QString& caption, QHBoxLayout* row, QLineEdit* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, row);
    };
    QHBoxLayout* imageRow = fileRow(W_.Image, W_.BrowseImage);
    addFileRow(tr("&Image:"), imageRow, W_.Image);
    W_.Map = new QLabel(this);
    W_.Map->setWordWrap(true);
    W_.Map->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Map:"), W_.Map);

    W_.ByPlan = new QRadioButton(tr("&Plan (CSV):"), this);
    W_.ByCount = new QRadioButton(tr("&Count:"), this);
    auto* units = new QButtonGroup(this);
    units->addButton(W_.ByPlan);
    units->addButton(W_.ByCount);
    W_.ByPlan->setChecked(true);
    form->addRow(W_.ByPlan, fileRow(W_.Plan, W_.BrowsePlan));
    auto* countRow = new QHBoxLayout;
    W_.Count = new QSpinBox(this);
    W_.Count->setRange(1, 1000000);
    W_.Counter = new QLineEdit(this);
    W_.Counter->setPlaceholderText(tr("SerialNo=VX2-26-00418+"));
    countRow->addWidget(W_.Count);
    countRow->addWidget(new QLabel(tr("Counter:"), this));
    countRow->addWidget(W_.Counter, 1);
    form->addRow(W_.ByCount, countRow);

    W_.Ports = new QListWidget(this);
    W_.Ports->setMinimumHeight(W_.Ports->fontMetrics().lineSpacing() * 6);
    form->addRow(tr("&Jigs:"), W_.Ports);
    auto* otherRow = new QHBoxLayout;
    W_.OtherPort = new QLineEdit(this);
    W_.OtherPort->setPlaceholderText(tr("another port, e.g. /tmp/jig1"));
    W_.AddPort = new QPushButton(tr("&Add"), this);
    W_.AddPort->setAutoDefault(false);
    otherRow->addWidget(W_.OtherPort, 1);
    otherRow->addWidget(W_.AddPort);
    form->addRow(QString(), otherRow);

    W_.Upload = new QComboBox(this);
    for (const protocol::TUploadWhat what : protocol::kRunUploads) // in the order of production::TUploadPart
        W_.Upload->addItem(QString::fromStdString(protocol::UploadCaption(what)));
    form->addRow(tr("&Upload:"), W_.Upload);
    W_.Verify = new QCheckBox(tr("&Verify: read the uploaded parameters back and compare them"), this);
    form->addRow(QString(), W_.Verify);
    W_.Backup =
        new QCheckBox(tr("&Back up: read each unit's set into an image before it is programmed"), this);
    form->addRow(QString(), W_.Backup);
    W_.Retries = new QSpinBox(this);
    W_.Retries->setRange(0, 99);
    form->addRow(tr("&Retries:"), W_.Retries);
    W_.Next = new QComboBox(this);
    W_.Next->addItems({tr("wait: the unit goes, the next one comes"), tr("at once")});
    form->addRow(tr("&Next unit:"), W_.Next);
    auto* reportRow = fileRow(W_.Report, W_.BrowseReport);
    W_.Report->setPlaceholderText(tr("the plan's name with .report.jsonl"));
    addFileRow(tr("Rep&ort:"), reportRow, W_.Report);
    W_.Redo = new QCheckBox(
        tr("Program a&gain units the report has as ok with other values, or with another image or map"),
        this);
    form->addRow(QString(), W_.Redo);
    W_.Operator = new QLineEdit(this);
    form->addRow(tr("Op&erator:"), W_.Operator);
    W_.Station = new QLineEdit(this);
    W_.Station->setPlaceholderText(HostName());
    form->addRow(tr("S&tation:"), W_.Station);
    W_.AskUnit = new QCheckBox(tr("Units are named by a &scanner"), this);
    form->addRow(QString(), W_.AskUnit);
    W_.UnitParam = new QLineEdit(this);
    W_.UnitParam->setPlaceholderText(tr("the parameter that gets the scanned name (optional)"));
    form->addRow(tr("Unit para&meter:"), W_.UnitParam);
    W_.OnUnit = new QLineEdit(this);
    W_.OnUnit->setPlaceholderText(tr("a program and its arguments, run after each unit's record (optional)"));
    form->addRow(tr("After each unit, run (&hook):"), W_.OnUnit);

    W_.Problems = new QLabel(this);
    W_.Problems->setWordWrap(true);
    W_.Problems->setStyleSheet("color: #c62828;");
    W_.Problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(W_.Problems);

    auto* buttons = new QDialogButtonBox(this);
    W_.StartButton = buttons->addButton(tr("Start"), QDialogButtonBox::AcceptRole);
    W_.CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    W_.StartButton->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TStationSetupForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TStationSetupForm::reject);

    connect(W_.Image, &QLineEdit::editingFinished, this, &TStationSetupForm::ShowMap);
    connect(W_.BrowseImage, &QPushButton::clicked, this, [this] {
        Browse(W_.Image, tr("Open file"), tr("TEQ Image File (*.bin)"), false);
        ShowMap();
    });
    connect(W_.BrowsePlan, &QPushButton::clicked, this,
            [this] { Browse(W_.Plan, tr("Plan"), tr("Plan (*.csv);;All files (*)"), false); });
    connect(W_.BrowseReport, &QPushButton::clicked, this,
            [this] { Browse(W_.Report, tr("Report"), tr("Report (*.jsonl);;All files (*)"), true); });
    connect(W_.AddPort, &QPushButton::clicked, this, &TStationSetupForm::AddTypedPort);
    // Enter in the port field adds the port; it must not press Start as well.
    W_.OtherPort->installEventFilter(this);
    connect(W_.ByPlan, &QRadioButton::toggled, this, &TStationSetupForm::UpdateEnabled);
    connect(W_.AskUnit, &QCheckBox::toggled, this, &TStationSetupForm::UpdateEnabled);
    // Ticking the scanner shows "as scanned" and means it: the count is its special value, 0 (no bound), not
    // the 1 the box held; a count can still be set after.
    connect(W_.AskUnit, &QCheckBox::toggled, this, [this](bool scanned) {
        if (scanned)
            W_.Count->setValue(W_.Count->minimum());
    });

    // The ports as the Setup dialog lists them; a list that cannot be read leaves typed ports.
    try {
        Listed_ = serial::DescribeSerialPorts(Roots_.Sys, Roots_.Dev);
    } catch (const std::exception& e) {
        W_.Problems->setText(ToQt(e.what()));
    }
    for (const serial::TPortDescription& port : Listed_)
        AddPortEntry(port.Name, false);
    UpdateEnabled();
}

void TStationSetupForm::OfferPort(const std::string& name) {
    if (!name.empty())
        AddPortEntry(name, false);
}

void TStationSetupForm::AddPortEntry(const std::string& name, bool ticked) {
    for (int k = 0; k < W_.Ports->count(); ++k) {
        QListWidgetItem* item = W_.Ports->item(k);
        if (item->data(kNameRole).toByteArray().toStdString() == name) {
            if (ticked)
                item->setCheckState(Qt::Checked);
            return;
        }
    }
    const serial::TPortDescription about = serial::DescribeSerialPort(name, Roots_.Sys, Roots_.Dev);
    auto* item = new QListWidgetItem(PathToQt(name), W_.Ports);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    item->setData(kNameRole, QByteArray::fromStdString(name));
    item->setData(kTtyRole, QByteArray::fromStdString(about.TtyPath));
    const std::string text = about.Text();
    if (!text.empty())
        item->setToolTip(ToQt(text));
}

bool TStationSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == W_.OtherPort && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddTypedPort();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TStationSetupForm::AddTypedPort() {
    const QString typed = W_.OtherPort->text().trimmed();
    if (typed.isEmpty())
        return;
    AddPortEntry(serial::PortNameToPath(PathFromQt(typed)), true);
    W_.OtherPort->clear();
}

void TStationSetupForm::Browse(QLineEdit* field, const QString& title, const QString& filter, bool save) {
    QFileDialog dialog(this, title);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A report that exists is appended to, never replaced: no overwrite question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(field == W_.Image ? PathToQt(Folders_.ImageDir) : QString());
    if (!field->text().isEmpty())
        dialog.selectFile(field->text());
    if (const std::optional<QString> chosen = Prompts_.RunFileDialog(dialog))
        field->setText(*chosen);
}

void TStationSetupForm::UpdateEnabled() {
    const bool plan = W_.ByPlan->isChecked();
    W_.Plan->setEnabled(plan);
    W_.BrowsePlan->setEnabled(plan);
    W_.Count->setEnabled(!plan);
    W_.Counter->setEnabled(!plan);
    // Units named by a scanner need no count: the run then lasts as long as names come.
    const bool scanned = W_.AskUnit->isChecked();
    W_.UnitParam->setEnabled(scanned);
    W_.Count->setSpecialValueText(scanned ? tr("as scanned") : QString());
    W_.Count->setMinimum(scanned ? 0 : 1);
}

void TStationSetupForm::ShowMap() {
    const std::string image = PathFromQt(W_.Image->text().trimmed());
    if (image.empty()) {
        W_.Map->clear();
        return;
    }
    // Read as Open reads it, into a session of its own: the window's set stays as it is.
    model::TSession scratch = Folders_;
    std::string map;
    constexpr std::string_view kReading = "Reading map file: ";
    try {
        const model::TReadResult result =
            model::ReadImage(scratch, image, [&map, kReading](const std::string& l) {
                if (l.compare(0, kReading.size(), kReading) == 0)
                    map = l.substr(kReading.size());
            });
        W_.Map->setText(result == model::TReadResult::Loaded ? PathToQt(map)
                                                             : tr("%1: Bad header!").arg(PathToQt(map)));
    } catch (const std::exception& e) {
        W_.Map->setText(ToQt(e.what()));
    }
}

QString TStationSetupForm::MapText() const {
    return W_.Map->text();
}

void TStationSetupForm::Fill(const production::TRunSetup& setup) {
    W_.Image->setText(PathToQt(setup.Image));
    // Without a plan the units are counted: an image given alone (vantrel --production IMAGE) is a run of it.
    const long count = setup.Count.value_or(0);
    const bool byCount = setup.Plan.empty() && (count > 0 || setup.AskUnit || !setup.Image.empty());
    (byCount ? W_.ByCount : W_.ByPlan)->setChecked(true);
    W_.Plan->setText(PathToQt(setup.Plan));
    W_.AskUnit->setChecked(setup.AskUnit);
    UpdateEnabled();
    if (count > 0 || setup.AskUnit)
        W_.Count->setValue(static_cast<int>(std::min<long>(count, W_.Count->maximum())));
    W_.Counter->setText(
        setup.Edits.empty() ? QString() : ToQt(setup.Edits.front().Name + "=" + setup.Edits.front().Text));
    for (const std::string& jig : setup.Jigs)
        AddPortEntry(jig, true);
    W_.Upload->setCurrentIndex(static_cast<int>(setup.Upload));
    W_.Verify->setChecked(setup.Verify);
    W_.Backup->setChecked(setup.Backup);
    W_.Retries->setValue(setup.Retries);
    W_.Next->setCurrentIndex(setup.NextWait ? 0 : 1);
    W_.Report->setText(PathToQt(setup.Report));
    W_.Redo->setChecked(setup.Redo);
    W_.Operator->setText(ToQt(setup.Operator));
    W_.Station->setText(ToQt(setup.Station));
    W_.UnitParam->setText(ToQt(setup.UnitParam));
    W_.OnUnit->setText(PathToQt(setup.OnUnit));
    UpdateEnabled();
    ShowMap();
}

production::TRunSetup TStationSetupForm::Setup() const {
    production::TRunSetup setup;
    setup.Image = PathFromQt(W_.Image->text().trimmed());
    if (W_.ByPlan->isChecked()) {
        setup.Plan = PathFromQt(W_.Plan->text().trimmed());
    } else {
        if (W_.Count->value() > 0)
            setup.Count = W_.Count->value();
        // A counter not of its form is none here; Start says what is wrong with it.
        if (const std::string counter = CounterText(); !counter.empty()) {
            try {
                setup.Edits.push_back(model::ParseSetEdit(counter));
            } catch (const model::EEdit&) {
            }
        }
    }
    for (int k = 0; k < W_.Ports->count(); ++k) {
        const QListWidgetItem* item = W_.Ports->item(k);
        if (item->checkState() == Qt::Checked)
            setup.Jigs.push_back(item->data(kNameRole).toByteArray().toStdString());
    }
    setup.Upload = static_cast<production::TUploadPart>(W_.Upload->currentIndex());
    setup.Verify = W_.Verify->isChecked();
    setup.Backup = W_.Backup->isChecked();
    setup.Retries = W_.Retries->value();
    setup.Redo = W_.Redo->isChecked();
    setup.NextWait = W_.Next->currentIndex() == 0;
    setup.Report = PathFromQt(W_.Report->text().trimmed());
    setup.Operator = FromQt(W_.Operator->text().trimmed());
    setup.Station = FromQt(W_.Station->text().trimmed());
    setup.AskUnit = W_.AskUnit->isChecked();
    if (setup.AskUnit)
        setup.UnitParam = FromQt(W_.UnitParam->text().trimmed());
    setup.OnUnit = PathFromQt(W_.OnUnit->text().trimmed()); // a program's path and its arguments
    return setup;
}

std::vector<std::string> TStationSetupForm::SameDeviceProblems() const {
    std::vector<std::string> problems;
    std::vector<const QListWidgetItem*> ticked;
    for (int k = 0; k < W_.Ports->count(); ++k)
        if (W_.Ports->item(k)->checkState() == Qt::Checked)
            ticked.push_back(W_.Ports->item(k));
    for (std::size_t i = 0; i < ticked.size(); ++i)
        for (std::size_t j = i + 1; j < ticked.size(); ++j) {
            const QByteArray tty = ticked[i]->data(kTtyRole).toByteArray();
            if (!tty.isEmpty() && tty == ticked[j]->data(kTtyRole).toByteArray()) {
                problems.push_back(ticked[i]->data(kNameRole).toByteArray().toStdString() + " and " +
                                   ticked[j]->data(kNameRole).toByteArray().toStdString() +
                                   " are the same device (" + tty.toStdString() + "): one jig each");
            }
        }
    return problems;
}

void TStationSetupForm::accept() {
    const production::TRunSetup setup = Setup();
    std::vector<std::string> problems;
    if (setup.Image.empty())
        problems.push_back("Choose the image every unit gets");
    if (W_.ByPlan->isChecked() && setup.Plan.empty())
        problems.push_back("Choose a plan, or a count of units");
    if (!W_.ByPlan->isChecked() && !CounterText().empty()) {
        try {
            model::ParseSetEdit(CounterText());
        } catch (const model::EEdit& e) {
            problems.push_back(std::string("The counter ") + e.what());
        }
    }
    if (setup.Jigs.empty())
        problems.push_back("Tick at least one jig");
    const std::vector<std::string> same = SameDeviceProblems();
    problems.insert(problems.end(), same.begin(), same.end());
    if (problems.empty() && Check_) {
        const std::vector<std::string> checked = StationProblemTexts(Check_(setup), setup);
        problems.insert(problems.end(), checked.begin(), checked.end());
    }
    Problems_.clear();
    for (const std::string& problem : problems)
        Problems_ << ToQt(problem);
    W_.Problems->setText(Problems_.join('\n'));
    if (Problems_.isEmpty())
        QDialog::accept();
}

} // namespace ui
