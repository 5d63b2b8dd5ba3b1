#pragma once
// "Verify with Device": reads every EEPROM and FLASH parameter back from the device, with the read sequences
// of Get from Device, and compares each with what the uploads would send for it. The session is only read:
// nothing that comes from the device replaces a value or a display text (the connected device name is set
// by the compatibility check, as for every device command).

#include "model/Compare.h"
#include "protocol/Protocol.h"

#include <string>

namespace protocol {

// Which lists a verify reads back; the window always verifies both.
enum class TVerifyScope { All, Eeprom, Flash };

struct TVerifyResult {
    bool Completed = false; // every parameter in scope was read or tried, and the count line was logged
    int Matched = 0;        // parameters whose device value equals the set value
    int Differ = 0;         // parameters read whose device value is not the set value
    int Unread = 0;         // parameters whose read failed: neither a match nor a difference
};

// Does nothing (and returns Completed false) when no parameter set is loaded. Otherwise logs
// "Verifying ...", runs the compatibility check with the prefix "Connected device: ", then for each EEPROM
// parameter of type "c", "b" or "i" and each FLASH parameter of type "s", in map order (other types are
// skipped and not counted):
// - reads it with ReadEEPParam / ReadFLSParam (one port open per parameter, closed after each);
// - a failed read logs what Get from Device logs for it ("Error" for EEPROM, the failure's message for
//   FLASH) and is counted apart, as a parameter that could not be read; the verify goes on with the next;
// - otherwise compares the bytes with the set value and logs, for a difference,
//   "Verify: " + Name + ": device " + device value + ", set " + set value (see VerifyShownValue).
// Ends with "Verify: " + n + " parameters match, " + m + " differ.", or, when k > 0 reads failed,
// "Verify: " + n + " parameters match, " + m + " differ, " + k + " could not be read.". Every difference
// line and failure is counted in x.FailuresLogged. A wrong device, or a value table that cannot be read for a
// difference line, logs its message, closes the port and ends the verify without the count line.
// With `pick`, only the picked parameters are read back and counted (the verify after an upload of some).
TVerifyResult VerifyWithDevice(TExchange& x, TVerifyScope scope = TVerifyScope::All,
                               const TUploadPick* pick = nullptr);

// The value the upload puts into the device, in the form a read-back returns it (model/SentValue.h).
using model::UploadedValue;

// A value as a difference line shows it, one line of printable UTF-8 text (model::ShownValue): for "c" the
// trailing zero bytes (the padding) are left out unless `keepPadding`; the characters are decoded with
// `codec`, a control character and bytes that are no character of the encoding written in "\xNN". The name
// in the line is decoded with `codec` too.
inline std::string VerifyShownValue(const model::TParam& param, const std::string& value,
                                    bool keepPadding = false,
                                    const model::TTextCodec& codec = model::TTextCodec()) {
    return model::ShownValue(param, value, keepPadding, codec);
}

// What an upload command sends: Upload EEPROM, Upload FLASH, Upload FILES or Upload ALL.
enum class TUploadWhat { Eeprom, Flash, Files, All };

struct TUploadVerified {
    bool RanToEnd = false; // the upload ran, and the verify (when asked for) completed
    bool Verified = false; // a verify ran
    TVerifyResult Verify;
};

// "Upload this set and verify it", for every front end: the upload of `what`, then, with `verify` and when
// the upload logged no failure (a failed upload has said what went wrong; reading back would only repeat
// it), the verify of the lists it sent: EEPROM, FLASH, or both for all (user files cannot be read back, so
// files alone verifies nothing). Failures are logged and counted in x.FailuresLogged as by the commands.
// With `pick`, only the picked entries are sent (a list with none picked is not uploaded at all) and only
// they are verified.
TUploadVerified UploadAndVerify(TExchange& x, TUploadWhat what, bool verify,
                                const TUploadPick* pick = nullptr);

} // namespace protocol
