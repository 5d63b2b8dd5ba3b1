#pragma once
// The backup before an upload: the device's EEPROM and FLASH parameters, read with the loaded set's map as
// Get from Device reads them, stored as an ordinary image below the backups folder (model/Backup.h), so that
// a restore is an Open of that image and an upload of it. Both front ends call BackupDevice before an upload
// that writes parameters, and upload only when it returns Saved (the window may ask the operator to upload
// without one).
//
// User files cannot be read back from the device: the backup holds none (its user file lines are empty), and
// its log line says so.

#include "model/Backup.h"
#include "protocol/Protocol.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace protocol {

struct TBackupRequest {
    std::string Root;                   // the backups folder: model::BackupRoot of the session
    std::string Unit;                   // a batch's unit, named in the file; empty: none
    int Keep = model::kKeepBackups;     // backups of this device kept (at least 1)
    std::function<std::time_t()> Clock; // the UTC time of the backup; empty: the system clock
    // The window's backup: a device of another model is not backed up and no failure is logged (WrongDevice
    // in the result), so that the upload's own check logs its refusal exactly as without a backup.
    bool LeaveWrongDevice = false;
    // Backups dated at or after it are of the run in progress (a batch) and stay; 0: none.
    std::time_t KeepSince = 0;
};

struct TBackupResult {
    bool Saved = false;       // the file is in place and the upload may go on
    std::string Path;         // the backup written
    std::string Failure;      // when not saved: the failure's message (empty when nothing was loaded)
    bool WrongDevice = false; // LeaveWrongDevice: the device is of another model; nothing was logged
};

// The backup request of an upload of `session`: its backups folder (model::BackupRoot), `unit`, and the count
// kept: `keep`, else the window's choice in serial.ini (session.SettingsFile), else model::kKeepBackups.
TBackupRequest UploadBackupRequest(const model::TSession& session, std::optional<int> keep,
                                   const std::string& unit = "");

// Does nothing (Saved false, no log line, no port access) when no parameter set is loaded. Otherwise:
// 1. logs "Backing up the device ..." and runs the compatibility check with the upload's prefix
//    ("Connexted device: "); with request.LeaveWrongDevice the device is identified first, and one of
//    another model ends the backup before that line, with nothing logged, the connected name stored and
//    WrongDevice set;
// 2. reads the set's map (Device.MapFile) afresh, as New reads it, so that the backup holds every entry of it
//    also when the loaded set lacks some (a read from the device that ended early), then each EEPROM
//    parameter of type "c", "b" or "i" and each FLASH parameter of type "s", in map order, with the read
//    sequences of Get from Device (one port open per parameter); other types keep an empty value, as Get
//    from Device gives them. A table parameter is shown by its label (LookupLabel); where its value table
//    cannot be read from the map, by the value read (the value is what an upload of the backup sends);
// 3. writes the values as an image of the set's map (the user file lines empty) into a new file below
//    request.Root (model::StoreBackup: never over an existing file) and logs
//    "Backup saved: " + path + " (EEPROM and FLASH; user files cannot be read back from the device)";
// 4. then removes the oldest backups beyond request.Keep (of request.Unit when given, else of the device),
//    never the file the loaded set was opened from (a backup being restored), those of the run in progress
//    (request.KeepSince), nor any file that is not one of this tool's backups (model::TRetention); a
//    removal that fails is logged ("Old backups not removed: " + reason) but does not fail the backup.
// The first failure of any step (a read that fails or goes silent, a wrong device, a value that an image
// cannot hold, a file that cannot be written, a cancel) ends the backup there: the port is closed, nothing
// is written, and "Backup failed: " + message (without a trailing ".") + "; nothing was uploaded." is logged
// and counted in x.FailuresLogged; a cancel also sets x.Cancelled. Raises nothing.
// With `read`, the set read for the backup is also given there (when Saved), for a compare that would
// otherwise read the device a second time (upload --changed --backup).
TBackupResult BackupDevice(TExchange& x, const TBackupRequest& request, model::TSession* read = nullptr);

// The session that BackupDevice stores: the set's map as New reads it, with every value and display text as
// read from the device and no user files. Raises the read's failure (the port closed); a map whose header is
// refused fails with "Bad header! (" + map path + ")".
model::TSession ReadBackupSet(TExchange& x);

} // namespace protocol
