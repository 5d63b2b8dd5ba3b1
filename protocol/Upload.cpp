// "Upload EEPROM", "Upload FLASH" and "Upload ALL".

#include "model/MapNotes.h"
#include "model/TypeCodes.h"
#include "protocol/Detail.h"

#include <stdexcept>

namespace protocol {

namespace {

// Sends one data byte and drops its echo.
void SendEchoedByte(TExchange& x, std::uint8_t byte) {
    x.Port.SendBytes(&byte, 1);
    x.Sleep(kPauseMs);
    detail::ReadAnswerByte(x);
}

// One entry of either list, by its code's wire form; an entry whose code belongs to the other list (or to
// none) is skipped.
void UploadEntry(TExchange& x, model::TTypeList list, const model::TParam& param, const std::string& text) {
    const model::TTypeCode* type = model::TypeCodeIn(param, list);
    if (!type)
        return;
    switch (type->Form) {
    case model::TWireForm::Bytes: {
        detail::RequireOneLine(param.Address, "Address");
        detail::RequireOneLine(param.Length, "Length");
        SendCommand(x, kCmdWriteBytes + param.Address + "," + param.Length + kLineEnd);
        PSleep(x, kWriteAnswerMs);
        CReadLn(x, kLineLimitMs);
        const int count = model::SentByteCount(param);
        // A shorter value is filled up with zero bytes: the device takes exactly Length bytes.
        for (int k = 0; k < count; ++k)
            SendEchoedByte(x, static_cast<std::size_t>(k) < text.size() ? static_cast<std::uint8_t>(text[k])
                                                                        : 0);
        detail::DropLines(x, 2);
        break;
    }
    case model::TWireForm::Byte:
        detail::RequireOneLine(param.Address, "Address");
        SendCommand(x, kCmdWriteBytes + param.Address + kCountOne + kLineEnd);
        PSleep(x, kWriteAnswerMs);
        CReadLn(x, kLineLimitMs);
        // The value is converted only now, after the command's first answer line, as the device expects.
        SendEchoedByte(x, model::SentByte(text));
        detail::DropLines(x, 2);
        break;
    case model::TWireForm::Int:
        model::CheckedInt(param, text);
        detail::RequireOneLine(param.Address, "Address");
        SendCommand(x, kCmdWriteInt + param.Address + "," + text + kLineEnd);
        PSleep(x, kWriteAnswerMs);
        detail::DropLines(x, kWriteIntLines);
        break;
    case model::TWireForm::Text:
        detail::RequireOneLine(param.Address, "Address");
        detail::RequireOneLine(text, "Value");
        SendCommand(x, kCmdWriteString + param.Address + "," + text + kLineEnd);
        detail::DropLines(x, kWriteStringLines);
        x.Sleep(kPauseMs);
        break;
    }
}

void UploadEepromEntry(TExchange& x, const model::TParam& param, const std::string& text) {
    UploadEntry(x, model::TTypeList::Eeprom, param, text);
}

void UploadFlashEntry(TExchange& x, const model::TParam& param, const std::string& text) {
    UploadEntry(x, model::TTypeList::Flash, param, text);
}

} // namespace

namespace {

// The frame both parameter uploads share: identify the device, open the port, send every entry of the list in
// order, log the end; the port is closed on every path.
template <class SendEntry>
void UploadList(TExchange& x, const char* uploading, const char* uploaded, const char* listName,
                model::TSetPart part, const std::vector<model::TParam>& list, const model::TPageList& page,
                const std::vector<bool>* pick, SendEntry sendEntry) {
    if (!x.Session.Loaded())
        return;
    x.Log(uploading);
    // What belongs to the unit stays on it: a kept entry is not sent (nor counted), and the log names them.
    std::vector<bool> kept(list.size(), false);
    std::vector<std::string> keptNames;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (model::IsKept(x.Session, part, k) && (!pick || Picked(*pick, k)) &&
            model::IsUploaded(list[k], part == model::TSetPart::Flash)) {
            kept[k] = true;
            keptNames.push_back(list[k].Name);
        }
    if (!keptNames.empty())
        x.Log(model::KeptLine(keptNames));
    try {
        detail::RequireComplete(x, part, listName);
        detail::ReportCommand(x, uploading);
        CheckDevice(x, kPrefixConnexted);
        x.Port.OpenLine();
        int count = 0;
        for (std::size_t k = 0; k < list.size(); ++k)
            count += (!pick || Picked(*pick, k)) && !kept[k] ? 1 : 0;
        int index = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            if ((pick && !Picked(*pick, k)) || kept[k])
                continue;
            const model::TParam& param = list[k];
            detail::ReportParameter(x, listName, param, ++index, count);
            try {
                sendEntry(x, param, UploadText(param, page));
            } catch (const std::runtime_error& e) {
                // A value or map field refused is the parameter's failure, not the line's.
                if (IsLineFailure(e) || dynamic_cast<const ECancelled*>(&e))
                    throw;
                throw EParameterFailure(e.what(), listName, param.Name);
            }
        }
        x.Log(uploaded);
        x.Port.CloseLine();
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
    }
}

} // namespace

bool Picked(const std::vector<bool>& flags, std::size_t k) {
    return k < flags.size() && flags[k];
}

void UploadEEPROM(TExchange& x, const TUploadPick* pick) {
    UploadList(x, kLogUploadingEeprom, kLogUploadedEeprom, "EEPROM", model::TSetPart::Eeprom,
               x.Session.Eeprom, x.Session.EepromPage, pick ? &pick->Eeprom : nullptr, UploadEepromEntry);
}

void UploadFLASH(TExchange& x, const TUploadPick* pick) {
    UploadList(x, kLogUploadingFlash, kLogUploadedFlash, "FLASH", model::TSetPart::Flash, x.Session.Flash,
               x.Session.FlashPage, pick ? &pick->Flash : nullptr, UploadFlashEntry);
}

void UploadALL(TExchange& x, const TUploadPick* pick) {
    // Each part handles its own failures and the next one runs all the same; a cancel ends them all.
    UploadEEPROM(x, pick);
    if (!x.Cancelled)
        UploadFLASH(x, pick);
    if (!x.Cancelled)
        UploadFILES(x, pick);
}

} // namespace protocol
