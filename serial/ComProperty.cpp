#include "serial/ComProperty.h"

#include "serial/PortList.h"

#include <cctype>

namespace serial {

namespace {

template <class TEnum>
std::string ValueToText(const std::vector<std::string>& texts, TEnum value) {
    const auto index = static_cast<std::size_t>(value);
    return index < texts.size() ? texts[index] : std::string();
}

int TextToIndex(const std::vector<std::string>& texts, const std::string& text, int fallback) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (SameText(texts[i], text)) {
            return static_cast<int>(i);
        }
    }
    return fallback;
}

} // namespace

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters fold: bytes above 127 belong to the code page and compare as they are.
        const auto fx = x < 128 ? std::tolower(x) : x;
        const auto fy = y < 128 ? std::tolower(y) : y;
        if (fx != fy) {
            return false;
        }
    }
    return true;
}

const std::vector<std::string>& BaudRateTexts() {
    static const std::vector<std::string> texts{"Custom", "110",    "300",    "600",   "1200",  "2400",
                                                "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                                "57600",  "115200", "128000", "256000"};
    return texts;
}

const std::vector<std::string>& DataBitsTexts() {
    static const std::vector<std::string> texts{"5", "6", "7", "8"};
    return texts;
}

const std::vector<std::string>& StopBitsTexts() {
    static const std::vector<std::string> texts{"1", "1.5", "2"};
    return texts;
}

const std::vector<std::string>& ParityTexts() {
    static const std::vector<std::string> texts{"None", "Odd", "Even", "Mark", "Space"};
    return texts;
}

const std::vector<std::string>& FlowControlTexts() {
    static const std::vector<std::string> texts{"Hardware", "Software", "None", "Custom"};
    return texts;
}

std::string BaudRateToStr(TBaudRate value) {
    return ValueToText(BaudRateTexts(), value);
}
std::string DataBitsToStr(TDataBits value) {
    return ValueToText(DataBitsTexts(), value);
}
std::string StopBitsToStr(TStopBits value) {
    return ValueToText(StopBitsTexts(), value);
}
std::string ParityToStr(TParityBits value) {
    return ValueToText(ParityTexts(), value);
}
std::string FlowControlToStr(TFlowControl value) {
    return ValueToText(FlowControlTexts(), value);
}

TBaudRate StrToBaudRate(const std::string& text) {
    return static_cast<TBaudRate>(TextToIndex(BaudRateTexts(), text, br9600));
}
TDataBits StrToDataBits(const std::string& text) {
    return static_cast<TDataBits>(TextToIndex(DataBitsTexts(), text, dbEight));
}
TStopBits StrToStopBits(const std::string& text) {
    return static_cast<TStopBits>(TextToIndex(StopBitsTexts(), text, sbOneStopBit));
}
TParityBits StrToParity(const std::string& text) {
    return static_cast<TParityBits>(TextToIndex(ParityTexts(), text, prNone));
}
TFlowControl StrToFlowControl(const std::string& text) {
    return static_cast<TFlowControl>(TextToIndex(FlowControlTexts(), text, fcCustom));
}

// ---- Bound list ----

namespace {

const std::vector<std::string>& TableOf(TComProperty property) {
    static const std::vector<std::string> none;
    switch (property) {
    case TComProperty::cpBaudRate:
        return BaudRateTexts();
    case TComProperty::cpDataBits:
        return DataBitsTexts();
    case TComProperty::cpStopBits:
        return StopBitsTexts();
    case TComProperty::cpParity:
        return ParityTexts();
    case TComProperty::cpFlowControl:
        return FlowControlTexts();
    case TComProperty::cpNone:
    case TComProperty::cpPort:
        break;
    }
    return none;
}

// The port's current value as an enumeration value (0 for cpNone and cpPort).
int CurrentValue(const TCustomComPort& port, TComProperty property) {
    switch (property) {
    case TComProperty::cpBaudRate:
        return port.BaudRate();
    case TComProperty::cpDataBits:
        return port.DataBits();
    case TComProperty::cpStopBits:
        return port.StopBits();
    case TComProperty::cpParity:
        return port.Parity().Bits();
    case TComProperty::cpFlowControl:
        return port.GetFlowControl();
    case TComProperty::cpNone:
    case TComProperty::cpPort:
        break;
    }
    return 0;
}

} // namespace

TComPropertyBinding::TComPropertyBinding(TComProperty property) : FProperty(TComProperty::cpNone) {
    SetComProperty(property);
}

void TComPropertyBinding::SetComProperty(TComProperty property) {
    SetComProperty(property,
                   property == TComProperty::cpPort ? ListSerialPorts() : std::vector<std::string>());
}

void TComPropertyBinding::SetComProperty(TComProperty property, std::vector<std::string> ports) {
    FProperty = property;
    FEntries = property == TComProperty::cpPort ? std::move(ports) : TableOf(property);
    FPendingPort.clear();
    FPendingValue = 0;
}

void TComPropertyBinding::SetEntries(std::vector<std::string> entries) {
    FEntries = std::move(entries);
}

std::string TComPropertyBinding::PendingText() const {
    if (FProperty == TComProperty::cpPort) {
        return FPendingPort;
    }
    const auto& table = TableOf(FProperty);
    return FPendingValue >= 0 && static_cast<std::size_t>(FPendingValue) < table.size() ? table[FPendingValue]
                                                                                        : std::string();
}

int TComPropertyBinding::Show(const TCustomComPort& port) {
    if (FProperty == TComProperty::cpNone) {
        return -1;
    }
    if (FProperty == TComProperty::cpPort) {
        const std::string& name = port.Port();
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            if (SameText(FEntries[i], name)) {
                FPendingPort = name;
                return static_cast<int>(i);
            }
        }
        // The list holds device paths; a short name ("COM1", "ttyUSB0") shows the entry of its path.
        const std::string path = port.DevicePath();
        for (std::size_t i = 0; i < FEntries.size(); ++i) {
            if (FEntries[i] == path) {
                FPendingPort = name;
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    const int value = CurrentValue(port, FProperty);
    const std::string text = ValueToText(TableOf(FProperty), value);
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (SameText(FEntries[i], text)) {
            FPendingValue = value;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TComPropertyBinding::Pick(const std::string& text) {
    switch (FProperty) {
    case TComProperty::cpNone:
        return;
    case TComProperty::cpPort:
        FPendingPort = text;
        break;
    case TComProperty::cpBaudRate:
        FPendingValue = StrToBaudRate(text);
        break;
    case TComProperty::cpDataBits:
        FPendingValue = StrToDataBits(text);
        break;
    case TComProperty::cpStopBits:
        FPendingValue = StrToStopBits(text);
        break;
    case TComProperty::cpParity:
        FPendingValue = StrToParity(text);
        break;
    case TComProperty::cpFlowControl:
        FPendingValue = StrToFlowControl(text);
        break;
    }
    if (FAutoApply && FComPort != nullptr) {
        Apply(*FComPort);
    }
}

void TComPropertyBinding::Apply(TCustomComPort& port) const {
    switch (FProperty) {
    case TComProperty::cpNone:
        break;
    case TComProperty::cpPort:
        if (!FPendingPort.empty()) {
            port.SetPort(FPendingPort);
        }
        break;
    case TComProperty::cpBaudRate:
        port.SetBaudRate(static_cast<TBaudRate>(FPendingValue));
        break;
    case TComProperty::cpDataBits:
        port.SetDataBits(static_cast<TDataBits>(FPendingValue));
        break;
    case TComProperty::cpStopBits:
        port.SetStopBits(static_cast<TStopBits>(FPendingValue));
        break;
    case TComProperty::cpParity:
        port.Parity().SetBits(static_cast<TParityBits>(FPendingValue));
        break;
    case TComProperty::cpFlowControl:
        port.SetFlowControl(static_cast<TFlowControl>(FPendingValue));
        break;
    }
}

int TComPropertyBinding::SetComPort(TCustomComPort* port) {
    FComPort = port;
    return port != nullptr ? Show(*port) : -1;
}

} // namespace serial
