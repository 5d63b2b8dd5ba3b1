#include "PageEdits.h"

#include "FileChoosers.h"
#include "PageTable.h"
#include "Prompts.h"
#include "SessionControl.h"
#include "Text.h"
#include "ValEd.h"
#include "WindowSide.h"
#include "fileio/FileIo.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/MapNotes.h"
#include "model/Messages.h"
#include "model/Output.h"
#include "model/ValueEdit.h"
#include "model/ValueTable.h"
#include "protocol/Verify.h"

#include <QAudioOutput>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace ui {

namespace {

model::TSetPart PartOf(int page) {
    return PageAt(page).Part;
}

model::TPageKind ParamsKind(bool flashPage) {
    return flashPage ? model::TPageKind::Flash : model::TPageKind::Eeprom;
}

// Reads the first 12 bytes of a sound file: "RIFF", a size, "WAVE".
void CheckWaveHeader(const std::string& path) {
    // Through the input reader as every operator's file: a file of the kernel's, a FIFO or a device node is
    // refused at once; whatever its size, only the first bytes are read.
    const int fd = fileio::OpenInputFile(path, UINT64_MAX);
    char head[12] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error(model::FileErrorText("Cannot read", path, err));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != sizeof head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        throw std::runtime_error("Cannot play \"" + path + "\": not a RIFF/WAVE sound file");
}

} // namespace

TPageEdits::TPageEdits(TWindowSide& window, TSessionControl& set, model::TSession& session,
                       const model::TTextCodec& codec, std::function<void(const std::string&)> playerFailure)
    : Window_(window), Set_(set), Session_(session), Codec_(codec), PlayerFailure_(std::move(playerFailure)) {
}

TPageEdits::~TPageEdits() {
    QObject::disconnect(StatusLink_);
    QObject::disconnect(ErrorLink_);
}

// ---- EEPROM and FLASH pages
// ---------------------------------------------------------------------------------

bool TPageEdits::TableEdit(bool flashPage) {
    if (!Session_.Loaded())
        return false;
    const model::TPageKind kind = ParamsKind(flashPage);
    TParamPage* shown = &Window_.ParamPage(PageIndex(kind));
    std::vector<model::TParam>& list = PageParams(Session_, kind);
    model::TPageList& page = PageRows(Session_, kind);
    const int k = shown->CurrentParam();
    if (k < 0 || static_cast<std::size_t>(k) >= list.size())
        return false;
    const model::TParam& p = list[static_cast<std::size_t>(k)];
    if (!model::IsTableParam(p))
        return false;
    const std::vector<model::TParTable> rows = model::LoadEditTable(Session_, flashPage, p);

    QStringList labels;
    for (const model::TParTable& row : rows)
        labels << DeviceToQt(Codec_, row.Label);
    const std::string name = p.Name;
    const std::string before = page.GetText(name);
    TForm2& editor = Window_.ValueEditor();
    editor.Prepare(DeviceToQt(Codec_, name), labels, DeviceToQt(Codec_, before));
    if (!Window_.Prompts().RunValueEditor(editor))
        return true;

    // A picked row stores the table's own bytes; a typed text is encoded, keeping what was not changed.
    const int selected = editor.SelectedRow();
    const model::TParTable* picked = selected >= 0 && static_cast<std::size_t>(selected) < rows.size()
                                         ? &rows[static_cast<std::size_t>(selected)]
                                         : nullptr;
    if (picked) {
        const std::string problem = PickedRangeProblem(flashPage, static_cast<std::size_t>(k), picked->Value);
        if (!problem.empty()) {
            Window_.Output().Failure(problem);
            return true;
        }
    }
    std::string typed;
    if (!picked) {
        try {
            typed = DeviceFromQt(Codec_, before, editor.Text());
        } catch (const model::ETextEncoding& refused) {
            Window_.Output().Failure(model::RefusedTextMessage(refused, Codec_.Decode(name)));
            return true;
        }
    }
    const auto entry = static_cast<std::size_t>(k);
    const long row = page.Find(name);
    model::TValueChange change{kind, entry, row, model::ValueStateOf(Session_, kind, entry, row), {}};
    model::CommitTableEdit(page, list[entry], picked, typed);
    change.After = model::ValueStateOf(Session_, kind, entry, row);
    shown->RowChanged(row);
    Set_.PushValueStep("Value Editor", {change});
    return true;
}

bool TPageEdits::TableEditWanted(bool flashPage) const {
    if (!Session_.Loaded())
        return false;
    const model::TPageKind kind = ParamsKind(flashPage);
    const std::vector<model::TParam>& list = PageParams(Session_, kind);
    const int k = Window_.ParamPage(PageIndex(kind)).CurrentParam();
    return k >= 0 && static_cast<std::size_t>(k) < list.size() &&
           model::IsTableParam(list[static_cast<std::size_t>(k)]);
}

// ---- USER FILES page
// ----------------------------------------------------------------------------------------

