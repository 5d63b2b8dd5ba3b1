// The window's device texts: the Preferences dialog with the device text encoding (and the backup choices,
// kept in mFormBackup.cpp), and the Param info boxes.
#include "PageModel.h"
#include "ParamPage.h"
#include "Preferences.h"
#include "Prompts.h"
#include "Text.h"
#include "mForm.h"
#include "model/AppFolders.h"
#include "model/ValueEdit.h"
#include "protocol/Verify.h"
#include "serial/Preferences.h"

#include <QLabel>
#include <QTableView>

namespace ui {

void TForm1::Preferences1Click() {
    Guard([this] {
        TPreferencesForm form(this);
        form.SetEncoding(Codec_.Encoding());
        form.SetBackup(Backups_);
        if (!Prompts_.RunPreferences(form))
            return;
        // Stored at once, beside the port settings; a failure leaves the choice for this run and says so.
        const bool newEncoding = form.Encoding() != Codec_.Encoding();
        if (newEncoding)
            SetTextEncoding(form.Encoding());
        StoreBackupChoices(form.Backup());
        if (!newEncoding)
            return;
        model::CreateSettingsFolder(Session_);
        serial::SaveDeviceTextEncoding(Session_.SettingsFile, model::TextEncodingInfo(form.Encoding()).Name);
    });
}

void TForm1::SetTextEncoding(model::TTextEncoding encoding) {
    Codec_ = model::TTextCodec(encoding);
    Ui_.Pages[0]->Redraw();
    Ui_.Pages[1]->Redraw();
    ShowDeviceInfo();
    for (int page = 0; page < 3; ++page)
        if (Page(page)->InfoParam() >= 0)
            FillParamInfo(page, Page(page)->InfoParam());
}

void TForm1::FillParamInfo(int page, int row) {
    if (!Session_.Loaded() || row < 0)
        return;
    Page(page)->ShowInfo(row);
}

std::optional<TParamPage::TInfoTexts> TForm1::DescribeParam(int page, int param) const {
    if (param < 0)
        return std::nullopt;
    const auto k = static_cast<std::size_t>(param);
    if (page == 2) {
        if (k >= Session_.Files.size())
            return std::nullopt;
        const model::TUFile& f = Session_.Files[k];
        TParamPage::TInfoTexts texts{DeviceToQt(Codec_, f.Name), DeviceToQt(Codec_, f.TypeCode),
                                     DeviceToQt(Codec_, f.MaxLen), DeviceToQt(Codec_, f.Description)};
        DescribeNotes(page, param, texts);
        return texts;
    }
    const std::vector<model::TParam>& list = page == 0 ? Session_.Eeprom : Session_.Flash;
    const model::TPageList& rows = page == 0 ? Session_.EepromPage : Session_.FlashPage;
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

} // namespace ui
