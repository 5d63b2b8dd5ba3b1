// The compare view's two commands: File > Compare with File... and Vantrel > Compare with Device. The
// compare itself is model::CompareSets, the device's side protocol::ReadDeviceSet; the view only shows rows
// and gives back the ticked ones.
#include "CompareView.h"
#include "Progress.h"
#include "Prompts.h"
#include "Text.h"
#include "mForm.h"
#include "model/Compare.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "protocol/DeviceSet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <string>
#include <vector>

namespace ui {

namespace {

// The view's rows of a compare of this set (A) with the other side (B).
std::vector<TCompareLine> CompareLines(const model::TCompareResult& result, const model::TCompareSide& a,
                                       const model::TCompareSide& b, const model::TTextCodec& codec) {
    model::TCompareShow show(codec);
    std::vector<TCompareLine> lines;
    lines.reserve(result.Rows.size());
    for (const model::TCompareRow& row : result.Rows) {
        const auto [shownA, shownB] = show.Row(row, a, b);
        const bool path = row.List == model::TCompareList::Files;
        lines.push_back({ToQt(model::ListName(row.List)), DeviceToQt(codec, model::RowName(row, a, b)),
                         path ? PathToQt(shownA) : QString::fromUtf8(shownA),
                         path ? PathToQt(shownB) : QString::fromUtf8(shownB), row.Status});
    }
    return lines;
}

// The compare's rows that the view's ticked lines stand for.
std::vector<model::TCompareRow> TickedRows(const model::TCompareResult& result, const TCompareView& view) {
    std::vector<model::TCompareRow> rows;
    for (std::size_t line : view.Model()->TickedLines())
        if (line < result.Rows.size())
            rows.push_back(result.Rows[line]);
    return rows;
}

} // namespace

QString TForm1::SetName() const {
    // A set read from the device (or made from a map) has no file yet: it is named as the title names it.
    if (Session_.ImageName == "new" && Title_.startsWith(QString(kTitle) + " - "))
        return Title_.mid(static_cast<int>(std::char_traits<char>::length(kTitle)) + 3);
    return PathToQt(model::FileNameOf(Session_.ImageName));
}

QString TForm1::CompareTitle(const QString& other) const {
    return QString(kTitle) + " - " + SetName() + " compared with " + other;
}

TCompareView& TForm1::CompareView() {
    if (!Ui_.CompareView1)
        Ui_.CompareView1 = new TCompareView(this);
    return *Ui_.CompareView1;
}

void TForm1::CompareWithFile1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        if (!Ui_.CompareDialog1) {
            auto* d = Ui_.CompareDialog1 = new QFileDialog(this);
            d->setObjectName("CompareDialog1");
            d->setOption(QFileDialog::DontUseNativeDialog);
            d->setSizeGripEnabled(true);
            d->setWindowTitle("Compare with file");
            d->setAcceptMode(QFileDialog::AcceptOpen);
            d->setFileMode(QFileDialog::ExistingFile);
            d->setNameFilters({"TEQ Image File (*.bin)", "TEQ Device Map File (*.map)"});
            d->setDirectory(PathToQt(Session_.ImageDir));
        }
        const auto chosen = Prompts_.RunFileDialog(*Ui_.CompareDialog1);
        if (!chosen)
            return;
        const std::string path = DialogPath(*Ui_.CompareDialog1, *chosen);
        // The other set is read as Open (or, for a map, as New) reads it, into a set of its own.
        model::TSession other;
        other.AppDir = Session_.AppDir;
        other.DeviceDir = Session_.DeviceDir;
        other.ImageDir = Session_.ImageDir;
        other.SharedDeviceDir = Session_.SharedDeviceDir;
        // The reader's lines ("Creating new file...", "... parameters loaded...") would tell of a set that
        // replaced this one; they reach the log only when the file is refused, to say why.
        std::vector<std::string> read;
        const model::TLogSink keep = [&read](const std::string& line) { read.push_back(line); };
        if (model::ReadMapOrImage(other, path, keep) != model::TReadResult::Loaded) {
            for (const std::string& line : read)
                Log(line);
            return;
        }
        TCompareView& view = CompareView();
        // After a take the view shows the compare again; the rows the operator left unticked stay unticked.
        for (bool again = false;; again = true) {
            const model::TCompareSide a = model::SetSide(Session_), b = model::SetSide(other);
            const model::TCompareResult result = model::CompareSets(a, b);
            view.SetCompare(TCompareSide::File, PathToQt(model::FileNameOf(path)),
                            CompareLines(result, a, b, Codec_), again);
            view.setWindowTitle(CompareTitle(PathToQt(model::FileNameOf(path))));
            Ui_.Progress->Suspend();
            if (Prompts_.RunCompare(view) != TCompareView::kApplied)
                return;
            TakeValueChanges("Take ticked", model::TakeChanges(Session_, other, TickedRows(result, view)));
        }
    });
}

void TForm1::CompareWithDevice1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        TCompareView& view = CompareView();
        protocol::TDeviceSet device;
        for (bool again = false;; again = true) {
            {
                auto x = Exchange();
                if (!protocol::ReadDeviceSet(x, Session_.Device.MapFile, device))
                    return;
            }
            const model::TCompareSide a = model::SetSide(Session_), b = device.Side();
            const model::TCompareResult result = model::CompareSets(a, b);
            view.SetCompare(TCompareSide::Device, "Device", CompareLines(result, a, b, Codec_), again);
            view.setWindowTitle(CompareTitle("the device"));
            Ui_.Progress->Suspend();
            if (Prompts_.RunCompare(view) != TCompareView::kApplied)
                return;
            protocol::TUploadPick pick;
            pick.Eeprom.assign(Session_.Eeprom.size(), false);
            pick.Flash.assign(Session_.Flash.size(), false);
            for (const model::TCompareRow& row : TickedRows(result, view)) {
                if (row.A < 0 || row.List == model::TCompareList::Files)
                    continue;
                (row.List == model::TCompareList::Eeprom ? pick.Eeprom
                                                         : pick.Flash)[static_cast<std::size_t>(row.A)] =
                    true;
            }
            RunUpload(protocol::TUploadWhat::All, &pick);
            // A cancelled upload ends the command; otherwise the view shows the device as it is now.
            if (Ui_.Progress->CancelRequested())
                return;
        }
    });
}

std::optional<TForm1::TTicked> TForm1::RunSetCompare(const model::TSession& a, const model::TSession& b,
                                                     const QString& title, bool again) {
    TCompareView& view = CompareView();
    const model::TCompareSide sideA = model::SetSide(a), sideB = model::SetSide(b);
    const model::TCompareResult result = model::CompareSets(sideA, sideB);
    view.SetCompare(TCompareSide::File, title, CompareLines(result, sideA, sideB, Codec_), again);
    view.setWindowTitle(CompareTitle(title));
    Ui_.Progress->Suspend();
    if (Prompts_.RunCompare(view) != TCompareView::kApplied)
        return std::nullopt;
    TTicked ticked;
    ticked.Ticked = TickedRows(result, view);
    for (std::size_t line = 0; line < result.Rows.size(); ++line)
        if (result.Rows[line].Status == model::TCompareStatus::Differs && !view.Model()->Ticked(line))
            ticked.Unticked.push_back(result.Rows[line]);
    return ticked;
}

} // namespace ui
