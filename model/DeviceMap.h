#pragma once
// The device map file (*.map): identity, EEPROM, FLASH and user file sections, then the value tables.

#include "Log.h"
#include "Session.h"

#include <array>
#include <stdexcept>
#include <string>

namespace model {

// The header that line 1 of every map must be, exactly.
inline constexpr const char* kMapHeader = "TEQ DEVICE MAP FILE";

// A map that ends before one of its section end lines, or an image that names no valid map file.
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

// Reads the map at `path` into the session: New, or Get from Device with `hooks` given (Open reads its map
// through ReadImage; asking for Open here, or for Get from Device without hooks, throws
// std::invalid_argument).
//
// Logs "Creating new file...", "Reading map file: " + path (once the file is open), then per section the
// count, e.g. "3 EEPROM parameters created...", "2 FLASH parameters created...", "1 USER FILES parameters
// created..."; Get from Device logs no count for the user files. A wrong line 1 logs "Bad header!" and
// returns BadHeader with the session untouched. File errors throw EFileError; a map that ends before
// "</EEPROM>", "</FLASH>" or "</FILES>" throws EMapError("MAP file invalid: Missing </FLASH>!" and so on).
//
// New reads into a scratch session and takes it over only when the whole map has been read: after any failure
// the session is exactly as it was (the log keeps the lines written up to the failure).
//
// Get from Device fills the real session step by step, because what a failure leaves is part of its contract:
// ImageName becomes "new" and Device.Name is set before AfterDeviceName runs; Device.HW, SW, Description,
// MapFile and DefFile follow; each section is then cleared and rebuilt, one entry at a time: the entry
// is appended to its list, its Value taken from the hook, its display text formed (the Value, or LookupLabel
// with `path` as the map file for a table parameter) and only then its row appended. So an exception from a
// hook or from LookupLabel passes through unchanged and leaves the sections before complete, the current list
// ending with the failed entry (which has no row), and the later sections (the user files included) as they
// were. A map cut short during Get from Device leaves likewise what was read up to that point.
TReadResult ReadDeviceMap(TSession& session, const std::string& path, TMapMode mode, const TLogSink& log,
                          TMapHooks* hooks = nullptr);

} // namespace model
