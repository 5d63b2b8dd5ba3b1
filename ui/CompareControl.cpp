#include "CompareControl.h"

#include "CompareView.h"
#include "DeviceControl.h"
#include "Progress.h"
#include "Prompts.h"
#include "SessionControl.h"
#include "Text.h"
#include "Title.h"
#include "WindowSide.h"
#include "model/Compare.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/Output.h"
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

TCompareControl::TCompareControl(TWindowSide& window, TSessionControl& set, TDeviceControl& device,
                                 model::TSession& session, const model::TTextCodec& codec)
    : Window_(window), Set_(set), Device_(device), Session_(session), Codec_(codec) {}

QString TCompareControl::Title(const QString& other) const {
    return QString(kTitle) + " - " + Set_.SetName() + " compared with " + other;
}

TCompareView& TCompareControl::View() {
    if (!View_)
        View_ = new TCompareView(&Window_.Window());
    return *View_;
}

void TCompareControl::Log(const std::string& line) {
    Window_.Output().Log(line);
}

void TCompareControl::CompareWithFile() {
    if (!Session_.Loaded())
        return;
    if (!CompareDialog_) {
        auto* d = new QFileDialog(&Window_.Window());
        CompareDialog_ = d;
        d->setObjectName("CompareDialog1");
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setSizeGripEnabled(true);
        d->setWindowTitle("Compare with file");
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setFileMode(QFileDialog::ExistingFile);
        d->setNameFilters({"TEQ Image File (*.bin)", "TEQ Device Map File (*.map)"});
        d->setDirectory(PathToQt(Session_.ImageDir));
    }
    const std::optional<std::string> chosen = Set_.Choose(*CompareDialog_);
    if (!chosen)
        return;
    const std::string& path = *chosen;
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
    TCompareView& view = View();
    // After a take the view shows the compare again; the rows the operator left unticked stay unticked.
    for (bool again = false;; again = true) {
        const model::TCompareSide a = model::SetSide(Session_), b = model::SetSide(other);
        const model::TCompareResult result = model::CompareSets(a, b);
        view.SetCompare(TCompareSide::File, PathToQt(model::FileNameOf(path)),
                        CompareLines(result, a, b, Codec_), again);
        view.setWindowTitle(Title(PathToQt(model::FileNameOf(path))));
        Window_.Progress().Suspend();
        if (Window_.Prompts().RunCompare(view) != TCompareView::kApplied)
            return;
        Set_.TakeValueChanges("Take ticked", model::TakeChanges(Session_, other, TickedRows(result, view)));
    }
}

void TCompareControl::CompareWithDevice() {
    if (!Session_.Loaded())
        return;
    TCompareView& view = View();
    protocol::TDeviceSet device;
    for (bool again = false;; again = true) {
        {
            auto x = Device_.Exchange();
            if (!protocol::ReadDeviceSet(x, Session_.Device.MapFile, device))
                return;
        }
        const model::TCompareSide a = model::SetSide(Session_), b = device.Side();
        const model::TCompareResult result = model::CompareSets(a, b);
        view.SetCompare(TCompareSide::Device, "Device", CompareLines(result, a, b, Codec_), again);
        view.setWindowTitle(Title("the device"));
        Window_.Progress().Suspend();
        if (Window_.Prompts().RunCompare(view) != TCompareView::kApplied)
            return;
        protocol::TUploadPick pick;
        pick.Eeprom.assign(Session_.Eeprom.size(), false);
        pick.Flash.assign(Session_.Flash.size(), false);
        for (const model::TCompareRow& row : TickedRows(result, view)) {
            if (row.A < 0 || row.List == model::TCompareList::Files)
                continue;
            (row.List == model::TCompareList::Eeprom ? pick.Eeprom
                                                     : pick.Flash)[static_cast<std::size_t>(row.A)] = true;
        }
        Device_.Upload(protocol::TUploadWhat::All, &pick);
        // A cancelled upload ends the command; otherwise the view shows the device as it is now.
        if (Window_.Progress().CancelRequested())
            return;
    }
}

std::optional<TCompareControl::TTicked> TCompareControl::RunSetCompare(const model::TSession& a,
                                                                       const model::TSession& b,
                                                                       const QString& title, bool again) {
    TCompareView& view = View();
    const model::TCompareSide sideA = model::SetSide(a), sideB = model::SetSide(b);
    const model::TCompareResult result = model::CompareSets(sideA, sideB);
    view.SetCompare(TCompareSide::File, title, CompareLines(result, sideA, sideB, Codec_), again);
    view.setWindowTitle(Title(title));
    Window_.Progress().Suspend();
    if (Window_.Prompts().RunCompare(view) != TCompareView::kApplied)
        return std::nullopt;
    TTicked ticked;
    ticked.Ticked = TickedRows(result, view);
    for (std::size_t line = 0; line < result.Rows.size(); ++line)
        if (result.Rows[line].Status == model::TCompareStatus::Differs && !view.Model()->Ticked(line))
            ticked.Unticked.push_back(result.Rows[line]);
    return ticked;
}

} // namespace ui
