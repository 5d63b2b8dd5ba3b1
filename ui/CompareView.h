#pragma once
// TCompareView: the compare of the window's parameter set against an image or the connected device, as a
// dialog. It shows rows the window made from a plain-C++ compare (model/Compare.h) and gives back which rows
// the operator ticked; it reads no file and does no protocol work of its own. The window runs it modally
// (TPrompts::RunCompare): the apply button ("Upload ticked" for the device, "Take ticked into this set" for a
// file) ends it with kApplied, and the window then does the work and shows the view again with the new
// compare; Close, Escape and the close box end it and change nothing.
//
// The table: list (with the row's tick box), parameter, this set's value, the other side's value, status. A
// row that can be applied (a difference; for the device also a parameter it could not read) has a tick box,
// ticked when the compare is shown. The filter shows all rows, the different ones or the ones on one side
// only; every action maps a shown row to its line, never to the shown position. Keys: Space on a row
// toggles its tick, Enter presses the apply button, Escape closes, Alt+S the filter, Alt+U or Alt+T apply.

#include "model/Compare.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>
#include <cstddef>
#include <set>
#include <tuple>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace ui {

// One row as the view shows it.
struct TCompareLine {
    QString List, Name, This, Other;
    model::TCompareStatus Status = model::TCompareStatus::Equal;
};

enum class TCompareSide { File, Device };
enum class TCompareFilter { All, Different, OneSide };

// The rows, their ticks and the filter.
class TCompareModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TCompareModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // New rows: every row that can be applied is ticked. With `keepTicks` (the same compare shown again after
    // its apply) a row that was shown before, found by its list and name, keeps the tick it had, so that what
    // the operator left unticked stays unticked; only rows new to the compare start ticked.
    void SetLines(TCompareSide side, const QString& otherTitle, std::vector<TCompareLine> lines,
                  bool keepTicks = false);
    void SetFilter(TCompareFilter filter);
    TCompareFilter Filter() const { return Filter_; }

    const std::vector<TCompareLine>& Lines() const { return Lines_; }
    // The line a shown row holds; -1 for none.
    long LineOf(int shownRow) const;
    bool CanTick(std::size_t line) const;
    bool Ticked(std::size_t line) const { return line < Ticks_.size() && Ticks_[line]; }
    void SetTicked(std::size_t line, bool ticked);
    // The ticked lines, in their order.
    std::vector<std::size_t> TickedLines() const;
    // Frees the rows (the view has closed): no row is shown until SetLines, the ticks stay for TickedLines.
    void ReleaseLines();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void TicksChanged();

private:
    // A row is known by its list, its name and which of the rows of that name it is.
    using TRowKey = std::tuple<QString, QString, int>;
    static std::vector<TRowKey> RowKeys(const std::vector<TCompareLine>& lines);
    // The lines that can be ticked and are not, by their keys (the others keep no state: a line is ticked
    // unless the operator unticked it).
    std::set<TRowKey> UntickedKeys() const;

    QString StatusText(model::TCompareStatus status) const;
    void Rebuild();

    TCompareSide Side_ = TCompareSide::File;
    QString OtherTitle_;
    std::vector<TCompareLine> Lines_;
    std::vector<bool> Ticks_;
    // ReleaseLines keeps the ticks by key here, so that the next SetLines that keeps ticks still finds them.
    std::set<TRowKey> ReleasedUnticked_;
    std::vector<std::size_t> Shown_; // the line of each shown row
    TCompareFilter Filter_ = TCompareFilter::All;
};

// "3 differ, 44 equal", with ", 2 only on one side" and ", 1 could not be read" where there are such rows.
QString CompareCountText(const std::vector<TCompareLine>& lines);

class TCompareView : public QDialog {
    Q_OBJECT
public:
    // The result of exec() when the apply button ended it.
    static constexpr int kApplied = 2;

    explicit TCompareView(QWidget* parent = nullptr);

    // Shows a compare of this set against `side`; `otherTitle` heads the other side's column ("Device", the
    // file's name). The ticks start anew (with `keepTicks`: as TCompareModel::SetLines keeps them), the
    // filter stays.
    void SetCompare(TCompareSide side, const QString& otherTitle, std::vector<TCompareLine> lines,
                    bool keepTicks = false);
    TCompareSide Side() const { return Side_; }
    TCompareModel* Model() const { return Model_; }

    QTableView* Table = nullptr;
    QComboBox* FilterBox = nullptr;
    QLabel* Count = nullptr;
    QPushButton* ApplyButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // Ends the view as QDialog::done does, and frees its rows: a large compare is not held while the view is
    // closed (and the memory goes back to the system once the command that showed it has ended). The ticks
    // stay for the window to read.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateApply();

    TCompareModel* Model_ = nullptr;
    TCompareSide Side_ = TCompareSide::File;
};

} // namespace ui
