#include "protocol/RunSettings.h"

#include "model/Messages.h"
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

std::string FailureText(const std::exception& failure) {
    const auto* port = dynamic_cast<const serial::EComPort*>(&failure);
    return model::FailureWithDetail(failure.what(), port ? port->Detail() : std::string());
}

} // namespace protocol
