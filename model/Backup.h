#pragma once
// Backups: what a device held before an upload overwrote it, kept as ordinary images of the set's map, so
// that a restore is an Open (or `vantrel-cli upload all BACKUP`). protocol/Backup.h reads the device; this
// names, stores, lists and prunes the files.
//
// Layout: BackupRoot(session) is AppDir + "Backups/": beside Binimg/ in the portable layout,
// $XDG_DATA_HOME/vantrel/Backups/ when installed. Below it one folder per device name (BackupFolderName), and
// in it one file per backup, named by the UTC time it was stored:
//   2026-12-26T10-41-07Z.bin          a backup
//   2026-12-26T10-41-07Z-U17.bin      a backup of the unit "U17" of a batch
//   2026-12-26T10-41-07Z+2.bin        the second backup stored in that second (then +3, +4, ...)
//   2026-12-26T10-41-07Z-U17+2.bin
// A unit name is made safe as a folder name is (so it never holds "+"). Files of any other name in these
// folders, and folders whose names no device name gives, are the operator's: never listed, never removed.
// The folders are made private to the user (mode 0700); a backup file is read-only, so that Save after
// opening one cannot replace it (Save As can write the set elsewhere).

#include "Session.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace model {

// How many backups of one device are kept: the newest, whatever their unit.
inline constexpr int kKeepBackups = 100;
// The range a keep setting may take.
inline constexpr int kMinKeepBackups = 1;
inline constexpr int kMaxKeepBackups = 100000;

inline constexpr const char* kBackupFolder = "Backups/";

// AppDir + "Backups/", ending in '/'.
std::string BackupRoot(const TSession& session);

// A device (or unit) name as a file name: ASCII letters, digits, "-", "_" and "." (but a leading ".") stand
// as they are, every other byte is written "%XX" (upper-case hex); the empty name is "(none)". A result over
// 160 bytes is cut there (never inside a "%XX") and ends in "~" + 8 hex digits of the whole name, so that
// long names stay apart.
std::string BackupFolderName(const std::string& name);
// The name a folder name stands for: the inverse of BackupFolderName, the cut of a long name shown as the
// kept part + "~". nullopt for a folder name BackupFolderName cannot give.
std::optional<std::string> NameOfBackupFolder(const std::string& folder);

// "2026-12-26T10:41:07Z": a backup's time as the listing shows it.
std::string BackupTimeText(std::time_t utc);
// The file name of a backup stored at `utc` for `unit` (empty: none); `copy` 1 is the first of that second,
// 2 and up the suffix "+2", ... .
std::string BackupFileName(std::time_t utc, const std::string& unit, int copy = 1);

struct TBackupFile {
    std::string Path;   // the file
    std::string Device; // the device name, from its folder
    std::string Unit;   // the unit; empty when none
    std::time_t Time = 0;
    int Copy = 1;
};
// Time, unit and copy of a backup's file name (Path and Device stay empty); nullopt for any other name.
std::optional<TBackupFile> ParseBackupFileName(const std::string& fileName);

// The backups below `root`, newest first (time, then copy; then device and unit): of every device, or of the
// one named `device` (bytes, as in its map). A missing root or folder gives none; an unreadable root throws
// EFileError, and so does the one device's folder; of every device's, an unreadable folder is passed over
// and its error ("Cannot open \"<folder>\": <reason>") added to `*unreadable` when given, so that the others
// are still listed.
std::vector<TBackupFile> ListBackups(const std::string& root, std::vector<std::string>* unreadable = nullptr);
std::vector<TBackupFile> ListBackups(const std::string& root, const std::string& device);

// What retention may remove, and how it counts. A file goes only when it is, at the time of the removal, all
// of: a backup's name (ParseBackupFileName) in the device folder, a regular file (not a link) owned by this
// user, an image of the backed-up set's map (its first line the image header, its second `MapName`), dated
// no later than `Now`, and not one of `Spare` nor of the run in progress (`KeepSince`). A file that fails
// any of these is the operator's (or a stranger's): never removed, and not counted among the kept either.
struct TRetention {
    int Keep = kKeepBackups; // the newest kept of what is counted (at least kMinKeepBackups)
    // Set: only the backups of this unit are counted and removed (the newest Keep of it); empty: every
    // backup of the device, whatever its unit.
    std::string Unit;
    std::string MapName;            // the file name of the map the backups are images of
    std::time_t Now = 0;            // a backup dated later (a wrong clock, a planted name) is left alone
    std::time_t KeepSince = 0;      // backups dated at or after it (the run in progress) stay; 0: none
    std::vector<std::string> Spare; // never removed: the backup just stored, the file being uploaded
};

struct TStoredBackup {
    std::string Path;                 // the new backup
    std::vector<std::string> Removed; // older backups removed to keep `keep`
    std::string PruneError;           // a removal that failed (the first), else empty
};
// Writes `image` (a session holding the device's values) as a new backup of image.Device.Name for `unit` at
// `utc` through fileio's no-replace write (never over an existing file: a name already taken gets the next
// copy suffix), then, only after the file is in place, removes the oldest backups beyond `keep` as
// PruneBackups does: of `unit` when one is given, else of the device (the new one always stays).
// `retention`'s Keep, Unit, MapName and Now are taken from the other arguments; its Spare and KeepSince
// stand. A device folder that is a symbolic link is refused ("Cannot use the backup folder ...") before
// anything is written, so that neither backups nor removals land where the link points. Throws EFileError
// when the folder or the file cannot be made; nothing is removed then.
TStoredBackup StoreBackup(const TSession& image, const std::string& root, const std::string& unit,
                          std::time_t utc, int keep, TRetention retention = {});

// Removes the oldest backups in the device folder `folder` beyond the newest `retention.Keep` of those it
// counts (TRetention). A folder that is a symbolic link is left alone. Returns the files removed; a removal
// that fails is skipped and named in `*error`.
std::vector<std::string> PruneBackups(const std::string& folder, const TRetention& retention,
                                      std::string* error = nullptr);

} // namespace model
