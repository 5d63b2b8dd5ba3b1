#pragma once
// Text forms of the stored port settings (the same texts serve serial.ini and the setup dialog's lists), and
// the widget-free part of a drop-down list bound to one setting of a port.

#include "serial/CPort.h"

#include <string>
#include <vector>

namespace serial {

// The texts of each setting in the order of its values.
const std::vector<std::string>& BaudRateTexts();    // "Custom", "110", ..., "256000"
const std::vector<std::string>& DataBitsTexts();    // "5", "6", "7", "8"
const std::vector<std::string>& StopBitsTexts();    // "1", "1.5", "2"
const std::vector<std::string>& ParityTexts();      // "None", "Odd", "Even", "Mark", "Space"
const std::vector<std::string>& FlowControlTexts(); // "Hardware", "Software", "None", "Custom"

// Value -> text. An out-of-range value gives "".
std::string BaudRateToStr(TBaudRate value);
std::string DataBitsToStr(TDataBits value);
std::string StopBitsToStr(TStopBits value);
std::string ParityToStr(TParityBits value);
std::string FlowControlToStr(TFlowControl value);

// Text -> value: the first text of the row equal to `text` ignoring the case of ASCII letters; no match gives
// the fallback (br9600, dbEight, sbOneStopBit, prNone, fcCustom).
TBaudRate StrToBaudRate(const std::string& text);
TDataBits StrToDataBits(const std::string& text);
TStopBits StrToStopBits(const std::string& text);
TParityBits StrToParity(const std::string& text);
TFlowControl StrToFlowControl(const std::string& text);

// Equality ignoring the case of ASCII letters (other bytes compare as they are).
bool SameText(const std::string& a, const std::string& b);

// The setting a list is bound to.
enum class TComProperty { cpNone, cpPort, cpBaudRate, cpDataBits, cpStopBits, cpParity, cpFlowControl };

// A drop-down list bound to one setting: its entries, and a pending value that is shown from and applied to a
// port. The pending value is a port name for cpPort (starts ""), otherwise an enumeration value (starts at
// the first value, 0). The binding does not own the port.
class TComPropertyBinding {
public:
    explicit TComPropertyBinding(TComProperty property = TComProperty::cpNone);

    TComProperty ComProperty() const { return FProperty; }
    // Sets the property and fills the entries from its text table; cpPort lists the ports present
    // (ListSerialPorts, may raise EComPort 23), cpNone has no entries. The pending value restarts.
    void SetComProperty(TComProperty property);
    // The same with the port list given (cpPort entries = `ports`, nothing is listed); other properties as
    // above.
    void SetComProperty(TComProperty property, std::vector<std::string> ports);
    const std::vector<std::string>& Entries() const { return FEntries; }
    // Replaces the entries (e.g. a port list gathered elsewhere); the pending value is kept.
    void SetEntries(std::vector<std::string> entries);

    // The pending value: PendingText is the port name for cpPort and the text form of the value otherwise;
    // PendingValue is the enumeration value (0 for cpPort and cpNone).
    std::string PendingText() const;
    int PendingValue() const { return FPendingValue; }

    // Selects the entry equal (ignoring case) to the text form of the port's current value and takes that
    // value as pending; returns its index. No match: returns -1 and the pending value stays as it was.
    int Show(const TCustomComPort& port);
    // Sets the pending value from a picked text (cpPort: the text itself; others: its value, with the
    // fallback for an unknown text). With AutoApply and a bound port the value is applied at once.
    void Pick(const std::string& text);
    // Applies the pending value through the port's setter (cpFlowControl: the summary setter). For cpPort an
    // empty pending name (nothing listed matched and nothing was picked) keeps the port's current name.
    void Apply(TCustomComPort& port) const;

    // Optional bound port: binding performs Show and returns its result (nullptr unbinds, returns -1).
    int SetComPort(TCustomComPort* port);
    TCustomComPort* ComPort() const { return FComPort; }
    bool AutoApply() const { return FAutoApply; }
    void SetAutoApply(bool value) { FAutoApply = value; }

private:
    TComProperty FProperty;
    std::vector<std::string> FEntries;
    std::string FPendingPort;
    int FPendingValue = 0;
    TCustomComPort* FComPort = nullptr;
    bool FAutoApply = false;
};

} // namespace serial
