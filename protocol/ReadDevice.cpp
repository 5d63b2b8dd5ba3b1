// "Get from Device": the map reader in its device mode, with one read sequence per parameter.

#include "model/DeviceMap.h"
#include "model/TypeCodes.h"
#include "protocol/Detail.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace protocol {

namespace {

// The value text is filled as far as the sequence got: the caller keeps it when a later step fails.
void ReadBytesValue(TExchange& x, const model::TParam& param, std::string& value) {
    detail::RequireOneLine(param.Address, "Address");
    detail::RequireOneLine(param.Length, "Length");
    SendCommand(x, kCmdReadBytes + param.Address + "," + param.Length + kLineEnd);
    CReadLn(x, kLineLimitMs);
    x.Sleep(kPauseMs);
    const int count = model::SentByteCount(param);
    for (int k = 0; k < count; ++k) {
        SendCommand(x, kPacingChar);
        PSleep(x, kLineLimitMs);
    }
    if (count > 0) {
        // PSleep left input pending, so the read starts at once; the port's inter-byte timeout ends it when
        // the device stops early.
        detail::WaitAnswer(x);
        x.Port.ReceiveText(value, count);
    }
    CReadLn(x, kLineLimitMs);
}

void ReadByteValue(TExchange& x, const model::TParam& param, std::string& value) {
    detail::RequireOneLine(param.Address, "Address");
    SendCommand(x, kCmdReadBytes + param.Address + kCountOne + kLineEnd);
    CReadLn(x, kLineLimitMs);
    x.Sleep(kPauseMs);
    SendCommand(x, kPacingChar);
    PSleep(x, kLineLimitMs);
    const std::uint8_t byte = detail::ReadAnswerByte(x);
    CReadLn(x, kLineLimitMs);
    CReadLn(x, kLineLimitMs);
    value = std::to_string(static_cast<unsigned>(byte));
}

void ReadIntValue(TExchange& x, const model::TParam& param, std::string& value) {
    detail::RequireOneLine(param.Address, "Address");
    SendCommand(x, kCmdReadInt + param.Address + kLineEnd);
    CReadLn(x, kLineLimitMs);
    x.Sleep(kPauseMs);
    CReadLn(x, kLineLimitMs);
    x.Sleep(kPauseMs);
    value = CReadLn(x, kLineLimitMs);
    CReadLn(x, kLineLimitMs);
}

// The number of EEPROM and FLASH entries of a map, for the progress report only: 0 and 0 when the map cannot
// be read as "New" reads it (the device read then reports its failure).
std::pair<int, int> CountEntries(const std::string& mapPath) {
    model::TSession scratch;
    try {
        if (model::ReadDeviceMap(scratch, mapPath, model::TMapMode::New, [](const std::string&) {}) ==
            model::TReadResult::Loaded)
            return {static_cast<int>(scratch.Eeprom.size()), static_cast<int>(scratch.Flash.size())};
    } catch (const std::exception&) {
    }
    return {0, 0};
}

class TDeviceHooks : public model::TMapHooks {
public:
    TDeviceHooks(TExchange& x, std::pair<int, int> counts) : X_(x), Counts_(counts) {}
    void AfterDeviceName(model::TSession&) override { CheckDevice(X_, kPrefixConnected); }
    std::string EepromValue(const model::TParam& param) override {
        detail::ReportParameter(X_, "EEPROM", param, ++Eeprom_, Counts_.first);
        return ReadEEPParam(X_, param);
    }
    std::string FlashValue(const model::TParam& param) override {
        detail::ReportParameter(X_, "FLASH", param, ++Flash_, Counts_.second);
        return ReadFLSParam(X_, param);
    }

private:
    TExchange& X_;
    std::pair<int, int> Counts_;
    int Eeprom_ = 0, Flash_ = 0;
};

} // namespace

