#pragma once
// What the batch tests share: the sample unit and its device, and a folder with the sample map, image and a
// plan.

#include "CliProcess.h"
#include "devsim/SimDevice.h"
#include "tests/support/Wait.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace batchtest {

namespace fs = std::filesystem;
using clitest::ReadFile;
using clitest::TAppDir;
using clitest::TChild;
using clitest::WriteFile;
using testsupport::WaitFor;
using json = nlohmann::json;

constexpr const char* kUnitDevice = "Model A"; // line 2 of the sample map
constexpr long kVolume = 16, kGreeting = 32;   // addresses in the sample map
constexpr int kGreetingLength = 16;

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
