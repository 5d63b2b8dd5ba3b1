// serial.ini: the six stored settings of the port in section "ComPort1".
#include "serial/CPort.h"
#include "serial/ComProperty.h"
#include "serial/IniFile.h"

namespace serial {

namespace {
constexpr const char* kSection = "ComPort1";
constexpr int kDefaultCustomBaudRate = 9600;
} // namespace

void TCustomComPort::LoadPortSettings(const std::string& path) {
    BeginSettingsUpdate();
    bool failed = false;
    std::string detail;
    try {
        const TIniFile ini(path);
        SetPort(ini.ReadString(kSection, "Port", Port()));
        SetBaudRate(StrToBaudRate(ini.ReadString(kSection, "BaudRate", BaudRateToStr(BaudRate()))));
        if (BaudRate() == brCustom) {
            SetCustomBaudRate(ini.ReadInteger(kSection, "CustomBaudRate", kDefaultCustomBaudRate));
        }
        SetStopBits(StrToStopBits(ini.ReadString(kSection, "StopBits", StopBitsToStr(StopBits()))));
        SetDataBits(StrToDataBits(ini.ReadString(kSection, "DataBits", DataBitsToStr(DataBits()))));
        Parity().SetBits(StrToParity(ini.ReadString(kSection, "Parity", ParityToStr(Parity().Bits()))));
        SetFlowControl(
            StrToFlowControl(ini.ReadString(kSection, "FlowControl", FlowControlToStr(GetFlowControl()))));
    } catch (const std::exception& e) {
        failed = true;
        detail = e.what(); // the path and the reason
    } catch (...) {
        failed = true;
    }
    EndSettingsUpdate();
    if (failed) {
        throw EComPort(CError_LoadFailed, detail);
    }
}

void TCustomComPort::SavePortSettings(const std::string& path) {
    try {
        TIniFile ini(path);
        ini.WriteString(kSection, "Port", Port());
        ini.WriteString(kSection, "BaudRate", BaudRateToStr(BaudRate()));
        if (BaudRate() == brCustom) {
            ini.WriteInteger(kSection, "CustomBaudRate", CustomBaudRate());
        }
        ini.WriteString(kSection, "StopBits", StopBitsToStr(StopBits()));
        ini.WriteString(kSection, "DataBits", DataBitsToStr(DataBits()));
        ini.WriteString(kSection, "Parity", ParityToStr(Parity().Bits()));
        ini.WriteString(kSection, "FlowControl", FlowControlToStr(GetFlowControl()));
        ini.UpdateFile();
    } catch (const std::exception& e) {
        throw EComPort(CError_StoreFailed, e.what());
    } catch (...) {
        throw EComPort(CError_StoreFailed);
    }
}

} // namespace serial