TReadOutcome TryReadEEPParam(TExchange& x, const model::TParam& param) {
    TReadOutcome read;
    try {
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        if (const model::TTypeCode* type = model::TypeCodeIn(param, model::TTypeList::Eeprom)) {
            switch (type->Form) {
            case model::TWireForm::Bytes:
                ReadBytesValue(x, param, read.Value);
                break;
            case model::TWireForm::Byte:
                ReadByteValue(x, param, read.Value);
                break;
            case model::TWireForm::Int:
                ReadIntValue(x, param, read.Value);
                break;
            case model::TWireForm::Text:
                break; // a line of the FLASH list (ReadFLSParam)
            }
        }
    } catch (const ECancelled&) {
        // The operator ended the whole command, not this one read: no "Error", no next parameter.
        detail::CloseAfterFailure(x);
        throw;
    } catch (const std::exception& e) {
        read.Failed = true;
        detail::LogFailure(x, kLogReadError, e);
    }
    try {
        x.Port.CloseLine();
    } catch (const std::exception& e) {
        // One "Error" per parameter: a close that fails after a failed read adds none.
        if (!read.Failed)
            detail::LogFailure(x, kLogReadError, e);
        read.Failed = true;
    }
    return read;
}

std::string ReadEEPParam(TExchange& x, const model::TParam& param) {
    return TryReadEEPParam(x, param).Value;
}

std::string ReadEEPValue(TExchange& x, const model::TParam& param) {
    std::string value;
    try {
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        if (param.TypeCode == model::kTypeBytes)
            ReadBytesValue(x, param, value);
        else if (param.TypeCode == model::kTypeByte)
            ReadByteValue(x, param, value);
        else if (param.TypeCode == model::kTypeInt)
            ReadIntValue(x, param, value);
    } catch (...) {
        detail::CloseAfterFailure(x);
        throw;
    }
    x.Port.CloseLine();
    return value;
}

std::string ReadFLSParam(TExchange& x, const model::TParam& param) {
    std::string value;
    try {
        x.Port.OpenLine();
        x.Port.PurgeBuffers(true, true);
        const model::TTypeCode* type = model::TypeCodeIn(param, model::TTypeList::Flash);
        if (type && type->Form == model::TWireForm::Text) {
            detail::RequireOneLine(param.Address, "Address");
            SendCommand(x, kCmdReadString + param.Address + kLineEnd);
            CReadLn(x, kLineLimitMs);
            CReadLn(x, kLineLimitMs);
            value = CReadLn(x, kLineLimitMs);
            CReadLn(x, kLineLimitMs);
            CReadLn(x, kLineLimitMs);
        }
    } catch (...) {
        // Not a command frame: the port is closed and the failure goes on to the caller's.
        detail::CloseAfterFailure(x);
        throw;
    }
    x.Port.CloseLine();
    return value;
}

TReadOutcome TryReadFLSParam(TExchange& x, const model::TParam& param) {
    TReadOutcome read;
    try {
        read.Value = ReadFLSParam(x, param);
    } catch (const ECancelled&) {
        throw;
    } catch (const std::exception& e) {
        read.Value.clear();
        read.Failed = true;
        detail::LogFailure(x, e);
    }
    return read;
}

TGetResult GetFromDevice(TExchange& x, const std::string& mapPath) {
    try {
        detail::ReportCommand(x, kProgressGetFromDevice);
        TDeviceHooks hooks(x, x.Progress ? CountEntries(mapPath) : std::pair<int, int>{0, 0});
        const model::TReadResult result =
            model::ReadDeviceMap(x.Session, mapPath, model::TMapMode::GetFromDevice, x.Log, &hooks);
        if (result == model::TReadResult::BadHeader) {
            ++x.FailuresLogged; // the map reader logged "Bad header!"
            return TGetResult::BadHeader;
        }
        return TGetResult::Loaded;
    } catch (const std::exception& e) {
        // The port stays as the failure left it: a device that did not answer "ATI" fully leaves it open
        // until the next exchange closes it. A cancelled read closes it: the operator may unplug the device.
        detail::LogFailure(x, e);
        if (x.Cancelled)
            detail::CloseAfterFailure(x);
        if (!x.Session.Complete()) {
            std::string text = model::IncompleteText(x.Session);
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
            x.Log(text + ".");
        }
        return TGetResult::Failed;
    }
}

} // namespace protocol
