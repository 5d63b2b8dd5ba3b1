#pragma once
// What every front end that runs device commands from options does the same way: the port's settings for the
// run, the device text encoding of the run, and the texts of a failure. One owner, so that a plain command
// and a production batch follow one rule.

#include "model/Log.h"
#include "model/TextCodec.h"
#include "serial/CPort.h"

#include <exception>
#include <optional>
#include <string>

namespace protocol {

// The port as the window has it after start-up: ComPort1's settings, then `settingsFile` (serial.ini: read,
// never written), then `portName` for this run. With a port name given, a serial.ini that cannot be loaded
// does not stop the run: `advise` gets the failure (FailureText: "Failed to load settings." and the file's
// path and reason) and a line saying that the run goes on with the default settings. Without one, the
// EComPort is thrown.
void OpenRunSettings(serial::TCustomComPort& port, const std::string& settingsFile,
                     const std::optional<std::string>& portName, const model::TLogSink& advise);

// The device text encoding of a run: `given` (--encoding), else the window's choice stored in `settingsFile`
// (serial.ini), else the default. An unreadable file or an unknown stored name means the default.
model::TTextCodec RunTextCodec(const std::optional<model::TTextEncoding>& given,
                               const std::string& settingsFile);

// The box text of a failure (model::FailureWithDetail), and for a port error with a detail (the file error
// behind "Failed to load settings") the detail's box text in a line of its own.
std::string FailureText(const std::exception& failure);

} // namespace protocol
