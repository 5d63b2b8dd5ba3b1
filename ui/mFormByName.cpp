// Values by name in the window: File > Export Values..., Import Values... and Open with Another Map.... The
// lists by name and the carry are model/NamedValues.h; what changes is shown in the compare view first and
// taken as one undo step.
#include "CompareView.h"
#include "PageModel.h"
#include "ParamPage.h"
#include "Prompts.h"
#include "Text.h"
#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"
#include "mForm.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/NamedValues.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <functional>

namespace ui {

namespace {

// One undo step that replaces the whole set: File > Open with Another Map. The set it replaced and the one
// it made are kept whole, so undo and redo give back every byte, the map included.
class TSetStep : public QUndoCommand {
public:
    using TShow = std::function<void(const model::TSession& set)>;
    TSetStep(const QString& text, model::TSession before, model::TSession after, TShow show)
        : QUndoCommand(text), Before_(std::move(before)), After_(std::move(after)), Show_(std::move(show)) {}
    void undo() override { Show_(Before_); }
    void redo() override {
        // The push: the set is in place already.
        if (Pushed_)
            Show_(After_);
        Pushed_ = true;
    }

private:
    model::TSession Before_, After_;
    TShow Show_;
    bool Pushed_ = false;
};

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A set read into a session of its own, with the window's folders.
model::TSession SetWithFolders(const model::TSession& like) {
    return model::WithFoldersOf(like);
}

} // namespace

void TForm1::ExportValues1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        QFileDialog& chooser = Choosers_.Get(TChooser::Export);
        const auto chosen = Prompts_.RunFileDialog(chooser);
        if (!chosen)
            return;
        const std::string path = DialogPath(chooser, *chosen);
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
    });
}

void TForm1::ImportValues1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        QFileDialog& chooser = Choosers_.Get(TChooser::Import);
        const auto chosen = Prompts_.RunFileDialog(chooser);
        if (!chosen)
            return;
        const std::string path = DialogPath(chooser, *chosen);
        const std::string file = model::FileNameOf(path);
        model::TSession target;
        QString title = ToQt(file);
        if (EndsWith(path, ".bin")) {
            // Another image, read as Open reads it; its values go to this set's parameters of the same names.
            model::TSession other = SetWithFolders(Session_);
            if (model::ReadImage(other, path, LogSink()) != model::TReadResult::Loaded)
                return;
            model::TCarryResult carried = model::CarryByName(other, Session_, Codec_, false);
            for (const model::TCarryRow& row : carried.Rows)
                if (row.Status == model::TCarryStatus::NeedsReview)
                    Log("Not taken from " + file + ": " +
                        model::CarryLine(row, model::CarryShownValue(row, other, carried.Set, Codec_),
                                         Codec_));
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
                Box(text);
                return;
            }
        }
        // After a take the view shows what still differs; the rows left unticked stay unticked.
        for (bool again = false;; again = true) {
            const auto ticked = RunSetCompare(Session_, target, title, again);
            if (!ticked)
                return;
            TakeValueChanges("Import values", model::TakeChanges(Session_, target, ticked->Ticked));
        }
    });
}

void TForm1::OpenwithAnotherMap1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        QFileDialog& chooser = Choosers_.Get(TChooser::AnotherMap);
        const auto chosen = Prompts_.RunFileDialog(chooser);
        if (!chosen)
            return;
        const std::string path = DialogPath(chooser, *chosen);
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
    });
}

bool TForm1::CarryByNameOffered() const {
    if (!model::HasImageFile(Session_))
        return false;
    try {
        const std::size_t lines = model::ImageLineCount(Session_.ImageName);
        return lines != model::ImageValueLines(Session_) && !model::CarrySourceMaps(Session_, lines).empty();
    } catch (const std::exception&) {
        return false; // an image that cannot be read again has nothing to offer
    }
}

void TForm1::CarryByName1Click() {
    Guard([this] {
        if (!model::HasImageFile(Session_))
            return;
        const std::string image = Session_.ImageName;
        const std::vector<std::string> sources =
            model::CarrySourceMaps(Session_, model::ImageLineCount(image));
        QFileDialog& chooser = Choosers_.Get(TChooser::CarryFrom);
        // The map the image most likely was written with.
        if (!sources.empty())
            chooser.selectFile(PathToQt(sources.front()));
        const auto chosen = Prompts_.RunFileDialog(chooser);
        if (!chosen)
            return;
        const std::string path = DialogPath(chooser, *chosen);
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
    });
}

void TForm1::OfferCarried(const model::TSession& old, const model::TCarryResult& carried,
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
    TakeSet(what, std::move(set));
    // The note spoke of the image as Open read it; the carried set is in step with its map.
    Ui_.ImageNote->hide();
    Ui_.CarryByName1->hide();
}

void TForm1::TakeSet(const QString& what, model::TSession set) {
    model::TSession before = Session_;
    ShowSet(set);
    Ui_.UndoStack->push(new TSetStep(what, std::move(before), std::move(set),
                                     [this](const model::TSession& s) { ShowSet(s); }));
}

void TForm1::ShowSet(const model::TSession& set) {
    // No cell editor may write its old text into the new lists.
    for (int page = 0; page < 3; ++page)
        Page(page)->Model()->Reload();
    const std::string connected = Session_.ConnectedDevice;
    Session_ = set;
    Session_.ConnectedDevice = connected;
    ReloadPages();
    ShowDeviceInfo();
    EnableSave();
    SetTitleFromImage();
}

} // namespace ui
