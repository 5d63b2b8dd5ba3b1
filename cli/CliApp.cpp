#include "CliApp.h"

#include "Batch.h"
#include "CliArgs.h"
#include "CliJson.h"
#include "FdOutput.h"
#include "JsonWriter.h"
#include "Records.h"
#include "VantrelVersion.h"
#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"
#include "model/AppFolders.h"
#include "model/Backup.h"
#include "model/Compare.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"
#include "model/MapLookup.h"
#include "model/MapNotes.h"
#include "model/Messages.h"
#include "model/NamedValues.h"
#include "model/Output.h"
#include "model/Session.h"
#include "model/SetEdits.h"
#include "model/TerminalText.h"
#include "model/TraceTarget.h"
#include "production/SupportBundle.h"
#include "production/SystemInfo.h"
#include "protocol/Backup.h"
#include "protocol/DeviceSet.h"
#include "protocol/LineStack.h"
#include "protocol/Protocol.h"
#include "protocol/RunSettings.h"
#include "protocol/StopSignals.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/PortHints.h"
#include "serial/PortList.h"
#include "serial/Preferences.h"
#include "serial/TraceLine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

namespace fs = std::filesystem;

// "get auto MAP": the map is found for the device that answers.
constexpr const char* kAutoMap = "auto";

// The window works with the full paths its choosers return; a path typed on the command line is made absolute
// against the working folder so that the log lines and the image name read the same.
using fileio::FullPath;
using model::TextToUtf8;

