#pragma once
// What the batch tests share: vantrel-cli in the background, the sample unit and its device, and a folder
// with the sample map, image and a plan.

#include "CliProcess.h"
#include "devsim/SimDevice.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace batchtest {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::TAppDir;
using clitest::WriteFile;
using json = nlohmann::json;

constexpr const char* kUnitDevice = "Model A"; // line 2 of the sample map
constexpr long kVolume = 16, kGreeting = 32;   // addresses in the sample map
constexpr int kGreetingLength = 16;

// Polls `done` every 20 ms for at most `seconds`; wide bounds, as the machine may be loaded.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// vantrel-cli running in the background, its output going to files of the test's folder.
class TChild {
public:
    TChild(const std::vector<std::string>& args, const fs::path& dir)
        : OutPath_(dir / "child.out"), ErrPath_(dir / "child.err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ErrPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<std::string> argvText{VANTREL_CLI_EXE};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&Pid_, VANTREL_CLI_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("posix_spawn failed");
    }
    ~TChild() {
        if (Pid_ > 0) {
            ::kill(Pid_, SIGKILL);
            Wait();
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    void Signal(int number) { ::kill(Pid_, number); }
    pid_t Pid() const { return Pid_; }
    // The exit status, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        while (::waitpid(Pid_, &status, 0) < 0 && errno == EINTR) {
        }
        Pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Out() const { return ReadFile(OutPath_); }
    std::string Err() const { return ReadFile(ErrPath_); }

private:
    fs::path OutPath_, ErrPath_;
    pid_t Pid_ = -1;
};

inline std::vector<json> Records(const fs::path& report) {
    std::vector<json> records;
    std::istringstream in(ReadFile(report));
    std::string line;
    while (std::getline(in, line))
        records.push_back(json::parse(line));
    return records;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

inline devsim::TState UnitState() {
    devsim::TState state;
    state.Identity = kUnitDevice;
    return state;
}

inline std::string Greeting(const devsim::TState& state) {
    std::string text;
    for (long a = kGreeting; a < kGreeting + kGreetingLength; ++a) {
        auto it = state.EepromBytes.find(a);
        text.push_back(it == state.EepromBytes.end() ? '\0' : static_cast<char>(it->second));
    }
    return text.substr(0, text.find('\0'));
}

inline std::string VolumeCommand(int volume) {
    return "AT+WR_INT_EEP=" + std::to_string(kVolume) + "," + std::to_string(volume) + "\r\n";
}

// An application folder with the sample map and image, and a plan written into it.
class TBatchFolder {
public:
    TBatchFolder() {
        App.CopySample("Device", "unit.map");
        Image = App.CopySample("Binimg", "unit.bin").string();
    }
    fs::path Plan(const std::string& text, const std::string& name = "plan.csv") const {
        WriteFile(App.Path() / name, text);
        return App.Path() / name;
    }
    // Units U1 .. Un: Volume k, Greeting "Unit k".
    fs::path CountingPlan(int units) const {
        std::string text = "unit,Volume,Greeting\r\n";
        for (int k = 1; k <= units; ++k)
            text += "U" + std::to_string(k) + "," + std::to_string(k) + ",Unit " + std::to_string(k) + "\r\n";
        return Plan(text);
    }
    std::vector<std::string> Args(const fs::path& plan, const std::vector<std::string>& more) const {
        std::vector<std::string> args{"--app-dir",   App.Path().string(), "batch",
                                      plan.string(), "--image",           Image};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    fs::path Report() const { return App.Path() / "plan.report.jsonl"; }

    TAppDir App;
    std::string Image;
};

} // namespace batchtest
