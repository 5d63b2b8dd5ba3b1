#pragma once
// "Compare with Device": the device's values of the parameters of a map, read with the read sequences of Get
// from Device into a set of their own. Nothing is written to the device, and the session of the exchange is
// only given the connected device name (by the compatibility check, as for every device command).

#include "model/Compare.h"
#include "model/Session.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"

#include <optional>
#include <string>
#include <vector>

namespace protocol {

inline constexpr const char* kLogComparing = "Comparing with device ...";

// What the device holds: the map's description with each value as read, and which reads failed.
struct TDeviceSet {
    model::TSession Set;
    std::vector<bool> EepromUnread, FlashUnread;
    // The set as one side of a compare.
    model::TCompareSide Side() const;
};

// Logs "Comparing with device ...", reads the map at `mapPath` as New reads it (its lines are not logged; a
// wrong header logs "Bad header!"), runs the compatibility check with the prefix "Connected device: ", then
// reads each EEPROM parameter of type "c", "b" or "i" and each FLASH parameter of type "s" in map order, in
// `scope` and, with `pick`, only the picked ones, each as Get from Device reads it (one port open per
// parameter, progress reported per parameter). The set gets ImageName "new", each value read in Value and its
// display text as Get from Device forms it (a table parameter's label read once per table).
//
// A parameter whose read fails logs what Get from Device logs for it ("Error" for EEPROM, the failure's
// message for FLASH), is marked unread, and the read goes on with the next. Returns false when the read
// stopped before its end (a map that cannot be read, a wrong device, a value table that cannot be read, a
// cancel): its failure is logged and the port closed. Failure lines are counted in x.FailuresLogged, and a
// cancel sets x.Cancelled.
bool ReadDeviceSet(TExchange& x, const std::string& mapPath, TDeviceSet& out,
                   TVerifyScope scope = TVerifyScope::All, const TUploadPick* pick = nullptr);

// An upload of only what changed (upload --changed, batch --changed): reads the device as ReadDeviceSet does
// (with the map of x.Session, only the lists `what` uploads, and with `onlyGiven` only the entries `pick`
// names), then leaves in `pick` the parameters of x.Session whose device value differs or could not be read,
// and logs "Skipped N unchanged parameters." ("parameter" for one). User files cannot be read back: every
// one stays (with `onlyGiven` those `pick` named, else all). A read that failed makes its parameter one to
// send: its line stays in the log but is not counted in x.FailuresLogged. Returns the number skipped, or
// nullopt when the read stopped (its failure logged and counted).
std::optional<int> KeepChanged(TExchange& x, TUploadWhat what, TUploadPick& pick, bool onlyGiven);
// KeepChanged's choice from a set already read (the read of a backup made just before: one read of the
// device serves both), with no read of its own. Returns the number skipped.
int KeepChangedFrom(TExchange& x, const TDeviceSet& device, TUploadWhat what, TUploadPick& pick,
                    bool onlyGiven);

} // namespace protocol
