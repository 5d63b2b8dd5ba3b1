#pragma once
// The device map file (*.map): identity, EEPROM, FLASH and user file sections, then the value tables.

#include <array>
#include <stdexcept>
#include <string>

#include "Log.h"
#include "Session.h"

namespace model {

// The header that line 1 of every map must be, exactly.
inline constexpr const char* kMapHeader = "TEQ DEVICE MAP FILE";

// A map that ends before one of its section end lines.
class EMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts an entry line into its six fields: five cuts at the first "|", the rest is field 6.
std::array<std::string, 6> CutEntry(const std::string& line);
TParam ParamFromEntry(const std::string& line);
TUFile FileFromEntry(const std::string& line);

enum class TMapMode { New, Open, GetFromDevice };

// What "Get from Device" adds to the map reader; implemented by the protocol layer.
class TMapHooks {
public:
    virtual ~TMapHooks() = default;
    // Runs right after line 2 (the device name) has been read into the session; may throw to stop the read.
    virtual void AfterDeviceName(TSession& session) = 0;
    // The value of a freshly cut EEPROM or FLASH entry, read from the device; may throw to stop the read.
    virtual std::string EepromValue(const TParam& param) = 0;
    virtual std::string FlashValue(const TParam& param) = 0;
};

enum class TReadResult {
    Loaded,    // all three sections read; the caller shows the identity and enables Save / Save As
    BadHeader, // "Bad header!" was logged; the session is as it was
};

// Reads the map at `path` into the session (New and Get from Device; Open goes through ReadImage).
// Logs "Creating new file...", "Reading map file: " + path, the count lines. For GetFromDevice `hooks` must be
// given: the display text of a table parameter is its LookupLabel, the count line of the user files is not
// logged. File errors throw EFileError, a map that ends inside a section throws EMapError; hooks' failures pass
// through unchanged. Whatever was replaced before a failure stays replaced, except as documented in the .cpp.
TReadResult ReadDeviceMap(TSession& session, const std::string& path, TMapMode mode, const TLogSink& log,
                          TMapHooks* hooks = nullptr);

} // namespace model