std::string AppDirOf(const TCliOptions& options, const std::string& exeDir) {
    std::string dir = options.AppDir.empty() ? exeDir : FullPath(options.AppDir);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// export, import and migrate: trouble with a file is exit status 2, as a usage error is.
bool ByNameCommand(TCommand command) {
    return command == TCommand::Export || command == TCommand::Import || command == TCommand::Migrate;
}

class TCliRun : public model::TOutput {
public:
    TCliRun(const TCliOptions& options, const std::string& exeDir, std::ostream& out, std::ostream& err,
            const serial::TSystemRoots& roots)
        : Options_(options), Out_(out), Err_(err), Roots_(roots) {
        // --app-dir names a portable folder; without it, the folder rule of the window.
        Folders_ = options.AppDir.empty() ? model::AppFoldersFor(exeDir)
                                          : model::PortableFolders(AppDirOf(options, exeDir));
        model::ApplyAppFolders(Session_, Folders_);
        // --encoding for this run, else the window's choice in serial.ini, else the default.
        Codec_ = protocol::RunTextCodec(options.Encoding, Session_.SettingsFile);
    }

    int Run() { return WithTrace(RunCommand()); }

    // errno of the first failed write to stdout (EIO when the stream gave none); 0 while every write went
    // out. A command goes on after a failed write (an upload half done would help nobody); the run then
    // fails.
    int OutputError() const { return OutputError_; }

private:
    int RunCommand() {
        // Installed, the commands that write an image make the operator's folders on first use; the ones that
        // only read (show, upload, verify) work without them, from the shipped samples too.
        if (Options_.Command == TCommand::Save || Options_.Command == TCommand::Get ||
            Options_.Command == TCommand::Batch)
            model::CreateUserFolders(Folders_);
        // A device command: Ctrl+C, SIGTERM and SIGHUP end the exchange as the window's Cancel does, at its
        // next wait ("Cancelled by operator.", the port closed, exit 130). The batch has its own.
        std::optional<protocol::TStopSignals> signals;
        if (Options_.Command != TCommand::Show && Options_.Command != TCommand::Save &&
            Options_.Command != TCommand::Ports && Options_.Command != TCommand::Batch &&
            Options_.Command != TCommand::Backups && Options_.Command != TCommand::Records &&
            Options_.Command != TCommand::Bundle && !ByNameCommand(Options_.Command))
            signals.emplace();
        switch (Options_.Command) {
        case TCommand::Show:
            return Show();
        case TCommand::Save:
            return Save();
        case TCommand::Detect:
            return Detect();
        case TCommand::Get:
            return Get();
        case TCommand::Upload:
            return Upload();
        case TCommand::Verify:
            return Verify();
        case TCommand::Time:
            return Time();
        case TCommand::Ports:
            return Ports();
        case TCommand::Backups:
            return Backups();
        case TCommand::Batch:
            return RunBatch(Options_, Options_.BatchArgs, Folders_, Out_, Err_, Roots_);
        case TCommand::Diff:
            return Diff();
        case TCommand::Bundle:
            return Bundle();
        case TCommand::Export:
            return Export();
        case TCommand::Import:
            return Import();
        case TCommand::Migrate:
            return Migrate();
        case TCommand::Records:
            return RunRecords(Options_, Out_, Err_);
        }
        return kExitFailed;
    }

    // A command whose stdout is a JSON document (show) logs to stderr, so that stdout holds that one document
    // and nothing else; the other commands' stdout is their log.
    bool JsonOnStdout() const {
        return Options_.Command == TCommand::Show ||
               (Options_.Json &&
                (Options_.Command == TCommand::Detect || Options_.Command == TCommand::Verify ||
                 Options_.Command == TCommand::Time || Options_.Command == TCommand::Ports));
    }

    // ---- values by name: export, import, migrate. Their stdout holds what they report (export: its log);
    // the lines the reads log go to stderr. A file that cannot be read is trouble (exit 2), as a bad row is.

    // An output the command writes must be none of the files it reads; an image OUT is refused over a map by
    // WriteImage, a CSV OUT also over an image.
    static void CheckOutput(const std::string& noun, const std::string& path,
                            const std::vector<std::string>& inUse, bool csv) {
        const std::string problem =
            fileio::WriteTargetProblem(noun, path, inUse,
                                       csv ? std::vector<std::string>{model::kMapHeader, model::kImageHeader}
                                           : std::vector<std::string>{});
        if (!problem.empty())
            throw std::runtime_error(problem);
    }

    // The files a set was read from: its map and its image.
    static std::vector<std::string> FilesOf(const model::TSession& set) {
        std::vector<std::string> files{set.Device.MapFile};
        if (model::HasImageFile(set))
            files.push_back(set.ImageName);
        return files;
    }

    int Export() {
        if (!ReadInput(Options_.Files[0]))
            return kExitTrouble;
        const std::string out = FullPath(Options_.Files[1]);
        CheckOutput("CSV file", out, FilesOf(Session_), true);
        fileio::ReplaceFileWith(out, model::NamedValuesCsv(Session_, Codec_));
        return kExitOk;
    }

    // A list refused as a whole: each problem on a line of its own, after the file it is in.
    void RefuseList(const std::string& path, const model::ENamedValues& refused) {
        Box("Cannot import \"" + TextToUtf8(path) + "\": nothing was written");
        for (const model::TNamedProblem& problem : refused.Problems)
            Box(problem.Message());
    }

    int Import() {
        const model::TLogSink log = AdviseSink();
        const std::string csv = FullPath(Options_.Files[0]);
        const std::string out = FullPath(Options_.Files[2]);
        if (!ReadInto(Session_, Options_.Files[1], log))
            return kExitTrouble;
        std::vector<std::string> inUse = FilesOf(Session_);
        inUse.push_back(csv);
        CheckOutput("image", out, inUse, false);
        model::TSession target;
        try {
            const model::TNamedValues values = model::ReadNamedValues(fileio::ReadInputFile(csv));
            target = model::SetByName(Session_, values, Codec_);
        } catch (const model::ENamedValues& refused) {
            RefuseList(csv, refused);
            return kExitTrouble;
        }
        // What the compare shows is what is taken.
        const model::TCompareSide a = model::SetSide(Session_), b = model::SetSide(target);
        const std::vector<model::TCompareRow> rows = model::ChangedRows(model::CompareSets(a, b));
        model::TCompareShow show(Codec_);
        for (const model::TCompareRow& row : rows) {
            const auto [before, after] = show.Row(row, a, b);
            Out_ << model::ListName(row.List) << ' ' << show.Name(model::RowName(row, a, b)) << ": " << before
                 << " -> " << after << '\n';
        }
        Out_ << rows.size() << (rows.size() == 1 ? " value" : " values") << " changed\n" << std::flush;
        NoteOutput();
        model::TakeValues(Session_, target, rows);
        model::WriteImage(Session_, out, log);
        return kExitOk;
    }

    int Migrate() {
        const model::TLogSink log = AdviseSink();
        const std::string image = FullPath(Options_.Files[0]);
        const std::string newMap = FullPath(Options_.Files[1]);
        const std::string out = FullPath(Options_.Files[2]);
        model::TSession old;
        model::ApplyAppFolders(old, Folders_);
        if (model::ReadImage(old, image, log) != model::TReadResult::Loaded)
            return kExitTrouble;
        model::TSession fresh;
        model::ApplyAppFolders(fresh, Folders_);
        if (model::ReadDeviceMap(fresh, newMap, model::TMapMode::New, log) != model::TReadResult::Loaded)
            return kExitTrouble;
        std::vector<std::string> inUse = FilesOf(old);
        inUse.push_back(newMap);
        CheckOutput("image", out, inUse, false);
        const model::TCarryResult carried = model::CarryByName(old, fresh, Codec_);
        model::WriteImage(carried.Set, out, log);

        const model::TCarryCounts& counts = carried.Counts;
        if (Options_.Json) {
            nlohmann::ordered_json rows = nlohmann::ordered_json::array();
            for (const model::TCarryRow& row : carried.Rows) {
                nlohmann::ordered_json item;
                item["status"] = model::CarryStatusName(row.Status);
                item["list"] = model::ListName(row.List);
                item["name"] = Codec_.Decode(row.Name);
                if (!row.OldName.empty())
                    item["from"] = Codec_.Decode(row.OldName);
                const std::string value = model::CarryShownValue(row, old, carried.Set, Codec_);
                item["value"] = row.List == model::TCompareList::Files ? TextToUtf8(value) : value;
                if (row.Status == model::TCarryStatus::Added)
                    item["default"] = row.FromDefault;
                if (!row.Reason.empty())
                    item["reason"] = TextToUtf8(row.Reason);
                rows.push_back(std::move(item));
            }
            nlohmann::ordered_json doc;
            doc["image"] = TextToUtf8(image);
            doc["map"] = TextToUtf8(newMap);
            doc["out"] = TextToUtf8(out);
            doc["rows"] = std::move(rows);
            doc["counts"] = {{"carried", counts.Carried},
                             {"renamed", counts.Renamed},
                             {"added", counts.Added},
                             {"dropped", counts.Dropped},
                             {"needsReview", counts.NeedsReview}};
            Out_ << EscapeWideControls(doc.dump(2)) << '\n';
        } else {
            for (const model::TCarryRow& row : carried.Rows)
                Out_ << model::CarryLine(row, model::CarryShownValue(row, old, carried.Set, Codec_), Codec_)
                     << '\n';
            Out_ << model::CarryCountsLine(counts) << '\n';
        }
        Out_ << std::flush;
        NoteOutput();
        return counts.NeedsReview > 0 ? kExitFailed : kExitOk;
    }

    void Log(const std::string& line) override {
        // Flushed per line so that the order against stderr holds when both go to one terminal or file.
        if (JsonOnStdout()) {
            Err_ << model::TerminalLine(line) << '\n' << std::flush;
            JsonLog_.push_back(line);
            return;
        }
        Out_ << model::TerminalLine(line) << '\n' << std::flush;
        NoteOutput();
    }

    // Notes the first failed write to stdout.
    void NoteOutput() {
        if (!Out_ && OutputError_ == 0) {
            const int noted = StreamError(Out_);
            OutputError_ = noted != 0 ? noted : errno != 0 ? errno : EIO;
        }
    }
    // Texts from files and devices (an identity, a map's device name, a path) reach the terminal without
    // their control characters (model::TerminalLine), on every stream.
    void Box(const std::string& text) override { Err_ << model::TerminalLine(text) << '\n' << std::flush; }
    // Right after the log line it belongs to.
    void Advise(const std::string& line) override { Err_ << model::TerminalLine(line) << '\n' << std::flush; }

    // New for a map, Open for anything else. False when the header was refused ("Bad header!" is logged).
    bool ReadInput(const std::string& file) { return ReadInto(Session_, file, LogSink()); }
    bool ReadInto(model::TSession& session, const std::string& file, const model::TLogSink& log) {
        return model::ReadMapOrImage(session, FullPath(file), log, AdviseSink()) ==
               model::TReadResult::Loaded;
    }

    int Show() {
        if (!ReadInput(Options_.Files[0]))
            return kExitFailed;
        WriteSessionJson(Out_, Session_, Codec_);
        Out_ << '\n' << std::flush;
        NoteOutput();
        return kExitOk;
    }

    int Save() {
        if (!ReadInput(Options_.Files[0]))
            return kExitFailed;
        ApplySetEdits(Session_, Options_.Edits, Codec_);
        if (Options_.BlankKept && model::BlankKeptValues(Session_).empty()) {
            // A copy meant to be shared must not go out with the unit's values because nothing was kept.
            Box("--blank-kept: no value of the set is kept by the map's notes (" +
                TextToUtf8(model::ChangeFileExt(Session_.Device.MapFile, model::kNotesExtension)) +
                "); nothing was written");
            return kExitFailed;
        }
        model::SaveImageAs(Session_, FullPath(Options_.Files[1]), LogSink());
        return kExitOk;
    }

    // The port as the window has it after start-up: ComPort1's settings, then serial.ini (read, never
    // written), then --port for this run. With --port an unreadable serial.ini does not stop the run: the
    // defaults stand in for the other settings, and stderr says so.
    void OpenSettings() {
        protocol::OpenRunSettings(Port_, Session_.SettingsFile, Options_.Port, AdviseSink());
    }

    // Every wait, and every progress report (a device that answers at once leaves no wait), raises the
    // operator's cancel once a stop signal has come (protocol::TStopSignals).
    protocol::TExchange Exchange() { return Exchange(LogSink()); }
    protocol::TExchange Exchange(const model::TLogSink& log) {
        const auto stop = [] {
            if (protocol::TStopSignals::Requested())
                throw protocol::ECancelled();
        };
        protocol::TExchange x = protocol::MakeExchange({
            .Session = Session_,
            .Stack = Stack(),
            .Log = log,
            .Sleep =
                [stop](int ms) {
                    stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                },
        });
        if (x.WaitInput)
            x.WaitInput = [stop, wait = x.WaitInput](int ms) {
                stop();
                wait(ms);
            };
        x.Progress = [stop](const protocol::TProgress&) { stop(); };
        x.TextCodec = Codec_;
        return x;
    }

    static int StatusOf(const protocol::TExchange& x, bool ranToEnd) {
        if (x.Cancelled)
            return kExitCancelled;
        return ranToEnd && x.FailuresLogged == 0 ? kExitOk : kExitFailed;
    }

    int Detect() {
        OpenSettings();
        auto x = Exchange();
        // The window's box and its log line say the same; where both streams are one terminal, the log line
        // says it once.
        // (stdout is the process's descriptor 1 in a run of the program, whatever stream writes it.)
        const bool oneTerminal = &Err_ == &std::cerr && OneTerminal(STDOUT_FILENO, STDERR_FILENO);
        bool ok = protocol::DetectDeviceCommand(x, [this, oneTerminal](const std::string& text) {
            if (!oneTerminal && !Options_.Json)
                Box(text);
        });
        if (Options_.Json) {
            nlohmann::ordered_json doc = JsonStart(x);
            doc["detected"] = ok;
            doc["identity"] = ok ? nlohmann::ordered_json(Codec_.Decode(Session_.ConnectedDevice))
                                 : nlohmann::ordered_json();
            JsonEnd(std::move(doc));
        }
        return StatusOf(x, ok);
    }

    // ---- --json: one document on stdout, the log lines (also on stderr) in its "log" member

    nlohmann::ordered_json JsonStart(const protocol::TExchange&) const {
        nlohmann::ordered_json doc;
        doc["format"] = kJsonFormat;
        doc["command"] = CommandWord(Options_.Command);
        doc["port"] = TextToUtf8(Port_.DevicePath());
        return doc;
    }
    void JsonEnd(nlohmann::ordered_json doc) {
        nlohmann::ordered_json log = nlohmann::ordered_json::array();
        for (const std::string& line : JsonLog_)
            log.push_back(TextToUtf8(line));
        doc["log"] = std::move(log);
        Out_ << EscapeWideControls(doc.dump(2)) << '\n' << std::flush;
        NoteOutput();
    }
    static bool OneTerminal(int a, int b) {
        struct stat sa {
        }, sb{};
        return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
               sa.st_rdev == sb.st_rdev;
    }

    // "get auto": the map whose device name is the identity the device reports, from the operator's and the
    // shipped Device folders; empty when there is none or more than one (said on stderr).
    std::string MapOfDetectedDevice(protocol::TExchange& x) {
        if (!protocol::DetectDeviceCommand(x, nullptr))
            return {};
        const std::string& identity = Session_.ConnectedDevice;
        const model::TMapSearch search = model::FindMapsForIdentity(Session_, identity);
        // A map or a folder that could not be read may hold the device's map: auto cannot tell which it is.
        if (!search.Unreadable.empty()) {
            for (const std::string& problem : search.Unreadable)
                Failure(problem);
            Box("Cannot tell the device map for the device \"" + identity +
                "\": a map or a folder above could not be read; give the map instead of auto");
            return {};
        }
        if (search.Found.size() == 1)
            return search.Found.front();
        if (search.Found.empty()) {
            std::string folders;
            for (std::size_t k = 0; k < search.Folders.size(); ++k)
                folders += (k == 0 ? "" : " or ") + ("\"" + search.Folders[k] + "\"");
            Box("No device map for the device \"" + identity + "\" in " + folders);
        } else {
            Box("Several device maps are for the device \"" + identity +
                "\"; give one of them instead of auto:");
            for (const std::string& path : search.Found)
                Box(path);
        }
        return {};
    }

    int Get() {
        // OUT is checked before the device is read: a refused OUT would otherwise cost the whole read.
        model::CheckImageTarget(FullPath(Options_.Files[1]));
        OpenSettings();
        auto x = Exchange();
        // Only the bare word asks for detection; a file of that name is given as ./auto.
        std::string map;
        if (Options_.Files[0] == kAutoMap) {
            map = MapOfDetectedDevice(x);
            if (map.empty())
                return kExitFailed;
        } else {
            map = FullPath(Options_.Files[0]);
        }
        protocol::TGetResult result = protocol::GetFromDevice(x, map);
        if (result != protocol::TGetResult::Loaded)
            return StatusOf(x, false);
        if (x.FailuresLogged > 0) {
            // Values that failed to read are empty in the set; an image of it must not replace a good one.
            Failure("The image was not written: reading from the device logged failures");
            return kExitFailed;
        }
        model::SaveImageAs(Session_, FullPath(Options_.Files[1]), LogSink());
        return kExitOk;
    }

    // The set to upload or verify is always an image, read as Open reads it, with the --set edits.
    bool ReadSet() {
        if (model::ReadImage(Session_, FullPath(Options_.Files[0]), LogSink(), AdviseSink()) !=
            model::TReadResult::Loaded)
            return false;
        ApplySetEdits(Session_, Options_.Edits, Codec_);
        return true;
    }

    // The entries --only names, in the lists that WHAT uploads. A name is found as --set finds it (without
    // regard to ASCII case, as it stands or encoded with the device text encoding), EEPROM first, then FLASH,
    // then the user file slots; every entry of that name in the list where it is found is picked.
    std::optional<protocol::TUploadPick> OnlyPick() {
        if (Options_.Only.empty())
            return std::nullopt;
        const TUploadWhat what = Options_.What;
        const bool eeprom = what == TUploadWhat::Eeprom || what == TUploadWhat::All;
        const bool flash = what == TUploadWhat::Flash || what == TUploadWhat::All;
        const bool files = what == TUploadWhat::Files || what == TUploadWhat::All;
        protocol::TUploadPick pick;
        pick.Eeprom.assign(Session_.Eeprom.size(), false);
        pick.Flash.assign(Session_.Flash.size(), false);
        pick.Files.assign(Session_.Files.size(), false);
        const auto mark = [](const auto& list, const std::string& name, std::vector<bool>& flags) {
            bool found = false;
            for (std::size_t k = 0; k < list.size(); ++k)
                if (model::SameTextIgnoringCase(list[k].Name, name))
                    flags[k] = found = true;
            return found;
        };
        for (const std::string& typed : Options_.Only) {
            bool found = false;
            for (const std::string& name : model::TypedNameSpellings(typed, Codec_)) {
                found = (eeprom && mark(Session_.Eeprom, name, pick.Eeprom)) ||
                        (flash && mark(Session_.Flash, name, pick.Flash)) ||
                        (files && mark(Session_.Files, name, pick.Files));
                if (found)
                    break;
            }
            if (!found) {
                const char* kind = what == TUploadWhat::Eeprom  ? "EEPROM parameter"
                                   : what == TUploadWhat::Flash ? "FLASH parameter"
                                   : what == TUploadWhat::Files ? "user file slot"
                                                                : "parameter or user file slot";
                throw EUsage(std::string("--only: no ") + kind + " is named \"" + typed + "\"");
            }
        }
        return pick;
    }

    static bool Any(const std::vector<bool>& flags) {
        for (bool flag : flags)
            if (flag)
                return true;
        return false;
    }

    int Upload() {
        OpenSettings();
        if (!ReadSet())
            return kExitFailed;
        if (Options_.OverwriteKept)
            model::ReleaseAllKept(Session_);
        std::optional<protocol::TUploadPick> pick;
        try {
            pick = OnlyPick();
        } catch (const EUsage& e) {
            // Before the port opens: nothing was sent.
            Box(e.what());
            return kExitUsage;
        }
        auto x = Exchange();
        bool backedUp = false;
        if (Options_.Changed) {
            const bool onlyGiven = pick.has_value();
            if (!pick)
                pick.emplace();
            if (Options_.Backup) {
                // The backup's read serves the compare: the device is read once.
                protocol::TDeviceSet device;
                if (!protocol::BackupDevice(x, BackupRequest(), &device.Set).Saved)
                    return StatusOf(x, false); // 130 after Ctrl+C, else 1
                backedUp = true;
                protocol::KeepChangedFrom(x, device, Options_.What, *pick, onlyGiven);
            } else if (!protocol::KeepChanged(x, Options_.What, *pick, onlyGiven)) {
                return StatusOf(x, false);
            }
        }
        const protocol::TUploadPick* picked = pick ? &*pick : nullptr;
        if (picked) {
            const TUploadWhat what = Options_.What;
            const bool some =
                ((what == TUploadWhat::Eeprom || what == TUploadWhat::All) && Any(picked->Eeprom)) ||
                ((what == TUploadWhat::Flash || what == TUploadWhat::All) && Any(picked->Flash)) ||
                ((what == TUploadWhat::Files || what == TUploadWhat::All) && Any(picked->Files));
            if (!some) {
                Log("Nothing to upload.");
                return StatusOf(x, true);
            }
        }
        // A unit that cannot be read is not overwritten blind: the failure line says nothing was uploaded.
        if (Options_.Backup && !backedUp && !protocol::BackupDevice(x, BackupRequest()).Saved)
            return StatusOf(x, false); // 130 after Ctrl+C, else 1
        return StatusOf(x,
                        protocol::UploadAndVerify(x, Options_.What, Options_.VerifyAfter, picked).RanToEnd);
    }

    // ---- diff

    struct TDiffSide {
        std::string Arg;
        bool Device = false;
        model::TSession Set;
        protocol::TDeviceSet FromDevice;
        model::TCompareSide Side() const { return Device ? FromDevice.Side() : model::SetSide(Set); }
    };

    static const char* StatusName(model::TCompareStatus status) {
        switch (status) {
        case model::TCompareStatus::Equal:
            return "equal";
        case model::TCompareStatus::Differs:
            return "differs";
        case model::TCompareStatus::OnlyInA:
            return "onlyInA";
        case model::TCompareStatus::OnlyInB:
            return "onlyInB";
        case model::TCompareStatus::Unread:
            break;
        }
        return "unread";
    }

    static std::string DiffLine(const model::TCompareRow& row, const std::string& name, const std::string& a,
                                const std::string& b, bool kept) {
        std::string line = std::string(model::ListName(row.List)) + " " + name + ": ";
        if (kept)
            return line + "kept, A " + a + ", B " + b;
        switch (row.Status) {
        case model::TCompareStatus::Equal:
            return line + "equal, " + a;
        case model::TCompareStatus::OnlyInA:
            return line + "only in A, " + a;
        case model::TCompareStatus::OnlyInB:
            return line + "only in B, " + b;
        case model::TCompareStatus::Differs:
        case model::TCompareStatus::Unread:
            break;
        }
        return line + "A " + a + ", B " + b;
    }

    // A differing row of a parameter that either side's map notes keep on the unit: it is meant to differ.
    static std::string DiffSummary(const model::TCompareCounts& counts, int kept) {
        std::string line =
            std::to_string(counts.Differs) + " differ, " + std::to_string(counts.Equal) + " equal";
        if (kept > 0)
            line += ", " + std::to_string(kept) + " kept";
        if (counts.OnlyInA > 0)
            line += ", " + std::to_string(counts.OnlyInA) + " only in A";
        if (counts.OnlyInB > 0)
            line += ", " + std::to_string(counts.OnlyInB) + " only in B";
        if (counts.Unread > 0)
            line += ", " + std::to_string(counts.Unread) + " could not be read";
        return line;
    }

    // diff A B: stdout gets the compare only; the lines the reads log go to stderr.
    int Diff() {
        const model::TLogSink log = AdviseSink();
        TDiffSide sides[2];
        for (int k = 0; k < 2; ++k) {
            sides[k].Arg = Options_.Files[static_cast<std::size_t>(k)];
            sides[k].Device = sides[k].Arg == kDiffDevice;
        }
        for (TDiffSide& side : sides) {
            if (side.Device)
                continue;
            model::ApplyAppFolders(side.Set, Folders_);
            if (!ReadInto(side.Set, side.Arg, log))
                return kExitTrouble;
        }
        for (int k = 0; k < 2; ++k) {
            if (!sides[k].Device)
                continue;
            const model::TSession& other = sides[1 - k].Set;
            OpenSettings();
            auto x = Exchange(log);
            if (!protocol::ReadDeviceSet(x, other.Device.MapFile, sides[k].FromDevice))
                return x.Cancelled ? kExitCancelled : kExitTrouble;
        }
        const model::TCompareSide a = sides[0].Side(), b = sides[1].Side();
        model::TCompareResult result;
        try {
            // The user files are read as far as a slot reaches, and a stop signal ends the reading.
            result = model::CompareSets(a, b, model::UserFileCompare([] {
                                            if (protocol::TStopSignals::Requested())
                                                throw protocol::ECancelled();
                                        }));
        } catch (const protocol::ECancelled&) {
            Box(protocol::kMsgCancelled);
            return kExitCancelled;
        }
        // Kept rows leave the differences: a unit's own values are meant to differ from an image's.
        const bool notes =
            (a.Set->Notes && a.Set->Notes->AnyKept()) || (b.Set->Notes && b.Set->Notes->AnyKept());
        std::vector<bool> keptRows(result.Rows.size(), false);
        int kept = 0;
        for (std::size_t k = 0; k < result.Rows.size(); ++k)
            if (model::KeptRow(result.Rows[k], a, b)) {
                keptRows[k] = true;
                ++kept;
                --result.Counts.Differs;
            }
        model::TCompareShow show(Codec_);
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < result.Rows.size(); ++k) {
            const model::TCompareRow& row = result.Rows[k];
            const bool listed = Options_.DiffAll || row.Status != model::TCompareStatus::Equal;
            if (!listed && !Options_.DiffJson)
                continue;
            const auto [shownA, shownB] = show.Row(row, a, b);
            const std::string name = show.Name(model::RowName(row, a, b));
            if (!Options_.DiffJson) {
                Out_ << model::TerminalLine(DiffLine(row, name, shownA, shownB, keptRows[k])) << '\n';
                continue;
            }
            const bool path = row.List == model::TCompareList::Files;
            nlohmann::ordered_json item;
            item["list"] = model::ListName(row.List);
            item["name"] = name;
            item["status"] = keptRows[k] ? "kept" : StatusName(row.Status);
            item["a"] = row.A < 0 ? nlohmann::ordered_json()
                                  : nlohmann::ordered_json(path ? TextToUtf8(shownA) : shownA);
            item["b"] = row.B < 0 ? nlohmann::ordered_json()
                                  : nlohmann::ordered_json(path ? TextToUtf8(shownB) : shownB);
            rows.push_back(std::move(item));
        }
        const model::TCompareCounts& counts = result.Counts;
        if (Options_.DiffJson) {
            nlohmann::ordered_json doc;
            doc["format"] = kJsonFormat;
            doc["a"] = sides[0].Device ? std::string(kDiffDevice) : TextToUtf8(FullPath(sides[0].Arg));
            doc["b"] = sides[1].Device ? std::string(kDiffDevice) : TextToUtf8(FullPath(sides[1].Arg));
            doc["rows"] = std::move(rows);
            doc["counts"] = {{"equal", counts.Equal},
                             {"differs", counts.Differs},
                             {"onlyInA", counts.OnlyInA},
                             {"onlyInB", counts.OnlyInB},
                             {"unread", counts.Unread}};
            if (notes)
                doc["counts"]["kept"] = kept;
            Out_ << EscapeWideControls(doc.dump(2)) << '\n';
        } else {
            Out_ << DiffSummary(counts, kept) << '\n';
        }
        Out_ << std::flush;
        NoteOutput();
        // A parameter that could not be read leaves the answer open: trouble, as a device failure is.
        if (counts.Unread > 0)
            return kExitTrouble;
        return counts.Different() == 0 ? kExitOk : kExitFailed;
    }

    // --keep-backups N, else the window's choice in serial.ini, else model::kKeepBackups.
    protocol::TBackupRequest BackupRequest() const {
        return protocol::UploadBackupRequest(Session_, Options_.KeepBackups);
    }

    // The backups, newest first: one line each (time, device, unit or "-", path, two blanks apart), or with
    // --json one array of {"time", "device", "unit", "path"} and nothing else on stdout.
    int Backups() {
        const std::string root = model::BackupRoot(Session_);
        std::vector<model::TBackupFile> files;
        std::vector<std::string> unreadable; // device folders that could not be read: said, and status 1
        if (Options_.BackupsDevice) {
            // Typed on a terminal: UTF-8, stored in the map in the device text encoding.
            std::string device;
            try {
                device = Codec_.Encode(*Options_.BackupsDevice);
            } catch (const std::exception&) {
                device = *Options_.BackupsDevice; // no device of that encoding has this name
            }
            files = model::ListBackups(root, device);
        } else {
            files = model::ListBackups(root, &unreadable);
        }
        if (Options_.Json) {
            nlohmann::ordered_json doc;
            doc["format"] = kJsonFormat;
            doc["command"] = CommandWord(TCommand::Backups);
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const model::TBackupFile& file : files)
                list.push_back({{"time", model::BackupTimeText(file.Time)},
                                {"device", Codec_.Decode(file.Device)},
                                {"unit", Codec_.Decode(file.Unit)},
                                {"path", TextToUtf8(file.Path)}});
            doc["backups"] = std::move(list);
            Out_ << EscapeWideControls(doc.dump(2)) << '\n' << std::flush;
            NoteOutput();
            return Unreadable(unreadable);
        }
        if (files.empty() && unreadable.empty())
            Advise("No backups in " + TextToUtf8(root) +
                   (Options_.BackupsDevice ? " of the device \"" + *Options_.BackupsDevice + "\"" : ""));
        // The names come from folder and file names ("%1B" stands for ESC): made terminal-safe.
        for (const model::TBackupFile& file : files)
            Out_ << model::TerminalLine(model::BackupTimeText(file.Time) + "  " + Codec_.Decode(file.Device) +
                                        "  " + (file.Unit.empty() ? "-" : Codec_.Decode(file.Unit)) + "  " +
                                        TextToUtf8(file.Path))
                 << '\n';
        Out_ << std::flush;
        NoteOutput();
        return Unreadable(unreadable);
    }

    // The folders a listing had to pass over, one box each; 1 when there were any.
    int Unreadable(const std::vector<std::string>& folders) {
        for (const std::string& problem : folders)
            Failure(problem + "; its backups are not listed");
        return folders.empty() ? kExitOk : kExitFailed;
    }

    // The support bundle: every part gathered, written to OUT; stdout gets one line per part (or with --json
    // the manifest alone). Nothing is sent anywhere.
    int Bundle() {
        production::TBundleInput input;
        input.Session = &Session_;
        input.Tool = std::string("vantrel-cli ") + VANTREL_VERSION_TEXT;
        input.ReportPath = Options_.BundleReport.empty() ? std::string() : FullPath(Options_.BundleReport);
        input.Roots = Roots_;
        const std::vector<production::TBundlePart> parts = production::CollectBundle(input);
        const std::time_t now = std::time(nullptr);
        const std::string out = FullPath(Options_.Files[0]);
        production::WriteBundle(Session_, out, parts, input.Tool, now);
        if (Options_.Json) {
            Out_ << EscapeWideControls(production::BundleManifest(parts, input.Tool, now).dump(2)) << '\n'
                 << std::flush;
        } else {
            for (const production::TBundlePart& part : parts)
                Out_ << (part.Included() ? "Bundle: " + part.File
                                         : "Bundle: no " + part.Part + " (" + part.Why + ")")
                     << '\n';
            Out_ << "Support bundle written: " << TextToUtf8(out) << '\n' << std::flush;
        }
        NoteOutput();
        return kExitOk;
    }

    int Verify() {
        OpenSettings();
        const bool read = ReadSet();
        auto x = Exchange();
        const protocol::TVerifyResult result =
            read ? protocol::VerifyWithDevice(x) : protocol::TVerifyResult{};
        if (Options_.Json) {
            nlohmann::ordered_json doc = JsonStart(x);
            doc["image"] = TextToUtf8(FullPath(Options_.Files[0]));
            doc["completed"] = result.Completed;
            doc["matched"] = result.Matched;
            doc["differ"] = result.Differ;
            doc["unread"] = result.Unread;
            JsonEnd(std::move(doc));
        }
        if (!read)
            return kExitFailed;
        return StatusOf(x, result.Completed);
    }

    int Time() {
        OpenSettings();
        auto x = Exchange();
        const std::optional<std::string> deviceClock = protocol::ReadDeviceClock(x);
        const bool read = deviceClock.has_value();
        const bool setting = read && (Options_.SetClock || Options_.SetClockNow);
        std::optional<protocol::TClock> clock;
        bool set = false;
        if (setting) {
            clock = Options_.SetClockNow ? protocol::LocalClock() : *Options_.SetClock;
            set = protocol::SetDeviceClock(x, *clock);
        }
        if (Options_.Json) {
            nlohmann::ordered_json doc = JsonStart(x);
            doc["read"] = read;
            // The device's clock as its log line gives it (the text after "Curent [SysTime]: ").
            doc["deviceClock"] =
                read ? nlohmann::ordered_json(TextToUtf8(*deviceClock)) : nlohmann::ordered_json();
            if (clock) {
                doc["setTo"] = protocol::ClockText(*clock);
                doc["set"] = set;
            } else {
                doc["setTo"] = nullptr;
                doc["set"] = nullptr;
            }
            JsonEnd(std::move(doc));
        }
        if (!read)
            return kExitFailed;
        return StatusOf(x, !setting || set);
    }

    // The line the exchanges talk over: the port, watched for a slow USB adapter, and traced with --trace.
    protocol::TLineStack& Stack() {
        if (!Stack_) {
            Stack_ = std::make_unique<protocol::TLineStack>(Port_, AdviseSink(), Roots_);
            if (!Options_.Trace.empty())
                Stack_->StartTrace(TracePath());
        }
        return *Stack_;
    }

    // The trace file, checked before it is created: never one of the files this run reads or writes, nor a
    // map or an image. "-" is standard error.
    std::string TracePath() {
        if (Options_.Trace == serial::kTraceToStderr)
            return Options_.Trace;
        const std::string path = FullPath(Options_.Trace);
        std::vector<std::string> inUse{Port_.DevicePath()};
        for (const std::string& file : Options_.Files)
            inUse.push_back(FullPath(file));
        const std::string problem = model::TraceTargetProblem(Session_, path, inUse);
        if (!problem.empty())
            throw std::runtime_error(problem);
        return path;
    }

    // A trace that could not be written whole is a failure of the run, shown as the window would show it.
    int WithTrace(int status) {
        serial::TTraceLine* trace = Stack_ ? Stack_->Trace() : nullptr;
        if (trace == nullptr)
            return status;
        trace->Flush();
        if (trace->Error().empty())
            return status;
        Failure(trace->Error());
        return status == kExitOk ? kExitFailed : status;
    }

    int Ports() {
        if (Options_.Json) {
            nlohmann::ordered_json doc;
            doc["format"] = kJsonFormat;
            doc["command"] = CommandWord(TCommand::Ports);
            doc["ports"] = production::PortsJson(Roots_);
            doc["user"] = production::UserJson();
            Out_ << EscapeWideControls(doc.dump(2)) << '\n' << std::flush;
            NoteOutput();
            return kExitOk;
        }
        for (const serial::TPortDescription& port : serial::DescribeSerialPorts(Roots_.Sys, Roots_.Dev)) {
            const std::string text = port.Text();
            Out_ << model::TerminalLine(port.Name + (text.empty() ? "" : "  " + text)) << '\n';
        }
        Out_ << std::flush;
        NoteOutput();
        return kExitOk;
    }

    const TCliOptions& Options_;
    std::ostream& Out_;
    std::ostream& Err_;
    const serial::TSystemRoots& Roots_;
    model::TSession Session_;
    model::TTextCodec Codec_;
    serial::TComPort Port_;
    // Declared after the port it wraps, so that it goes first.
    std::unique_ptr<protocol::TLineStack> Stack_;
    model::TAppFolders Folders_;
    int OutputError_ = 0;
    std::vector<std::string> JsonLog_; // with --json: the log lines, for the document's "log"
};

} // namespace

