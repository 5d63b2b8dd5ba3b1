// serial.ini: the INI reader keeps the file byte for byte, LoadPortSettings takes what the section says (with
// the documented fallbacks) and never fails on a readable file, and the settings it loaded can be saved and
// loaded again to the same values, every line of the file that holds none of the stored keys kept.

#include "FuzzCommon.h"
#include "serial/CPort.h"
#include "serial/ComProperty.h"
#include "serial/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

using namespace fuzz;

namespace {

const char* const kKeys[] = {"Port",     "BaudRate", "CustomBaudRate", "StopBits",
                             "DataBits", "Parity",   "FlowControl"};

std::string Settings(const serial::TCustomComPort& p) {
    return p.Port() + "|" + std::to_string(p.BaudRate()) + "|" + std::to_string(p.CustomBaudRate()) + "|" +
           std::to_string(p.StopBits()) + "|" + std::to_string(p.DataBits()) + "|" +
           std::to_string(p.Parity().Bits()) + "|" + std::to_string(p.GetFlowControl());
}

// A line that may hold one of the stored keys (and so may be rewritten by a save).
bool MayHoldStoredKey(const std::string& line) {
    auto eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = line.substr(0, eq);
    // The reader trims CR with the blanks.
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t' || key.front() == '\r'))
        key.erase(key.begin());
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r'))
        key.pop_back();
    for (const char* k : kKeys)
        if (serial::SameText(key, k))
            return true;
    return false;
}

std::vector<std::string> RawLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = ScratchDir() + "/serial.ini";
    WriteFile(path, bytes);

    const serial::TIniFile ini(path);
    Check(ini.Text() == bytes, "an unchanged INI file does not give its bytes back");

    serial::TComPort port;
    serial::InitComPort1(port);
    try {
        port.LoadPortSettings(path);
    } catch (const std::exception& e) {
        Fail(std::string("LoadPortSettings failed on a readable file: ") + e.what());
    }

    // What the section says, through the documented conversions and fallbacks.
    serial::TComPort expected;
    serial::InitComPort1(expected);
    const char* s = "ComPort1";
    expected.SetPort(ini.ReadString(s, "Port", "COM1"));
    expected.SetBaudRate(serial::StrToBaudRate(ini.ReadString(s, "BaudRate", "115200")));
    if (expected.BaudRate() == serial::brCustom)
        expected.SetCustomBaudRate(ini.ReadInteger(s, "CustomBaudRate", 9600));
    expected.SetStopBits(serial::StrToStopBits(ini.ReadString(s, "StopBits", "1")));
    expected.SetDataBits(serial::StrToDataBits(ini.ReadString(s, "DataBits", "8")));
    expected.Parity().SetBits(serial::StrToParity(ini.ReadString(s, "Parity", "None")));
    expected.SetFlowControl(serial::StrToFlowControl(ini.ReadString(s, "FlowControl", "None")));
    Check(Settings(port) == Settings(expected),
          "loaded " + Settings(port) + ", the file says " + Settings(expected));

    try {
        port.SavePortSettings(path);
    } catch (const std::exception& e) {
        Fail(std::string("settings loaded from serial.ini cannot be saved again: ") + e.what() + " (Port \"" +
             port.Port() + "\")");
    }
    serial::TComPort again;
    serial::InitComPort1(again);
    again.LoadPortSettings(path);
    Check(Settings(again) == Settings(port), "saved " + Settings(port) + ", read back " + Settings(again));

    // Every line without a stored key survives the save, in its order. A UTF-8 byte order mark is no line:
    // it stays at the start of the file, ahead of whatever the save puts there.
    const std::string bom = "\xEF\xBB\xBF";
    const auto startsWithBom = [&bom](const std::string& text) {
        return text.compare(0, bom.size(), bom) == 0;
    };
    const std::string saved = ReadFile(path);
    const bool hadBom = startsWithBom(bytes);
    Check(!hadBom || startsWithBom(saved), "the save lost the byte order mark");
    const std::vector<std::string> before = RawLines(hadBom ? bytes.substr(bom.size()) : bytes);
    const std::vector<std::string> after = RawLines(hadBom ? saved.substr(bom.size()) : saved);
    std::size_t j = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (MayHoldStoredKey(before[i]))
            continue;
        // The last line may gain a line end.
        auto same = [&](const std::string& a) {
            return a == before[i] || (i + 1 == before.size() && (a == before[i] + "\r" || a == before[i]));
        };
        while (j < after.size() && !same(after[j]))
            ++j;
        Check(j < after.size(), "the save lost line " + std::to_string(i + 1));
        ++j;
    }
    return 0;
}
