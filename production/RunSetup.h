#pragma once
// A production run as its front ends describe it: TRunSetup, filled by the command line's parser
// (`vantrel-cli batch`, cli/BatchArgs.h) and by the station's setup dialog (ui/StationSetup.h), and the
// problems its check finds (TRunProblem, production/BatchRun.h). A problem says what is wrong in the run's
// own terms; each front end says it in its own words (an option of the command line, a field of the dialog).
// Plain C++.

#include "model/SetEdits.h"
#include "model/TextCodec.h"
#include "protocol/UploadWords.h"

#include <optional>
#include <string>
#include <vector>

namespace production {

// What each unit gets: Upload ALL (EEPROM, FLASH, user files), or the EEPROM or FLASH parameters alone; in
// the order of the run's uploads in the table of upload words (protocol::kRunUploads).
enum class TUploadPart { All, Eeprom, Flash };

// The upload of the part, and the part an upload word names (nullopt for a word that is no run's upload).
protocol::TUploadWhat UploadWhatOf(TUploadPart part);
std::optional<TUploadPart> FindUploadPart(const std::string& word);
// The upload part's word as the command line has it: "all", "eeprom", "flash".
const char* UploadPartText(TUploadPart part);

// The whole description of a run. Texts are as the operator typed them (paths in the file system's bytes,
// names in UTF-8). A new option of the run is a field here, its rule in the check (RunSetupProblems or
// CheckRun) and its widget or option in each front end.
struct TRunSetup {
    std::string Image;             // the image every unit gets (its map is found as Open finds it)
    std::string Plan;              // a plan (CSV); empty: Count units, or the scanned names
    std::optional<long> Count;     // without a plan: this many units, named 1 to Count
    std::vector<std::string> Jigs; // port names, one jig each, in order; empty: the Port of serial.ini
    TUploadPart Upload = TUploadPart::All;
    bool Verify = false;
    bool Backup = false;            // read each unit's set from the device into an image before it is written
    std::optional<int> KeepBackups; // backups kept per unit; nullopt: serial.ini's, else the default
    int Retries = 0;
    bool Redo = false;          // program again units the report has as ok with other values, go on with
                                // another image or map than the report's records name (else refused)
    bool Changed = false;       // send only what differs from the device
    bool OverwriteKept = false; // write the values the map's notes keep, too
    bool NextWait = true;       // wait for each unit to come and go; false: at once
    std::string Report;         // a file or a database's URI; empty: the plan's name with .report.jsonl
    std::string Lot;            // with a database: the lot; empty: LotOf's default
    std::string Operator;       // who runs the line, for the records
    std::string Station;        // the station's name, for the records; empty: the host name
    std::string OnUnit;         // a command run after each unit's record is stored (UnitHook.h); empty: none
    bool AskUnit = false;       // each unit is named by a scanner
    std::string UnitParam;      // with AskUnit: the parameter that gets the scanned name; empty: none
    // Every unit's edits before its plan cells, in order; a text ending in digits and "+" counts per unit.
    std::vector<model::TSetEdit> Edits;
    // The device text encoding of the edits' texts and the plan's cells; nullopt: the window's stored
    // choice, else the default.
    std::optional<model::TTextEncoding> Encoding;
};

// What a check found wrong with a run, in the run's terms. Subject names what the problem is about (a jig,
// a name, a file as given), Detail says the rest; either may be empty. A front end words each kind itself.
enum class TRunProblemKind {
    // The description alone, before anything is read (RunSetupProblems), in this order:
    UnitParamWithoutScanner, // Subject: the parameter's name
    PlanAndCount,            // both a plan and a count
    NoUnits,                 // neither a plan, nor a count, nor a scanner
    CountZero,               // a count of no unit
    NoImage,
    LotWithoutDatabase,       // Subject: the lot
    KeepBackupsWithoutBackup, // Subject: the number
    NoReport,                 // no plan to name the report after, and no report
    JigTwice,                 // one port name given twice; Subject: the name
    // Found when the run's files and jigs are looked at (CheckRun), each stopping the check:
    Image,          // the image cannot be used; each line of its log a problem, Subject: the image as given
    ImageUnread,    // the image could not be read at all; Detail: why
    PlanRow,        // Detail: one problem of the plan, with its place
    FilesNotSent,   // the plan assigns user files that the upload part does not send; Subject: its word
    NameControl,    // Subject "operator" or "station", Detail: the name
    HookProgram,    // the command after each unit cannot be run; Detail: why
    UnitParamNone,  // Subject: the parameter; Detail: no parameter of the image's map has this name
    UnitParamGiven, // Subject: the parameter; Detail: the plan or an edit gives it a value already
    SameDevice,     // two jigs open one device; Subject: the first, Other: the second, Detail: the device
    Settings,       // serial.ini and the port cannot be used; Detail: the failure's text
    Report,         // the report cannot be used; Detail: why
    RecordsRefused, // the records refuse this run; Detail: why
    MapUnread,      // the image's map cannot be read for its digest; Detail: why
    FileChanged,    // Detail: the image or map is not the one the report's latest records name
    LotSetup,       // Subject: the records' name; Detail: what differs from the lot's start
    OkBefore,       // Subject: the unit; Detail: reported ok with other values
    Failure,        // Detail: what went wrong unexpectedly (a fault of the tool or the system, not the setup)
};

struct TRunProblem {
    TRunProblemKind Kind;
    std::string Subject;
    std::string Detail;
    std::string Other; // a second subject (SameDevice)
    bool operator==(const TRunProblem&) const = default;
};

// The rules of the description itself, in the order above; nothing is read. Empty when it can be checked
// further.
std::vector<TRunProblem> RunSetupProblems(const TRunSetup& setup);

} // namespace production