std::string OutputErrorText(int err) {
    return std::string("Cannot write to the standard output: ") + std::strerror(err);
}

std::string ExecutableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return FullPath(".") + "/";
    std::string dir = exe.parent_path().string();
    return dir.empty() || dir.back() != '/' ? dir + "/" : dir;
}

int RunCli(const std::vector<std::string>& args, const std::string& exeDir, std::ostream& out,
           std::ostream& err) {
    return RunCli(args, exeDir, out, err, serial::TSystemRoots{});
}

int RunCli(const std::vector<std::string>& args, const std::string& exeDir, std::ostream& out,
           std::ostream& err, const serial::TSystemRoots& roots) {
    TCliOptions options;
    try {
        options = ParseCliArgs(args);
    } catch (const EUsage& e) {
        err << "vantrel-cli: " << e.what() << '\n' << UsageText() << std::flush;
        return kExitUsage;
    }
    if (options.Help) {
        out << UsageText() << std::flush;
        return kExitOk;
    }
    if (options.Version) {
        out << "vantrel-cli " << VANTREL_VERSION_TEXT << '\n' << std::flush;
        return kExitOk;
    }
    int outputError = 0;
    // diff's trouble is its own status, whatever the trouble was.
    const int failed =
        options.Command == TCommand::Diff || ByNameCommand(options.Command) ? kExitTrouble : kExitFailed;
    int status = failed;
    try {
        TCliRun run(options, exeDir, out, err, roots);
        status = run.Run();
        outputError = run.OutputError();
    } catch (const std::exception& e) {
        // Whatever the window would show in its error box.
        err << model::TerminalLine(protocol::FailureText(e)) << '\n' << std::flush;
        status = failed;
    }
    out.flush();
    if (outputError == 0 && !out) {
        // The reason of the write that failed (batch writes from its jigs' threads); errno by now may be
        // anybody's.
        const int noted = StreamError(out);
        outputError = noted != 0 ? noted : errno != 0 ? errno : EIO;
    }
    if (outputError != 0) {
        err << OutputErrorText(outputError) << '\n' << std::flush;
        return failed;
    }
    return status;
}

} // namespace cli
