// vantrel-devsim: serves a map's device on a pseudo-terminal until SIGINT or SIGTERM.

#include "VantrelVersion.h"
#include "devsim/Commands.h"
#include "devsim/SimDevice.h"
#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(Usage: vantrel-devsim --map FILE [options]
Serves the device of a map on a pseudo-terminal until stopped with SIGINT (Ctrl+C) or SIGTERM.
Prints the port path (e.g. /dev/pts/7) on the first line of its output.

  --map FILE              device map: the identity (line 2) and the parameters' addresses (required)
  --image FILE            image of that map: the device's initial values
  --link PATH             make PATH a symbolic link to the port while serving (an existing symbolic
                          link is replaced; any other file there is an error); removed at the end
  --state-out FILE        write the device's state as JSON to FILE at the end
  --baud N                pace both directions at N bits per second (default: no pacing)
  --frame-bits N          bits per byte on the line for --baud (default 10: 8N1)
  --latency MS            add MS milliseconds before every answer (a USB adapter's latency timer)
Faults:
  --silent                answer nothing at all
  --identity TEXT         answer "ATI" with TEXT instead of the map's device name
  --short-command PREFIX  answer commands starting with PREFIX with one line fewer
  --first-byte-delay MS   wait MS milliseconds before the first byte of every answer
  --inter-byte-delay MS   wait MS milliseconds between the bytes of an answer
  --bad-checksum K        answer packet K (from 1) of every file transfer with a wrong checksum
  --no-echo               send no echo byte for "AT+WR_EEP=" data bytes
  --hang-up-after N       close the line when the N-th byte of an "AT+WRPAKET=" exchange has been
                          received (counted from its command line on)
  --hang-up-command PREFIX  apply --hang-up-after to commands starting with PREFIX instead
  --garbage TEXT          send TEXT before every answer (\r, \n, \\ and \xHH escapes allowed)
  --help                  show this text
  --version               show the program's version
By hand: open the port with any serial terminal program set to send CR LF (or LF) at the end of a line;
e.g. type ATI and Enter.
)";

struct TUsageError {
    std::string Message;
};

long NumberArg(const std::string& option, const std::string& text, long max) {
    long value = 0;
    if (!devsim::ParseDecimal(text, max, value))
        throw TUsageError{option + " needs a whole number from 0 to " + std::to_string(max) + ", not \"" +
                          text + "\""};
    return value;
}

std::string Unescape(const std::string& option, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == 'r' || next == 'n' || next == '\\') {
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            throw TUsageError{option + ": unknown escape in \"" + text + "\" (use \\r, \\n, \\\\ or \\xHH)"};
        }
    }
    return out;
}

struct TOptions {
    std::string Map, Image, Link, StateOut;
    devsim::TFaults Faults;
    bool Help = false;
    bool Version = false;
};

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw TUsageError{a + " needs a value"};
            return args[++i];
        };
        constexpr long kMaxMs = 600000;
        if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--version") {
            o.Version = true;
        } else if (a == "--map") {
            o.Map = value();
        } else if (a == "--image") {
            o.Image = value();
        } else if (a == "--link") {
            o.Link = value();
        } else if (a == "--state-out") {
            o.StateOut = value();
        } else if (a == "--baud") {
            o.Faults.BaudRate = NumberArg(a, value(), 100000000);
        } else if (a == "--frame-bits") {
            o.Faults.FrameBits = static_cast<int>(NumberArg(a, value(), 64));
            if (o.Faults.FrameBits == 0)
                throw TUsageError{"--frame-bits must be at least 1"};
        } else if (a == "--latency") {
            o.Faults.LatencyMs = static_cast<int>(NumberArg(a, value(), kMaxMs));
        } else if (a == "--silent") {
            o.Faults.Silent = true;
        } else if (a == "--identity") {
            o.Faults.Identity = value();
        } else if (a == "--short-command") {
            o.Faults.ShortCommand = value();
        } else if (a == "--first-byte-delay") {
            o.Faults.FirstByteDelayMs = static_cast<int>(NumberArg(a, value(), kMaxMs));
        } else if (a == "--inter-byte-delay") {
            o.Faults.InterByteDelayMs = static_cast<int>(NumberArg(a, value(), kMaxMs));
        } else if (a == "--bad-checksum") {
            o.Faults.BadChecksumPacket = static_cast<int>(NumberArg(a, value(), 1000000));
        } else if (a == "--no-echo") {
            o.Faults.NoEcho = true;
        } else if (a == "--hang-up-after") {
            o.Faults.HangUpAfterBytes = NumberArg(a, value(), 1L << 30);
        } else if (a == "--hang-up-command") {
            o.Faults.HangUpCommand = value();
        } else if (a == "--garbage") {
            o.Faults.Garbage = Unescape(a, value());
        } else {
            throw TUsageError{"unknown option \"" + a + "\""};
        }
    }
    if (!o.Help && !o.Version && o.Map.empty())
        throw TUsageError{"--map FILE is required"};
    return o;
}

