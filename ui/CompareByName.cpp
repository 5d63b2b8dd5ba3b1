// Values by name (TCompareControl): File > Export Values..., Import Values..., Open with Another Map... and
// Carry by name. The lists by name and the carry are model/NamedValues.h; what changes is shown in the
// compare view first and taken as one undo step.
#include "CompareControl.h"
#include "FileChoosers.h"
#include "SessionControl.h"
#include "Text.h"
#include "WindowSide.h"
#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/NamedValues.h"
#include "model/Output.h"

#include <QFileDialog>
#include <stdexcept>

namespace ui {

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A set read into a session of its own, with the window's folders.
model::TSession SetWithFolders(const model::TSession& like) {
    return model::WithFoldersOf(like);
}

} // namespace

void TCompareControl::ExportValues() {
    if (!Session_.Loaded())
        return;
    const std::optional<std::string> chosen = Set_.Choose(Window_.Choosers().Get(TChooser::Export));
    if (!chosen)
        return;
    const std::string& path = *chosen;
    // Never over the set's own files, a map or an image.
    std::vector<std::string> inUse{Session_.Device.MapFile};
    if (model::HasImageFile(Session_))
        inUse.push_back(Session_.ImageName);
    const std::string problem =
        fileio::WriteTargetProblem("CSV file", path, inUse, {model::kMapHeader, model::kImageHeader});
    if (!problem.empty())
        throw std::runtime_error(problem);
    Log("Export values " + path + "...");
    fileio::ReplaceFileWith(path, model::NamedValuesCsv(Session_, Codec_));
}

void TCompareControl::ImportValues() {
    if (!Session_.Loaded())
        return;
    const std::optional<std::string> chosen = Set_.Choose(Window_.Choosers().Get(TChooser::Import));
    if (!chosen)
        return;
    const std::string& path = *chosen;
    const std::string file = model::FileNameOf(path);
    model::TSession target;
    QString title = ToQt(file);
    if (EndsWith(path, ".bin")) {
        // Another image, read as Open reads it; its values go to this set's parameters of the same names.
        model::TSession other = SetWithFolders(Session_);
        if (model::ReadImage(other, path, Window_.Output().LogSink()) != model::TReadResult::Loaded)
            return;
        model::TCarryResult carried = model::CarryByName(other, Session_, Codec_, false);
        for (const model::TCarryRow& row : carried.Rows)
            if (row.Status == model::TCarryStatus::NeedsReview)
                Log("Not taken from " + file + ": " +
                    model::CarryLine(row, model::CarryShownValue(row, other, carried.Set, Codec_), Codec_));
        target = std::move(carried.Set);
    } else {
        try {
            const model::TNamedValues values = model::ReadNamedValues(fileio::ReadInputFile(path));
            // A preset by its name, as its "# name:" line gives it.
            if (!values.PresetName.empty())
                title = QString::fromStdString(values.PresetName) + " (" + title + ")";
            target = model::SetByName(Session_, values, Codec_);
        } catch (const model::ENamedValues& refused) {
            std::string text = "Cannot import \"" + path + "\": nothing was taken";
            for (const model::TNamedProblem& problem : refused.Problems)
                text += "\n" + problem.Message();
            Window_.Output().Box(text);
            return;
        }
    }
    // After a take the view shows what still differs; the rows left unticked stay unticked.
    for (bool again = false;; again = true) {
        const auto ticked = RunSetCompare(Session_, target, title, again);
        if (!ticked)
            return;
        Set_.TakeValueChanges("Import values", model::TakeChanges(Session_, target, ticked->Ticked));
    }
}

