// "Upload EEPROM", "Upload FLASH" and "Upload ALL".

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

std::string UploadText(const model::TParam& param, const model::TPageList& page) {
    if (!model::IsTableParam(param))
        return page.GetText(param.Name);
    const model::TTypeCode* type = model::FindTypeCode(param.TypeCode);
    if ((type && type->Form == model::TWireForm::Byte) || !param.Value.empty())
        return param.Value;
    return page.GetText(param.Name);
}

namespace {

// The frame both parameter uploads share: identify the device, open the port, send every entry of the list in
// order, log the end; the port is closed on every path.
template <class SendEntry>
void UploadList(TExchange& x, const char* uploading, const char* uploaded, const char* listName,
                model::TSetPart part, const std::vector<model::TParam>& list, const model::TPageList& page,
                SendEntry sendEntry) {
    if (!x.Session.Loaded())
        return;
    x.Log(uploading);
    try {
        detail::RequireComplete(x, part, listName);
        detail::ReportCommand(x, uploading);
        CheckDevice(x, kPrefixConnexted);
        x.Port.OpenLine();
        const int count = static_cast<int>(list.size());
        for (int k = 0; k < count; ++k) {
            const model::TParam& param = list[static_cast<std::size_t>(k)];
            detail::ReportParameter(x, listName, param, k + 1, count);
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

void UploadEEPROM(TExchange& x) {
    UploadList(x, kLogUploadingEeprom, kLogUploadedEeprom, "EEPROM", model::TSetPart::Eeprom,
               x.Session.Eeprom, x.Session.EepromPage, UploadEepromEntry);
}

void UploadFLASH(TExchange& x) {
    UploadList(x, kLogUploadingFlash, kLogUploadedFlash, "FLASH", model::TSetPart::Flash, x.Session.Flash,
               x.Session.FlashPage, UploadFlashEntry);
}

void UploadALL(TExchange& x) {
    // Each part handles its own failures and the next one runs all the same; a cancel ends them all.
    UploadEEPROM(x);
    if (!x.Cancelled)
        UploadFLASH(x);
    if (!x.Cancelled)
        UploadFILES(x);
}

} // namespace protocol
