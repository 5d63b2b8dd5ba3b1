// The window's device texts: the Preferences dialog with the device text encoding, and the Param info boxes.
#include "PageModel.h"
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
        form.SetEncoding(Codec.Encoding());
        if (!Prompts_.RunPreferences(form) || form.Encoding() == Codec.Encoding())
            return;
        SetTextEncoding(form.Encoding());
        // Stored at once, beside the port settings; a failure leaves the choice for this run and says so.
        model::CreateSettingsFolder(Session);
        serial::SaveDeviceTextEncoding(Session.SettingsFile, model::TextEncodingInfo(form.Encoding()).Name);
    });
}

void TForm1::SetTextEncoding(model::TTextEncoding encoding) {
    Codec = model::TTextCodec(encoding);
    Model1->Redraw();
    Model2->Redraw();
    ShowDeviceInfo();
    for (int page = 0; page < 3; ++page)
        if (InfoRow_[page] >= 0)
            FillParamInfo(page, InfoRow_[page]);
}

void TForm1::FillParamInfo(int page, int row) {
    if (!Session.Loaded() || row < 0)
        return;
    const auto k = static_cast<std::size_t>(row);
    if (page == 2) {
        if (k >= Session.Files.size())
            return;
        const model::TUFile& f = Session.Files[k];
        InfoRow_[page] = row;
        Info3.Name->setText(DeviceToQt(Codec, f.Name));
        Info3.Type->setText(DeviceToQt(Codec, f.TypeCode));
        Info3.Length->setText(DeviceToQt(Codec, f.MaxLen));
        Info3.Description->setText(DeviceToQt(Codec, f.Description));
        return;
    }
    const std::vector<model::TParam>& list = page == 0 ? Session.Eeprom : Session.Flash;
    const model::TPageList& rows = page == 0 ? Session.EepromPage : Session.FlashPage;
    TParamInfo& info = page == 0 ? Info1 : Info2;
    if (k >= list.size())
        return;
    const model::TParam& p = list[k];
    InfoRow_[page] = row;
    info.Name->setText(DeviceToQt(Codec, p.Name));
    info.Type->setText(DeviceToQt(Codec, p.TypeCode));
    info.Length->setText(DeviceToQt(Codec, model::LengthInfoText(p, protocol::UploadText(p, rows).size())));
    info.Description->setText(DeviceToQt(Codec, p.Description));
}

} // namespace ui
