// "Verify with Device": the read sequences of Get from Device, compared with what the uploads send.

#include "protocol/Verify.h"

#include "model/ValueTable.h"
#include "protocol/Detail.h"

#include <cstdio>
#include <stdexcept>

namespace protocol {

namespace {

bool Verified(const model::TParam& param, bool eeprom) {
    if (eeprom)
        return param.TypeCode == "c" || param.TypeCode == "b" || param.TypeCode == "i";
    return param.TypeCode == "s";
}

std::string WithoutPadding(const model::TParam& param, std::string value) {
    if (param.TypeCode == "c") {
        const std::size_t end = value.find_last_not_of('\0');
        value.erase(end == std::string::npos ? 0 : end + 1);
    }
    return value;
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

struct TCounts {
    int Matched = 0;
    int Differ = 0;
};

void Compare(TExchange& x, const model::TParam& param, const model::TPageList& page,
             const std::string& device, TCounts& counts) {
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

std::string UploadText(const model::TParam& param, const model::TPageList& page) {
    if (!model::IsTableParam(param))
        return page.GetText(param.Name);
    if (param.TypeCode == "b" || !param.Value.empty())
        return param.Value;
    return page.GetText(param.Name);
}

std::string UploadedValue(const model::TParam& param, const std::string& text) {
    if (param.TypeCode == "c") {
        const int count = StrToInt(param.Length);
        if (count <= 0)
            return {};
        std::string bytes = text.substr(0, static_cast<std::size_t>(count));
        bytes.resize(static_cast<std::size_t>(count), '\0');
        return bytes;
    }
    if (param.TypeCode == "b")
        return std::to_string(static_cast<unsigned>(StrToInt(text) & 0xFF));
    return text;
}

std::string VerifyShownValue(const model::TParam& param, const std::string& value, bool keepPadding,
                             const model::TTextCodec& codec) {
    return Escaped(codec, keepPadding ? value : WithoutPadding(param, value));
}

TVerifyResult VerifyWithDevice(TExchange& x, TVerifyScope scope) {
    TVerifyResult result;
    if (!x.Session.Loaded())
        return result;
    x.Log(kLogVerifying);
    TCounts counts;
    try {
        detail::ReportCommand(x, kLogVerifying);
        CheckDevice(x, kPrefixConnected);
        if (scope != TVerifyScope::Flash) {
            int index = 0;
            for (const model::TParam& param : x.Session.Eeprom) {
                ++index;
                if (!Verified(param, true))
                    continue;
                detail::ReportParameter(x, "EEPROM", param, index, static_cast<int>(x.Session.Eeprom.size()));
                const int failuresBefore = x.FailuresLogged;
                const std::string device = ReadEEPParam(x, param);
                if (x.FailuresLogged != failuresBefore) {
                    ++counts.Differ; // "Error" is logged and counted
                    continue;
                }
                Compare(x, param, x.Session.EepromPage, device, counts);
            }
        }
        if (scope != TVerifyScope::Eeprom) {
            int index = 0;
            for (const model::TParam& param : x.Session.Flash) {
                ++index;
                if (!Verified(param, false))
                    continue;
                detail::ReportParameter(x, "FLASH", param, index, static_cast<int>(x.Session.Flash.size()));
                std::string device;
                try {
                    device = ReadFLSParam(x, param);
                } catch (const ECancelled&) {
                    throw; // ends the whole verify, not this one read
                } catch (const std::runtime_error& e) {
                    detail::LogFailure(x, e.what());
                    ++counts.Differ;
                    continue;
                }
                Compare(x, param, x.Session.FlashPage, device, counts);
            }
        }
    } catch (const std::runtime_error& e) {
        detail::LogFailure(x, e);
        detail::CloseAfterFailure(x);
        result.Matched = counts.Matched;
        result.Differ = counts.Differ;
        return result;
    }
    x.Log(kLogVerify + std::to_string(counts.Matched) + kLogVerifyMatch + std::to_string(counts.Differ) +
          kLogVerifyDiffer);
    result.Completed = true;
    result.Matched = counts.Matched;
    result.Differ = counts.Differ;
    return result;
}

} // namespace protocol
