// The map's notes in the window: the kept and out-of-range marks of the grids, the Param info box's Unit,
// Range and Help, the range of a typed value, Reset to Default, Save a Copy without Unit Values, and the
// question before a restore writes the kept values.
#include "PageFilter.h"
#include "ParamPage.h"
#include "Prompts.h"
#include "Text.h"
#include "mForm.h"
#include "model/Image.h"
#include "model/MapNotes.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QTableView>

namespace ui {

namespace {

model::TSetPart PartOf(int page) {
    return page == 0 ? model::TSetPart::Eeprom : page == 1 ? model::TSetPart::Flash : model::TSetPart::Files;
}

} // namespace

void TForm1::ShowNotes() {
    bool kept = false;
    bool defaults[2] = {false, false};
    if (Session_.Notes)
        for (const auto& [at, notes] : Session_.Notes->All()) {
            kept = kept || notes.Keep;
            if (notes.Default && at.first != model::TSetPart::Files)
                defaults[at.first == model::TSetPart::Flash ? 1 : 0] = true;
        }
    Ui_.SaveCopyWithoutUnitValues1->setEnabled(Session_.Loaded() && kept);
    Ui_.ResetToDefault1->setEnabled(Session_.Loaded() && (defaults[0] || defaults[1]));
    for (int page = 0; page < 2; ++page)
        Page(page)->ShowDefaultsFilter(defaults[page]);
}

TPageModel::TRowMarks TForm1::RowMarks(int page, std::size_t k) const {
    TPageModel::TRowMarks marks;
    if (!Session_.Notes || page > 1)
        return marks;
    const model::TSetPart part = PartOf(page);
    marks.Kept = model::IsKept(Session_, part, k);
    const std::vector<model::TParam>& list = page == 0 ? Session_.Eeprom : Session_.Flash;
    const model::TPageList& rows = page == 0 ? Session_.EepromPage : Session_.FlashPage;
    const model::TParamNotes* notes = model::NotesOf(Session_, part, k);
    if (notes && k < list.size() && k < rows.Count()) {
        const model::TParam& p = list[k];
        // A table parameter's range is that of its stored value; a plain one's of the text shown.
        const std::string& value = model::IsTableParam(p) ? p.Value : rows.Row(k).Text;
        marks.OutOfRange = ToQt(model::RangeProblem(*notes, Codec_.Decode(p.Name), Codec_.Decode(value)));
    }
    return marks;
}

QString TForm1::TypedRangeProblem(int page, int param) const {
    if (param < 0 || page > 1)
        return {};
    const auto k = static_cast<std::size_t>(param);
    const std::vector<model::TParam>& list = page == 0 ? Session_.Eeprom : Session_.Flash;
    const model::TPageList& rows = page == 0 ? Session_.EepromPage : Session_.FlashPage;
    const model::TParamNotes* notes = model::NotesOf(Session_, PartOf(page), k);
    // Typing into a table parameter's cell changes its label only: its stored value is what the range holds.
    if (!notes || k >= list.size() || k >= rows.Count() || model::IsTableParam(list[k]))
        return {};
    return ToQt(model::RangeProblem(*notes, Codec_.Decode(list[k].Name), Codec_.Decode(rows.Row(k).Text)));
}

std::string TForm1::PickedRangeProblem(bool flashPage, std::size_t entry, const std::string& value) const {
    const model::TSetPart part = flashPage ? model::TSetPart::Flash : model::TSetPart::Eeprom;
    const model::TParamNotes* notes = model::NotesOf(Session_, part, entry);
    if (!notes)
        return {};
    const model::TParam& p = (flashPage ? Session_.Flash : Session_.Eeprom).at(entry);
    return model::RangeProblem(*notes, Codec_.Decode(p.Name), Codec_.Decode(value));
}

bool TForm1::DiffersFromDefault(int page, std::size_t param) const {
    const model::TParamNotes* notes = model::NotesOf(Session_, PartOf(page), param);
    const model::TPageList& rows = page == 0 ? Session_.EepromPage : Session_.FlashPage;
    return notes && notes->Default && param < rows.Count() &&
           Codec_.Decode(rows.Row(param).Text) != *notes->Default;
}

void TForm1::DescribeNotes(int page, int param, TParamPage::TInfoTexts& texts) const {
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

void TForm1::ResetToDefault1Click() {
    Guard([this] {
        const int index = Ui_.PageControl1->currentIndex();
        if (!Session_.Loaded() || index > 1)
            return;
        TParamPage* page = Page(index);
        const int param = page->CurrentParam();
        if (param < 0)
            return;
        const auto k = static_cast<std::size_t>(param);
        const model::TSetPart part = PartOf(index);
        const std::optional<model::TDefaultValue> value = model::DefaultValueOf(Session_, part, k, Codec_);
        const std::vector<model::TParam>& list = index == 0 ? Session_.Eeprom : Session_.Flash;
        if (!value) {
            Failure(Codec_.Decode(list.at(k).Name) + " has no Default in the map's notes");
            return;
        }
        const auto kind = index == 0 ? model::TPageKind::Eeprom : model::TPageKind::Flash;
        // A table parameter's label goes where the value editor puts it (the first row of its name), a plain
        // one's text into its own row, as typing does.
        const long row = model::IsTableParam(list.at(k)) ? model::RowByName(Session_, kind, k) : param;
        TakeValueChanges("Reset to Default",
                         {model::MakeValueChange(Session_, kind, k, row, value->Text, value->Value)});
        FillParamInfo(index, page->InfoParam());
    });
}

void TForm1::SaveCopyWithoutUnitValues1Click() {
    Guard([this] {
        if (!Session_.Loaded())
            return;
        model::CheckSetComplete(Session_);
        QFileDialog& save = Choosers_.Get(TChooser::Save);
        save.setWindowTitle("Save a copy without unit values");
        const auto chosen = Prompts_.RunFileDialog(save);
        if (!chosen)
            return;
        model::TSession copy = Session_;
        model::BlankKeptValues(copy);
        // The set stays as it is: its image name, its unsaved edits.
        model::WriteImage(copy, DialogPath(save, *chosen), LogSink());
    });
}

bool TForm1::WriteKeptOnRestore(protocol::TUploadWhat what) {
    if (what == protocol::TUploadWhat::Files || !FromBackup_ || !Session_.Notes || !Session_.Notes->AnyKept())
        return false;
    if (!WriteKept_) {
        std::string names;
        for (const auto& [at, notes] : Session_.Notes->All())
            if (notes.Keep && at.first != model::TSetPart::Files) {
                const auto& list = at.first == model::TSetPart::Eeprom ? Session_.Eeprom : Session_.Flash;
                names += (names.empty() ? "" : ", ") + Codec_.Decode(list.at(at.second).Name);
            }
        WriteKept_ =
            Prompts_.AskYesNo(kTitle, ToQt("This set was opened from a backup. Write the values the map's "
                                           "notes keep on the unit (" +
                                           names + ") to the unit as well?"));
    }
    return *WriteKept_;
}

} // namespace ui
