#include "CompareView.h"

#include "Title.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <malloc.h>
#include <map>
#include <tuple>
#include <utility>

namespace ui {

namespace {

using model::TCompareStatus;

enum TColumn { kList, kName, kThis, kOther, kStatus, kColumns };

bool Shown(TCompareFilter filter, TCompareStatus status) {
    switch (filter) {
    case TCompareFilter::All:
        return true;
    case TCompareFilter::Different:
        return status != TCompareStatus::Equal;
    case TCompareFilter::OneSide:
        break;
    }
    return status == TCompareStatus::OnlyInA || status == TCompareStatus::OnlyInB;
}

} // namespace

QString CompareCountText(const std::vector<TCompareLine>& lines) {
    int differ = 0, equal = 0, oneSide = 0, unread = 0;
    for (const TCompareLine& line : lines) {
        switch (line.Status) {
        case TCompareStatus::Equal:
            ++equal;
            break;
        case TCompareStatus::Differs:
            ++differ;
            break;
        case TCompareStatus::OnlyInA:
        case TCompareStatus::OnlyInB:
            ++oneSide;
            break;
        case TCompareStatus::Unread:
            ++unread;
            break;
        }
    }
    QString text = QString("%1 differ, %2 equal").arg(differ).arg(equal);
    if (oneSide > 0)
        text += QString(", %1 only on one side").arg(oneSide);
    if (unread > 0)
        text += QString(", %1 could not be read").arg(unread);
    return text;
}

// ---- The model
// ----------------------------------------------------------------------------------------------

void TCompareModel::SetLines(TCompareSide side, const QString& otherTitle, std::vector<TCompareLine> lines,
                             bool keepTicks) {
    std::set<TRowKey> unticked;
    if (keepTicks)
        unticked = Lines_.empty() ? std::move(ReleasedUnticked_) : UntickedKeys();
    ReleasedUnticked_.clear();
    beginResetModel();
    Side_ = side;
    OtherTitle_ = otherTitle;
    Lines_ = std::move(lines);
    Ticks_.assign(Lines_.size(), false);
    const std::vector<TRowKey> now = RowKeys(Lines_);
    for (std::size_t k = 0; k < Lines_.size(); ++k)
        Ticks_[k] = CanTick(k) && unticked.count(now[k]) == 0;
    Rebuild();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, kOther, kOther);
    emit TicksChanged();
}

std::vector<TCompareModel::TRowKey> TCompareModel::RowKeys(const std::vector<TCompareLine>& lines) {
    std::map<std::pair<QString, QString>, int> seen;
    std::vector<TRowKey> keys;
    keys.reserve(lines.size());
    for (const TCompareLine& line : lines)
        keys.emplace_back(line.List, line.Name, seen[{line.List, line.Name}]++);
    return keys;
}

std::set<TCompareModel::TRowKey> TCompareModel::UntickedKeys() const {
    std::set<TRowKey> unticked;
    const std::vector<TRowKey> keys = RowKeys(Lines_);
    for (std::size_t k = 0; k < Lines_.size(); ++k)
        if (CanTick(k) && !Ticked(k))
            unticked.insert(keys[k]);
    return unticked;
}

void TCompareModel::SetFilter(TCompareFilter filter) {
    beginResetModel();
    Filter_ = filter;
    Rebuild();
    endResetModel();
}

void TCompareModel::Rebuild() {
    Shown_.clear();
    for (std::size_t k = 0; k < Lines_.size(); ++k)
        if (Shown(Filter_, Lines_[k].Status))
            Shown_.push_back(k);
}

long TCompareModel::LineOf(int shownRow) const {
    if (shownRow < 0 || static_cast<std::size_t>(shownRow) >= Shown_.size())
        return -1;
    return static_cast<long>(Shown_[static_cast<std::size_t>(shownRow)]);
}

bool TCompareModel::CanTick(std::size_t line) const {
    if (line >= Lines_.size())
        return false;
    const TCompareStatus status = Lines_[line].Status;
    // The device's unread parameter is sent as a changed one; a file's value can be taken only where both
    // sides have the entry.
    return status == TCompareStatus::Differs ||
           (Side_ == TCompareSide::Device && status == TCompareStatus::Unread);
}

void TCompareModel::SetTicked(std::size_t line, bool ticked) {
    if (!CanTick(line) || Ticks_[line] == ticked)
        return;
    Ticks_[line] = ticked;
    for (std::size_t row = 0; row < Shown_.size(); ++row)
        if (Shown_[row] == line) {
            const QModelIndex cell = index(static_cast<int>(row), kList);
            emit dataChanged(cell, cell, {Qt::CheckStateRole});
        }
    emit TicksChanged();
}

std::vector<std::size_t> TCompareModel::TickedLines() const {
    std::vector<std::size_t> ticked;
    for (std::size_t k = 0; k < Ticks_.size(); ++k)
        if (Ticks_[k])
            ticked.push_back(k);
    return ticked;
}