std::optional<std::size_t> TPageEdits::CurrentFile() const {
    const int k = Window_.ParamPage(2).CurrentParam();
    if (!Session_.Loaded() || k < 0 || static_cast<std::size_t>(k) >= Session_.Files.size())
        return std::nullopt;
    return static_cast<std::size_t>(k);
}

void TPageEdits::LoadFile() {
    const std::optional<std::size_t> k = CurrentFile();
    if (!k)
        return;
    if (const auto chosen = Set_.Choose(Window_.Choosers().Get(TChooser::UserFile)))
        SetUserFile(*k, *chosen, "Load file");
}

void TPageEdits::ClearFile() {
    if (const std::optional<std::size_t> k = CurrentFile())
        SetUserFile(*k, "", "Clear file");
}

void TPageEdits::SetUserFile(std::size_t k, const std::string& path, const QString& what) {
    const long row = model::RowByName(Session_, model::TPageKind::Files, k);
    model::TValueChange change{
        model::TPageKind::Files, k, row, model::ValueStateOf(Session_, model::TPageKind::Files, k, row), {}};
    Window_.ParamPage(2).RowChanged(model::SetUserFilePath(Session_, k, path));
    change.After = model::ValueStateOf(Session_, model::TPageKind::Files, k, row);
    Set_.PushValueStep(what, {change});
}

void TPageEdits::Preview() {
    const std::optional<std::size_t> k = CurrentFile();
    if (!k)
        return;
    const model::TUFile& f = Session_.Files[*k];
    const std::string path = model::UserFilePath(Session_, f);
    if (f.TypeCode != "WAV" || path.empty() || !QFileInfo(PathToQt(path)).isFile())
        return;
    // The previous sound stops first, also when the new file turns out not to be playable.
    if (Player_) {
        Player_->stop();
        Player_->setSource(QUrl());
    }
    // No Qt call says at once that a file cannot be played, so the header is checked here first.
    CheckWaveHeader(path);
    if (!Player_) {
        Player_ = new QMediaPlayer(&Window_.Window());
        Player_->setObjectName("PLAYER");
        AudioOut_ = new QAudioOutput(&Window_.Window());
        Player_->setAudioOutput(AudioOut_);
        // The box is for a file the player cannot open; once it has opened the file, a failure to start
        // playing (no sound device, a device that is busy) is ignored, as is every later report.
        StatusLink_ = QObject::connect(
            Player_, &QMediaPlayer::mediaStatusChanged, Player_, [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
                    status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia)
                    PreviewOpened_ = true;
            });
        ErrorLink_ = QObject::connect(
            Player_, &QMediaPlayer::errorOccurred, Player_, [this](QMediaPlayer::Error, const QString& text) {
                if (PreviewOpened_ || PreviewReported_)
                    return;
                PreviewReported_ = true;
                if (PlayerFailure_)
                    PlayerFailure_(FromQt(text.isEmpty() ? QString("Playback failed") : text));
            });
    }
    // Closing first makes a second preview of the same file start again from the beginning.
    Player_->stop();
    Player_->setSource(QUrl());
    PreviewOpened_ = PreviewReported_ = false;
    Player_->setSource(QUrl::fromLocalFile(PathToQt(path)));
    Player_->play();
}

// ---- The Param info box and the map's notes
// -----------------------------------------------------------------

void TPageEdits::FillParamInfo(int page, int row) {
    if (!Session_.Loaded() || row < 0)
        return;
    Window_.ParamPage(page).ShowInfo(row);
}

std::optional<TParamPage::TInfoTexts> TPageEdits::DescribeParam(int page, int param) const {
    if (param < 0)
        return std::nullopt;
    const auto k = static_cast<std::size_t>(param);
    if (PageAt(page).Kind == model::TPageKind::Files) {
        if (k >= Session_.Files.size())
            return std::nullopt;
        const model::TUFile& f = Session_.Files[k];
        TParamPage::TInfoTexts texts{DeviceToQt(Codec_, f.Name), DeviceToQt(Codec_, f.TypeCode),
                                     DeviceToQt(Codec_, f.MaxLen), DeviceToQt(Codec_, f.Description)};
        DescribeNotes(page, param, texts);
        return texts;
    }
    const std::vector<model::TParam>& list = PageParams(Session_, PageAt(page).Kind);
    const model::TPageList& rows = PageRows(Session_, PageAt(page).Kind);
    if (k >= list.size())
        return std::nullopt;
    const model::TParam& p = list[k];
    TParamPage::TInfoTexts texts{
        DeviceToQt(Codec_, p.Name), DeviceToQt(Codec_, p.TypeCode),
        DeviceToQt(Codec_, model::LengthInfoText(p, protocol::UploadText(p, rows).size())),
        DeviceToQt(Codec_, p.Description)};
    DescribeNotes(page, param, texts);
    return texts;
}

