// "Verify with Device": the read sequences of Get from Device, compared with what the uploads send.

#include "protocol/Verify.h"

#include "model/TypeCodes.h"
#include "model/ValueTable.h"
#include "protocol/Detail.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace protocol {

namespace {

bool Verified(const model::TParam& param, bool eeprom) {
    return model::TypeCodeIn(param, eeprom ? model::TTypeList::Eeprom : model::TTypeList::Flash) != nullptr;
}

std::string WithoutPadding(const model::TParam& param, std::string value) {
    const model::TTypeCode* type = model::FindTypeCode(param.TypeCode);
    return type ? model::WithoutPadding(*type, std::move(value)) : value;
}

// The characters of `text` in the device text encoding, as UTF-8; a control character and bytes that are no
// character of the encoding are written as their bytes in "\xNN".
std::string Escaped(const model::TTextCodec& codec, const std::string& text) {
    std::string shown;
    for (const model::TTextUnit& unit : codec.Units(text)) {
        const char32_t c = unit.Char;
        if (unit.Defined && c == U'\\') {
            shown += "\\\\";
        } else if (!unit.Defined || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            for (std::size_t k = unit.Offset; k < unit.Offset + unit.Length; ++k) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[k]));
                shown += hex;
            }
        } else {
            shown += codec.Decode(text.substr(unit.Offset, unit.Length));
        }
    }
    return shown;
}

// A value of the difference line: a table parameter by its label, as the read-back would show it.
std::string Shown(const TExchange& x, const model::TParam& param, const std::string& value) {
    if (!model::IsTableParam(param))
        return VerifyShownValue(param, value, false, x.TextCodec);
    model::TParam looked = param;
    looked.Value = WithoutPadding(param, value);
    return Escaped(x.TextCodec, model::LookupLabel(x.Session.Device.MapFile, looked));
}

void Compare(TExchange& x, const model::TParam& param, const model::TPageList& page,
             const std::string& device, TVerifyResult& counts) {
    const std::string text = UploadText(param, page);
    std::string set;
    bool refused = false;
    try {
        set = UploadedValue(param, text);
    } catch (const std::runtime_error&) {
        // The upload would refuse this text (a "b" text that is no integer): it differs from whatever the
        // device holds, and is shown as it stands.
        set = text;
        refused = true;
    }
    if (!refused && device == set) {
        ++counts.Matched;
        return;
    }
    ++counts.Differ;
    std::string deviceShown = Shown(x, param, device);
    std::string setShown = Shown(x, param, set);
    if (deviceShown == setShown) {
        // Two labels for one text, or values that differ in their padding only: the plain bytes tell them
        // apart.
        deviceShown = VerifyShownValue(param, device, true, x.TextCodec);
        setShown = VerifyShownValue(param, set, true, x.TextCodec);
    }
    detail::LogFailure(x, kLogVerify + x.TextCodec.Decode(param.Name) + kLogVerifyDevice + deviceShown +
                              kLogVerifySet + setShown);
}

} // namespace

std::string UploadedValue(const model::TParam& param, const std::string& text) {
    const model::TTypeCode* type = model::FindTypeCode(param.TypeCode);
    return type ? model::UploadedValue(*type, param, text) : text;
}

std::string VerifyShownValue(const model::TParam& param, const std::string& value, bool keepPadding,
                             const model::TTextCodec& codec) {
    return Escaped(codec, keepPadding ? value : WithoutPadding(param, value));
}

namespace {

// Reads back and compares every verified parameter of one list.
void VerifyList(TExchange& x, bool eeprom, TVerifyResult& counts) {
    const std::vector<model::TParam>& list = eeprom ? x.Session.Eeprom : x.Session.Flash;
    const model::TPageList& page = eeprom ? x.Session.EepromPage : x.Session.FlashPage;
    int index = 0;
    for (const model::TParam& param : list) {
        ++index;
        if (!Verified(param, eeprom))
            continue;
        detail::ReportParameter(x, eeprom ? "EEPROM" : "FLASH", param, index, static_cast<int>(list.size()));
        const TReadOutcome read = eeprom ? TryReadEEPParam(x, param) : TryReadFLSParam(x, param);
        if (read.Failed) {
            ++counts.Unread; // its failure line is logged and counted
            continue;
        }
        Compare(x, param, page, read.Value, counts);
    }
}

std::string CountLine(const TVerifyResult& counts) {
    std::string line =
        kLogVerify + std::to_string(counts.Matched) + kLogVerifyMatch + std::to_string(counts.Differ);
    if (counts.Unread == 0)
        return line + kLogVerifyDiffer;
    return line + kLogVerifyDifferSome + std::to_string(counts.Unread) + kLogVerifyUnread;
}

} // namespace

TVerifyResult VerifyWithDevice(TExchange& x, TVerifyScope scope) {
    TVerifyResult result;
    if (!x.Session.Loaded())
        return result;
    x.Log(kLogVerifying);
    try {
        detail::ReportCommand(x, kLogVerifying);
        CheckDevice(x, kPrefixConnected);
        if (scope != TVerifyScope::Flash)
            VerifyList(x, true, result);
        if (scope != TVerifyScope::Eeprom)
            VerifyList(x, false, result);
    } catch (const std::exception& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        return result;
    }
    x.Log(CountLine(result));
    result.Completed = true;
    return result;
}

TUploadVerified UploadAndVerify(TExchange& x, TUploadWhat what, bool verify) {
    switch (what) {
    case TUploadWhat::Eeprom:
        UploadEEPROM(x);
        break;
    case TUploadWhat::Flash:
        UploadFLASH(x);
        break;
    case TUploadWhat::Files:
        UploadFILES(x);
        break;
    case TUploadWhat::All:
        UploadALL(x);
        break;
    }
    TUploadVerified result;
    result.RanToEnd = true;
    if (!verify || x.FailuresLogged > 0 || x.Cancelled || what == TUploadWhat::Files)
        return result;
    const TVerifyScope scope = what == TUploadWhat::Eeprom  ? TVerifyScope::Eeprom
                               : what == TUploadWhat::Flash ? TVerifyScope::Flash
                                                            : TVerifyScope::All;
    result.Verified = true;
    result.Verify = VerifyWithDevice(x, scope);
    result.RanToEnd = result.Verify.Completed;
    return result;
}

} // namespace protocol