// Points `link` at `target`; an existing symbolic link is replaced atomically, anything else is left alone.
void MakeLink(const std::string& link, const std::string& target) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        throw std::runtime_error(fileio::FileErrorText("Cannot make the link", link,
                                                       "a file that is not a symbolic link is there (" +
                                                           fileio::KindOf(st.st_mode) + ")"));
    std::string temp = link + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        std::string msg = fileio::FileErrorText("Cannot make the link", link, errno);
        ::unlink(temp.c_str());
        throw std::runtime_error(msg);
    }
}

// Removes the link only while it still points at our port, so a link taken over by another run stays.
void RemoveLink(const std::string& link, const std::string& target) {
    char buf[4096];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n >= 0 && std::string(buf, static_cast<std::size_t>(n)) == target)
        ::unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& e) {
        std::cerr << "vantrel-devsim: " << e.Message << "\nTry \"vantrel-devsim --help\".\n";
        return kExitUsage;
    }
    if (options.Help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.Version) {
        std::cout << "vantrel-devsim " << VANTREL_VERSION_TEXT << "\n";
        return 0;
    }

    devsim::TState state;
    try {
        state = devsim::StateFromMap(options.Map, options.Image);
    } catch (const std::exception& e) {
        std::cerr << "vantrel-devsim: " << e.what() << "\n";
        return kExitUsage;
    }

    // The serving thread inherits this mask, so the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devsim::TSimDevice device(state);
    device.SetFaults(options.Faults);
    try {
        device.Start();
        if (!options.Link.empty())
            MakeLink(options.Link, device.PortPath());
    } catch (const std::exception& e) {
        std::cerr << "vantrel-devsim: " << e.what() << "\n";
        return kExitFailure;
    }
    std::cout << device.PortPath() << std::endl;
    std::cerr << "vantrel-devsim: serving \"" << state.Identity << "\" on " << device.PortPath()
              << (options.Link.empty() ? "" : " (" + options.Link + ")") << "; stop with Ctrl+C\n";

    // Nothing here reads what the tool sent, so the record is dropped now and then instead of growing for
    // ever.
    const timespec recordEvery{10, 0};
    while (sigtimedwait(&stopSignals, nullptr, &recordEvery) < 0)
        device.ClearReceived();

    std::string finalState = device.DumpState();
    device.Stop();
    int rc = 0;
    if (!options.Link.empty())
        RemoveLink(options.Link, device.PortPath());
    if (!options.StateOut.empty()) {
        try {
            // The one replacement routine: a link is followed, a FIFO or device node refused, a failure
            // leaves the old file.
            fileio::ReplaceFileWith(options.StateOut, finalState);
        } catch (const std::exception& e) {
            std::cerr << "vantrel-devsim: " << e.what() << "\n";
            rc = kExitFailure;
        }
    }
    return rc;
}
