#include "CliApp.h"

#include "CliArgs.h"
#include "CliJson.h"
#include "SetEdits.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Session.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/PortHints.h"
#include "serial/PortList.h"
#include "serial/Preferences.h"
#include "serial/TraceLine.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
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
        Session_.SetAppDir(AppDirOf(options, exeDir));
        // --encoding for this run, else the window's choice in serial.ini, else the default.
        Codec_ = model::TTextCodec(options.Encoding.value_or(
            model::FindTextEncoding(serial::LoadDeviceTextEncoding(Session_.AppDir + "serial.ini"))
                .value_or(model::TTextEncoding::Utf8OrLatin1)));
    }

    int Run() { return WithTrace(RunCommand()); }

private:
    int RunCommand() {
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
        }
        return kExitFailed;
    }

    void Log(const std::string& line) {
        // Flushed per line so that the order against stderr holds when both go to one terminal or file.
        Out_ << line << '\n' << std::flush;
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
        Out_ << SessionToJson(Session_, Codec_).dump(2) << '\n' << std::flush;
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
    // written), then --port for this run.
    void OpenSettings() {
        serial::InitComPort1(Port_);
        Port_.LoadPortSettings(Session_.AppDir + "serial.ini");
        if (Options_.Port)
            Port_.SetPort(*Options_.Port);
    }

    protocol::TExchange Exchange() {
        protocol::TExchange x{Session_, Line(), LogSink(),
                              [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
        // Single answer bytes (echoes, checksums) end their wait as soon as the byte is in.
        x.WaitInput = protocol::PortInputWait(Port_);
        x.TextCodec = Codec_;
        // Advice on a port that would not open, right after the port's own message.
        x.FailureLogged = [this](const std::exception& failure) {
            for (const std::string& hint : serial::OpenFailureHints(Port_, failure, Roots_))
                Advise(hint);
        };
        return x;
    }

    static int StatusOf(const protocol::TExchange& x, bool ranToEnd) {
        return ranToEnd && x.FailuresLogged == 0 ? kExitOk : kExitFailed;
    }

    int Detect() {
        OpenSettings();
        auto x = Exchange();
        bool ok = protocol::DetectDeviceCommand(x, [this](const std::string& text) { Box(text); });
        return StatusOf(x, ok);
    }

    int Get() {
        OpenSettings();
        auto x = Exchange();
        protocol::TGetResult result = protocol::GetFromDevice(x, FullPath(Options_.Files[0]));
        if (result != protocol::TGetResult::Loaded)
            return kExitFailed;
        if (x.FailuresLogged > 0) {
            // Values that failed to read are empty in the set; an image of it must not replace a good one.
            Box(BoxText("The image was not written: reading from the device logged failures"));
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
        switch (Options_.What) {
        case TUploadWhat::Eeprom:
            protocol::UploadEEPROM(x);
            break;
        case TUploadWhat::Flash:
            protocol::UploadFLASH(x);
            break;
        case TUploadWhat::Files:
            protocol::UploadFILES(x);
            break;
        case TUploadWhat::All:
            protocol::UploadALL(x);
            break;
        }
        // A failed upload has already said what went wrong; reading everything back would only repeat it.
        if (!Options_.VerifyAfter || x.FailuresLogged > 0)
            return StatusOf(x, true);
        const protocol::TVerifyScope scope =
            Options_.What == TUploadWhat::Eeprom  ? protocol::TVerifyScope::Eeprom
            : Options_.What == TUploadWhat::Flash ? protocol::TVerifyScope::Flash
                                                  : protocol::TVerifyScope::All;
        return StatusOf(x, protocol::VerifyWithDevice(x, scope).Completed);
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
    serial::TComLine& Line() {
        if (!Watch_)
            Watch_ = std::make_unique<serial::TLatencyWatch>(
                Port_, [this](const std::string& line) { Advise(line); }, Roots_.Sys);
        if (!Options_.Trace.empty() && !Trace_)
            Trace_ =
                std::make_unique<serial::TTraceLine>(*Watch_, FullPath(Options_.Trace), Port_.DevicePath());
        if (Trace_)
            return *Trace_;
        return *Watch_;
    }

    // A trace that could not be written whole is a failure of the run, shown as the window would show it.
    int WithTrace(int status) {
        if (!Trace_)
            return status;
        Trace_->Flush();
        if (Trace_->Error().empty())
            return status;
        Box(BoxText(Trace_->Error()));
        return status == kExitOk ? kExitFailed : status;
    }

    int Ports() {
        for (const serial::TPortDescription& port : serial::DescribeSerialPorts(Roots_.Sys, Roots_.Dev)) {
            const std::string text = port.Text();
            Out_ << port.Name << (text.empty() ? "" : "  " + text) << '\n';
        }
        Out_ << std::flush;
        return kExitOk;
    }

    const TCliOptions& Options_;
    std::ostream& Out_;
    std::ostream& Err_;
    const serial::TSystemRoots& Roots_;
    model::TSession Session_;
    model::TTextCodec Codec_;
    serial::TComPort Port_;
    // Declared after the port they wrap, so that they go first.
    std::unique_ptr<serial::TLatencyWatch> Watch_;
    std::unique_ptr<serial::TTraceLine> Trace_;
};

} // namespace

std::string BoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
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
    try {
        TCliRun run(options, exeDir, out, err, roots);
        return run.Run();
    } catch (const std::exception& e) {
        // Whatever the window would show in its error box.
        err << BoxText(e.what()) << '\n' << std::flush;
        return kExitFailed;
    }
}

} // namespace cli