TPageEdits::TNotesOffer TPageEdits::NotesOffer() const {
    TNotesOffer offer;
    if (Session_.Notes)
        for (const auto& [at, notes] : Session_.Notes->All()) {
            offer.Kept = offer.Kept || notes.Keep;
            if (notes.Default && at.first != model::TSetPart::Files)
                offer.Defaults[at.first == model::TSetPart::Flash ? 1 : 0] = true;
        }
    return offer;
}

TPageModel::TRowMarks TPageEdits::RowMarks(int page, std::size_t k) const {
    TPageModel::TRowMarks marks;
    if (!Session_.Notes || !PageAt(page).Notes)
        return marks;
    const model::TSetPart part = PartOf(page);
    marks.Kept = model::IsKept(Session_, part, k);
    const std::vector<model::TParam>& list = PageParams(Session_, PageAt(page).Kind);
    const model::TPageList& rows = PageRows(Session_, PageAt(page).Kind);
    const model::TParamNotes* notes = model::NotesOf(Session_, part, k);
    if (notes && k < list.size() && k < rows.Count()) {
        const model::TParam& p = list[k];
        // A table parameter's range is that of its stored value; a plain one's of the text shown.
        const std::string& value = model::IsTableParam(p) ? p.Value : rows.Row(k).Text;
        marks.OutOfRange = ToQt(model::RangeProblem(*notes, Codec_.Decode(p.Name), Codec_.Decode(value)));
    }
    return marks;
}

QString TPageEdits::TypedRangeProblem(int page, int param) const {
    if (param < 0 || !PageAt(page).Notes)
        return {};
    const auto k = static_cast<std::size_t>(param);
    const std::vector<model::TParam>& list = PageParams(Session_, PageAt(page).Kind);
    const model::TPageList& rows = PageRows(Session_, PageAt(page).Kind);
    const model::TParamNotes* notes = model::NotesOf(Session_, PartOf(page), k);
    // Typing into a table parameter's cell changes its label only: its stored value is what the range holds.
    if (!notes || k >= list.size() || k >= rows.Count() || model::IsTableParam(list[k]))
        return {};
    return ToQt(model::RangeProblem(*notes, Codec_.Decode(list[k].Name), Codec_.Decode(rows.Row(k).Text)));
}

std::string TPageEdits::PickedRangeProblem(bool flashPage, std::size_t entry,
                                           const std::string& value) const {
    const TPageRule& rule = PageRule(ParamsKind(flashPage));
    const model::TParamNotes* notes = model::NotesOf(Session_, rule.Part, entry);
    if (!notes)
        return {};
    const model::TParam& p = PageParams(Session_, rule.Kind).at(entry);
    return model::RangeProblem(*notes, Codec_.Decode(p.Name), Codec_.Decode(value));
}

bool TPageEdits::DiffersFromDefault(int page, std::size_t param) const {
    const model::TParamNotes* notes = model::NotesOf(Session_, PartOf(page), param);
    const model::TPageList& rows = PageRows(Session_, PageAt(page).Kind);
    return notes && notes->Default && param < rows.Count() &&
           Codec_.Decode(rows.Row(param).Text) != *notes->Default;
}

void TPageEdits::DescribeNotes(int page, int param, TParamPage::TInfoTexts& texts) const {
    const model::TParamNotes* notes = model::NotesOf(Session_, PartOf(page), static_cast<std::size_t>(param));
    if (!notes)
        return;
    texts.Unit = QString::fromStdString(notes->Unit);
    texts.Range = QString::fromStdString(model::RangeText(*notes));
    QString help = QString::fromStdString(notes->Help);
    if (notes->Keep)
        help = help.isEmpty() ? QString("Kept on the unit") : "Kept on the unit. " + help;
    texts.Help = help;
}

void TPageEdits::ResetToDefault(int index) {
    if (!Session_.Loaded() || !PageAt(index).Notes)
        return;
    TParamPage* page = &Window_.ParamPage(index);
    const int param = page->CurrentParam();
    if (param < 0)
        return;
    const auto k = static_cast<std::size_t>(param);
    const model::TSetPart part = PartOf(index);
    const std::optional<model::TDefaultValue> value = model::DefaultValueOf(Session_, part, k, Codec_);
    const model::TPageKind kind = PageAt(index).Kind;
    const std::vector<model::TParam>& list = PageParams(Session_, kind);
    if (!value) {
        Window_.Output().Failure(Codec_.Decode(list.at(k).Name) + " has no Default in the map's notes");
        return;
    }
    // A table parameter's label goes where the value editor puts it (the first row of its name), a plain
    // one's text into its own row, as typing does.
    const long row = model::IsTableParam(list.at(k)) ? model::RowByName(Session_, kind, k) : param;
    Set_.TakeValueChanges("Reset to Default",
                          {model::MakeValueChange(Session_, kind, k, row, value->Text, value->Value)});
    FillParamInfo(index, page->InfoParam());
}

} // namespace ui
