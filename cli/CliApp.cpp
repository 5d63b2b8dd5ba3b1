#include "CliApp.h"

#include "Batch.h"
#include "CliArgs.h"
#include "CliJson.h"
#include "SetEdits.h"
#include "model/AppFolders.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Messages.h"
#include "model/Session.h"
#include "model/TraceTarget.h"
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
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The window works with the full paths its choosers return; a path typed on the command line is made absolute
// against the working folder so that the log lines and the image name read the same.
// "." parts are dropped; ".." parts stay, since through a symbolic link they need not lead where the text
// says.
std::string FullPath(const std::string& path) {
    fs::path full = fs::absolute(fs::path(path));
    for (const auto& part : full)
        if (part == "..")
            return full.string();
    return full.lexically_normal().string();
}

std::string AppDirOf(const TCliOptions& options, const std::string& exeDir) {
    std::string dir = options.AppDir.empty() ? exeDir : FullPath(options.AppDir);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class TCliRun {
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
            Options_.Command != TCommand::Ports && Options_.Command != TCommand::Batch)
            signals.emplace({SIGINT, SIGTERM, SIGHUP});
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
        case TCommand::Batch:
            return RunBatch(Options_, Options_.BatchArgs, Folders_, Out_, Err_, Roots_);
        }
        return kExitFailed;
    }

    // A command whose stdout is a JSON document (show) logs to stderr, so that stdout holds that one document
    // and nothing else; the other commands' stdout is their log.
    bool JsonOnStdout() const { return Options_.Command == TCommand::Show; }

    void Log(const std::string& line) {
        // Flushed per line so that the order against stderr holds when both go to one terminal or file.
        if (JsonOnStdout()) {
            Err_ << line << '\n' << std::flush;
            return;
        }
        Out_ << line << '\n' << std::flush;
        NoteOutput();
    }

    // Notes the first failed write to stdout.
    void NoteOutput() {
        if (!Out_ && OutputError_ == 0)
            OutputError_ = errno != 0 ? errno : EIO;
    }
    model::TLogSink LogSink() {
        return [this](const std::string& line) { Log(line); };
    }
    void Box(const std::string& text) { Err_ << text << '\n' << std::flush; }
    // Advice for the operator (a failed open, a slow adapter) goes to stderr, right after the log line it
    // belongs to, so that stdout stays the log that scripts compare.
    void Advise(const std::string& line) { Err_ << line << '\n' << std::flush; }

    // New for a map, Open for anything else. False when the header was refused ("Bad header!" is logged).
    bool ReadInput(const std::string& file) {
        std::string path = FullPath(file);
        model::TReadResult result =
            EndsWith(path, ".map") ? model::ReadDeviceMap(Session_, path, model::TMapMode::New, LogSink())
                                   : model::ReadImage(Session_, path, LogSink());
        return result == model::TReadResult::Loaded;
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
        model::SaveImageAs(Session_, FullPath(Options_.Files[1]), LogSink());
        return kExitOk;
    }

    // The port as the window has it after start-up: ComPort1's settings, then serial.ini (read, never
    // written), then --port for this run. With --port an unreadable serial.ini does not stop the run: the
    // defaults stand in for the other settings, and stderr says so.
    void OpenSettings() {
        protocol::OpenRunSettings(Port_, Session_.SettingsFile, Options_.Port,
                                  [this](const std::string& line) { Advise(line); });
    }

    // Every wait, and every progress report (a device that answers at once leaves no wait), raises the
    // operator's cancel once a stop signal has come (protocol::TStopSignals).
    protocol::TExchange Exchange() {
        const auto stop = [] {
            if (protocol::TStopSignals::Requested())
                throw protocol::ECancelled();
        };
        protocol::TExchange x = protocol::MakeExchange({
            .Session = Session_,
            .Stack = Stack(),
            .Log = LogSink(),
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
        bool ok = protocol::DetectDeviceCommand(x, [this](const std::string& text) { Box(text); });
        return StatusOf(x, ok);
    }

    int Get() {
        // OUT is checked before the device is read: a refused OUT would otherwise cost the whole read.
        model::CheckImageTarget(FullPath(Options_.Files[1]));
        OpenSettings();
        auto x = Exchange();
        protocol::TGetResult result = protocol::GetFromDevice(x, FullPath(Options_.Files[0]));
        if (result != protocol::TGetResult::Loaded)
            return StatusOf(x, false);
        if (x.FailuresLogged > 0) {
            // Values that failed to read are empty in the set; an image of it must not replace a good one.
            Box(model::BoxText("The image was not written: reading from the device logged failures"));
            return kExitFailed;
        }
        model::SaveImageAs(Session_, FullPath(Options_.Files[1]), LogSink());
        return kExitOk;
    }

    // The set to upload or verify is always an image, read as Open reads it, with the --set edits.
    bool ReadSet() {
        if (model::ReadImage(Session_, FullPath(Options_.Files[0]), LogSink()) != model::TReadResult::Loaded)
            return false;
        ApplySetEdits(Session_, Options_.Edits, Codec_);
        return true;
    }

    int Upload() {
        OpenSettings();
        if (!ReadSet())
            return kExitFailed;
        auto x = Exchange();
        return StatusOf(x, protocol::UploadAndVerify(x, Options_.What, Options_.VerifyAfter).RanToEnd);
    }

    int Verify() {
        OpenSettings();
        if (!ReadSet())
            return kExitFailed;
        auto x = Exchange();
        return StatusOf(x, protocol::VerifyWithDevice(x).Completed);
    }

    static protocol::TClock LocalNow() {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        protocol::TClock clock;
        clock.Year = local.tm_year + 1900;
        clock.Month = local.tm_mon + 1;
        clock.Day = local.tm_mday;
        clock.Hour = local.tm_hour;
        clock.Minute = local.tm_min;
        return clock;
    }

    int Time() {
        OpenSettings();
        auto x = Exchange();
        if (!protocol::ReadDeviceClock(x))
            return kExitFailed;
        if (!Options_.SetClock && !Options_.SetClockNow)
            return StatusOf(x, true);
        protocol::TClock clock = Options_.SetClockNow ? LocalNow() : *Options_.SetClock;
        return StatusOf(x, protocol::SetDeviceClock(x, clock));
    }

    // The line the exchanges talk over: the port, watched for a slow USB adapter, and traced with --trace.
    protocol::TLineStack& Stack() {
        if (!Stack_) {
            Stack_ = std::make_unique<protocol::TLineStack>(
                Port_, [this](const std::string& line) { Advise(line); }, Roots_);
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
        Box(model::BoxText(trace->Error()));
        return status == kExitOk ? kExitFailed : status;
    }

    int Ports() {
        for (const serial::TPortDescription& port : serial::DescribeSerialPorts(Roots_.Sys, Roots_.Dev)) {
            const std::string text = port.Text();
            Out_ << port.Name << (text.empty() ? "" : "  " + text) << '\n';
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
};

} // namespace

std::string FailureText(const std::exception& failure) {
    return protocol::FailureText(failure);
}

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
    int status = kExitFailed;
    try {
        TCliRun run(options, exeDir, out, err, roots);
        status = run.Run();
        outputError = run.OutputError();
    } catch (const std::exception& e) {
        // Whatever the window would show in its error box.
        err << FailureText(e) << '\n' << std::flush;
        status = kExitFailed;
    }
    out.flush();
    if (outputError == 0 && !out)
        outputError = errno != 0 ? errno : EIO;
    if (outputError != 0) {
        err << OutputErrorText(outputError) << '\n' << std::flush;
        return kExitFailed;
    }
    return status;
}

} // namespace cli
