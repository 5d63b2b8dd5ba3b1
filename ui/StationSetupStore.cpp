#include "StationSetupStore.h"

#include "serial/IniFile.h"
#include "serial/Preferences.h"

#include <algorithm>
#include <stdexcept>

namespace ui {

namespace {

constexpr const char* kImage = "StationImage";
constexpr const char* kPlan = "StationPlan";
constexpr const char* kCount = "StationCount";
constexpr const char* kCounter = "StationCounter";
constexpr const char* kJigCount = "StationJigs";
constexpr const char* kJig = "StationJig"; // + 1, 2, ...
constexpr const char* kUpload = "StationUpload";
constexpr const char* kVerify = "StationVerify";
constexpr const char* kBackup = "StationBackup";
constexpr const char* kRetries = "StationRetries";
constexpr const char* kRedo = "StationRedo";
constexpr const char* kNextWait = "StationNextWait";
constexpr const char* kReport = "StationReport";
constexpr const char* kOperator = "StationOperator";
constexpr const char* kStation = "StationName";
constexpr const char* kOnUnit = "StationOnUnit";
constexpr const char* kAskUnit = "StationAskUnit";
constexpr const char* kUnitParam = "StationUnitParam";

} // namespace

std::optional<production::TRunSetup> LoadStationSetup(const std::string& path) {
    try {
        const serial::TIniFile ini(path);
        const char* section = serial::kPreferencesSection;
        if (!ini.ValueExists(section, kImage))
            return std::nullopt;
        production::TRunSetup setup;
        const auto text = [&](const char* key) { return ini.ReadString(section, key, ""); };
        const auto flag = [&](const char* key, bool def) {
            return ini.ReadInteger(section, key, def ? 1 : 0) == 1;
        };
        setup.Image = text(kImage);
        setup.Plan = text(kPlan);
        if (const int count = ini.ReadInteger(section, kCount, 0); count > 0)
            setup.Count = count;
        if (const std::string counter = text(kCounter); !counter.empty()) {
            try {
                setup.Edits.push_back(model::ParseSetEdit(counter));
            } catch (const model::EEdit&) {
                // not of its form: none
            }
        }
        const int jigs = ini.ReadInteger(section, kJigCount, 0);
        for (int k = 1; k <= jigs && k <= 1000; ++k)
            if (std::string jig = text((kJig + std::to_string(k)).c_str()); !jig.empty())
                setup.Jigs.push_back(std::move(jig));
        const int upload = ini.ReadInteger(section, kUpload, 0);
        if (upload >= 0 && upload <= static_cast<int>(production::TUploadPart::Flash))
            setup.Upload = static_cast<production::TUploadPart>(upload);
        setup.Verify = flag(kVerify, false);
        setup.Backup = flag(kBackup, false);
        setup.Retries = std::max(0, ini.ReadInteger(section, kRetries, 0));
        setup.Redo = flag(kRedo, false);
        setup.NextWait = flag(kNextWait, true);
        setup.Report = text(kReport);
        setup.Operator = text(kOperator);
        setup.Station = text(kStation);
        setup.OnUnit = text(kOnUnit);
        setup.AskUnit = flag(kAskUnit, false);
        setup.UnitParam = text(kUnitParam);
        return setup;
    } catch (const std::exception&) {
        // An unreadable file starts the setup empty, as without one; the port settings report it.
        return std::nullopt;
    }
}

void SaveStationSetup(const std::string& path, const production::TRunSetup& setup) {
    try {
        serial::TIniFile ini(path);
        const char* section = serial::kPreferencesSection;
        const auto text = [&](const char* key, const std::string& value) {
            ini.WriteString(section, key, value);
        };
        const auto number = [&](const char* key, long value) {
            ini.WriteString(section, key, std::to_string(value));
        };
        text(kImage, setup.Image);
        text(kPlan, setup.Plan);
        number(kCount, setup.Count.value_or(0));
        text(kCounter,
             setup.Edits.empty() ? std::string() : setup.Edits.front().Name + "=" + setup.Edits.front().Text);
        number(kJigCount, static_cast<long>(setup.Jigs.size()));
        for (std::size_t k = 0; k < setup.Jigs.size(); ++k)
            text((kJig + std::to_string(k + 1)).c_str(), setup.Jigs[k]);
        number(kUpload, static_cast<long>(setup.Upload));
        number(kVerify, setup.Verify);
        number(kBackup, setup.Backup);
        number(kRetries, setup.Retries);
        number(kRedo, setup.Redo);
        number(kNextWait, setup.NextWait);
        text(kReport, setup.Report);
        text(kOperator, setup.Operator);
        text(kStation, setup.Station);
        text(kOnUnit, setup.OnUnit);
        number(kAskUnit, setup.AskUnit);
        text(kUnitParam, setup.UnitParam);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to store preferences in \"" + path + "\": " + e.what());
    }
}

} // namespace ui