void TCompareModel::ReleaseLines() {
    ReleasedUnticked_ = UntickedKeys();
    beginResetModel();
    std::vector<TCompareLine>().swap(Lines_);
    std::vector<std::size_t>().swap(Shown_);
    endResetModel();
}

int TCompareModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Shown_.size());
}

int TCompareModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString TCompareModel::StatusText(TCompareStatus status) const {
    switch (status) {
    case TCompareStatus::Equal:
        return "equal";
    case TCompareStatus::Differs:
        return "differs";
    case TCompareStatus::OnlyInA:
        return "only in this set";
    case TCompareStatus::OnlyInB:
        return Side_ == TCompareSide::Device ? "only on the device" : "only in the file";
    case TCompareStatus::Unread:
        break;
    }
    return "could not be read";
}

QVariant TCompareModel::data(const QModelIndex& index, int role) const {
    const long line = LineOf(index.row());
    if (line < 0)
        return {};
    const auto k = static_cast<std::size_t>(line);
    const TCompareLine& l = Lines_[k];
    if (role == Qt::CheckStateRole && index.column() == kList && CanTick(k))
        return Ticks_[k] ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case kList:
        return l.List;
    case kName:
        return l.Name;
    case kThis:
        return l.This;
    case kOther:
        return l.Other;
    default:
        return StatusText(l.Status);
    }
}

bool TCompareModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const long line = LineOf(index.row());
    if (role != Qt::CheckStateRole || index.column() != kList || line < 0)
        return false;
    SetTicked(static_cast<std::size_t>(line), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TCompareModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const long line = LineOf(index.row());
    if (index.column() == kList && line >= 0 && CanTick(static_cast<std::size_t>(line)))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TCompareModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case kList:
        return "List";
    case kName:
        return "Parameter";
    case kThis:
        return "This set";
    case kOther:
        return OtherTitle_;
    default:
        return "Status";
    }
}

// ---- The dialog
// ---------------------------------------------------------------------------------------------

TCompareView::TCompareView(QWidget* parent) : QDialog(parent) {
    setObjectName("CompareView1");
    setWindowTitle(kTitle);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(760, 440);

    Model_ = new TCompareModel(this);
    auto* column = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* filterLabel = new QLabel("&Show:", this);
    FilterBox = new QComboBox(this);
    FilterBox->setObjectName("CompareFilter");
    FilterBox->addItems({"All", "Different", "Only on one side"});
    filterLabel->setBuddy(FilterBox);
    Count = new QLabel(this);
    Count->setObjectName("CompareCount");
    top->addWidget(filterLabel);
    top->addWidget(FilterBox);
    top->addStretch(1);
    top->addWidget(Count);
    column->addLayout(top);

    Table = new QTableView(this);
    Table->setObjectName("CompareTable");
    Table->setModel(Model_);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setColumnWidth(0, 110);
    Table->setColumnWidth(1, 150);
    Table->setColumnWidth(2, 170);
    Table->setColumnWidth(3, 170);
    Table->installEventFilter(this);
    column->addWidget(Table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ApplyButton = new QPushButton(this);
    ApplyButton->setObjectName("CompareApply");
    ApplyButton->setDefault(true);
    CloseButton = new QPushButton("&Close", this);
    CloseButton->setObjectName("CompareClose");
    CloseButton->setAutoDefault(false);
    buttons->addWidget(ApplyButton);
    buttons->addWidget(CloseButton);
    column->addLayout(buttons);

    connect(FilterBox, &QComboBox::currentIndexChanged, this,
            [this](int k) { Model_->SetFilter(static_cast<TCompareFilter>(k)); });
    connect(Model_, &TCompareModel::TicksChanged, this, [this] { UpdateApply(); });
    connect(Model_, &QAbstractItemModel::modelReset, this, [this] {
        if (Model_->rowCount() > 0)
            Table->setCurrentIndex(Model_->index(0, 0));
    });
    connect(ApplyButton, &QPushButton::clicked, this, [this] {
        if (!Model_->TickedLines().empty())
            done(kApplied);
    });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    Table->setFocus();
}

void TCompareView::SetCompare(TCompareSide side, const QString& otherTitle, std::vector<TCompareLine> lines,
                              bool keepTicks) {
    Side_ = side;
    ApplyButton->setText(side == TCompareSide::Device ? "&Upload ticked" : "&Take ticked into this set");
    Count->setText(CompareCountText(lines));
    Model_->SetLines(side, otherTitle, std::move(lines), keepTicks);
    Table->setFocus();
}

void TCompareView::done(int result) {
    QDialog::done(result);
    Model_->ReleaseLines();
    // A compare's texts and the sets behind it are many small blocks, which the allocator keeps once they
    // are freed: once the command that showed the view has ended and freed them, the free pages go back to
    // the system.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
}

void TCompareView::UpdateApply() {
    ApplyButton->setEnabled(!Model_->TickedLines().empty());
}

bool TCompareView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const long line = Model_->LineOf(Table->currentIndex().row());
            if (line >= 0) {
                const auto k = static_cast<std::size_t>(line);
                Model_->SetTicked(k, !Model_->Ticked(k));
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ui
