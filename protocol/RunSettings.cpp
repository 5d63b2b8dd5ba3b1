#include "protocol/RunSettings.h"

#include "serial/Preferences.h"

namespace protocol {

void OpenRunSettings(serial::TCustomComPort& port, const std::string& settingsFile,
                     const std::optional<std::string>& portName, const model::TLogSink& advise) {
    serial::InitComPort1(port);
    try {
        port.LoadPortSettings(settingsFile);
    } catch (const serial::EComPort& e) {
        if (!portName)
            throw;
        if (advise) {
            advise(FailureText(e));
            advise("Going on with the port given by --port and the default settings for the rest.");
        }
        serial::InitComPort1(port);
    }
    if (portName)
        port.SetPort(*portName);
}

model::TTextCodec RunTextCodec(const std::optional<model::TTextEncoding>& given,
                               const std::string& settingsFile) {
    if (given)
        return model::TTextCodec(*given);
    return model::TTextCodec(model::FindTextEncoding(serial::LoadDeviceTextEncoding(settingsFile))
                                 .value_or(model::TTextEncoding::Utf8OrLatin1));
}

std::string BoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string FailureText(const std::exception& failure) {
    std::string text = BoxText(failure.what());
    if (const auto* port = dynamic_cast<const serial::EComPort*>(&failure); port && !port->Detail().empty())
        text += "\n" + BoxText(port->Detail());
    return text;
}

} // namespace protocol