void TCompareControl::OpenWithAnotherMap() {
    if (!Session_.Loaded())
        return;
    const std::optional<std::string> chosen = Set_.Choose(Window_.Choosers().Get(TChooser::AnotherMap));
    if (!chosen)
        return;
    const std::string& path = *chosen;
    model::TSession fresh = SetWithFolders(Session_);
    // The map is read as New reads it, without New's lines: nothing is created here.
    std::vector<std::string> lines;
    const model::TLogSink keep = [&lines](const std::string& line) { lines.push_back(line); };
    if (model::ReadDeviceMap(fresh, path, model::TMapMode::New, keep) != model::TReadResult::Loaded) {
        Log("Bad header!");
        return;
    }
    for (const std::string& line : lines)
        if (line.rfind("Notes not used: ", 0) == 0)
            Log(line);
    Log("Carry by name to " + path + "...");
    const model::TCarryResult carried = model::CarryByName(Session_, fresh, Codec_);
    // Against what Open would read from this set's image with that map. A set of another map: Save asks
    // for a name, so that the image it came from stays as it is.
    OfferCarried(Session_, carried, model::ReadByPosition(Session_, fresh), path, "new",
                 "Open with another map");
}

bool CarryByNameOffered(const model::TSession& set) {
    if (!model::HasImageFile(set))
        return false;
    try {
        const std::size_t lines = model::ImageLineCount(set.ImageName);
        return lines != model::ImageValueLines(set) && !model::CarrySourceMaps(set, lines).empty();
    } catch (const std::exception&) {
        return false; // an image that cannot be read again has nothing to offer
    }
}

void TCompareControl::CarryByName() {
    if (!model::HasImageFile(Session_))
        return;
    const std::string image = Session_.ImageName;
    const std::vector<std::string> sources = model::CarrySourceMaps(Session_, model::ImageLineCount(image));
    QFileDialog& chooser = Window_.Choosers().Get(TChooser::CarryFrom);
    // The map the image most likely was written with.
    if (!sources.empty())
        chooser.selectFile(PathToQt(sources.front()));
    const std::optional<std::string> chosen = Set_.Choose(chooser);
    if (!chosen)
        return;
    const std::string& path = *chosen;
    const model::TLogSink quiet = [](const std::string&) {};
    model::TSession from = SetWithFolders(Session_);
    model::TSession to = SetWithFolders(Session_);
    if (model::ReadDeviceMap(from, path, model::TMapMode::New, quiet) != model::TReadResult::Loaded ||
        model::ReadDeviceMap(to, Session_.Device.MapFile, model::TMapMode::New, quiet) !=
            model::TReadResult::Loaded) {
        Log("Bad header!");
        return;
    }
    const model::TSession old = model::ReadImageByPosition(image, from);
    Log("Carry by name from " + path + " to " + Session_.Device.MapFile + "...");
    const model::TCarryResult carried = model::CarryByName(old, to, Codec_);
    // The map stays the one the image names: Save then writes the image in step with it.
    OfferCarried(old, carried, Session_, Session_.Device.MapFile, image, "Carry by name");
}

void TCompareControl::OfferCarried(const model::TSession& old, const model::TCarryResult& carried,
                                   const model::TSession& shown, const std::string& mapPath,
                                   const std::string& imageName, const QString& what) {
    for (const model::TCarryRow& row : carried.Rows)
        if (row.Status != model::TCarryStatus::Carried)
            Log(model::CarryLine(row, model::CarryShownValue(row, old, carried.Set, Codec_), Codec_));
    Log(model::CarryCountsLine(carried.Counts));
    const auto ticked =
        RunSetCompare(shown, carried.Set, ToQt("By name: " + model::FileNameOf(mapPath)), false);
    if (!ticked)
        return;
    model::TSession set = carried.Set;
    std::vector<model::TCompareRow> unticked = ticked->Unticked;
    for (model::TCompareRow& row : unticked) {
        std::swap(row.A, row.B);
        std::swap(row.ValueA, row.ValueB);
    }
    model::TakeValues(set, shown, unticked);
    set.ImageName = imageName;
    Set_.TakeSet(what, std::move(set));
    // The note spoke of the image as Open read it; the carried set is in step with its map.
    Window_.ShowImageNote({}, false);
}

} // namespace ui
