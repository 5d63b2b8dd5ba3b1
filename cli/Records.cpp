#include "Records.h"

#include "JsonWriter.h"
#include "model/Messages.h"
#include "production/BatchPlan.h"
#include "production/PgRecords.h"
#include "production/RecordStore.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace cli {

namespace {

using json = nlohmann::ordered_json;
using production::TerminalText;

struct TCounts {
    long Ok = 0, Failed = 0, Claimed = 0, Cancelled = 0;
    void Add(const std::string& state) {
        if (state == "ok")
            ++Ok;
        else if (state == "failed")
            ++Failed;
        else if (state == "claimed")
            ++Claimed;
        else if (state == "cancelled")
            ++Cancelled;
    }
    std::string Text() const {
        return std::to_string(Ok) + " ok, " + std::to_string(Failed) + " failed, " + std::to_string(Claimed) +
               " claimed, " + std::to_string(Cancelled) + " cancelled";
    }
    json Json() const {
        return {{"ok", Ok}, {"failed", Failed}, {"claimed", Claimed}, {"cancelled", Cancelled}};
    }
};

// Seconds since the epoch of an ISO 8601 UTC time as the records write it ("2027-01-03T00:59:51.409Z");
// nullopt for any other text.
std::optional<double> EpochOf(const std::string& time) {
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) < 6)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(timegm(&tm)) + ms / 1000.0;
}

} // namespace

int RunRecords(const TCliOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& source = options.Files.at(0);
    const bool database = production::IsDatabaseUri(source);
    std::vector<production::TLotUnit> units;
    try {
        if (database) {
            units = production::PgLotUnits(source, options.Lot);
        } else {
            for (production::TUnitRow& row : production::ReportUnits(source))
                units.push_back({"", std::move(row)});
        }
    } catch (const std::exception& e) {
        err << TerminalText(model::BoxText(e.what())) << '\n';
        return 2;
    }

    TCounts all;
    std::map<std::string, TCounts> stations;
    std::optional<double> first, last;
    long ended = 0;
    for (const production::TLotUnit& unit : units) {
        all.Add(unit.Row.State);
        stations[unit.Row.Station].Add(unit.Row.State);
        if (unit.Row.State != "ok" && unit.Row.State != "failed")
            continue;
        ++ended;
        if (const auto at = EpochOf(unit.Row.Time)) {
            first = first ? std::min(*first, *at) : *at;
            last = last ? std::max(*last, *at) : *at;
        }
    }
    // Units ended per hour between the first and the last that ended; none before two have.
    std::optional<double> perHour;
    if (ended > 1 && first && last && *last > *first)
        perHour = (ended - 1) * 3600.0 / (*last - *first);
    const bool lots = database && options.Lot.empty();

    if (options.Json) {
        json list = json::array();
        for (const production::TLotUnit& unit : units) {
            json entry;
            if (database)
                entry["lot"] = unit.Lot;
            entry["unit"] = unit.Row.Unit;
            entry["state"] = unit.Row.State;
            entry["station"] = unit.Row.Station;
            entry["operator"] = unit.Row.Operator.empty() ? json(nullptr) : json(unit.Row.Operator);
            entry["time"] = unit.Row.Time;
            entry["values"] = unit.Row.Values;
            list.push_back(std::move(entry));
        }
        json summary = {{"units", static_cast<long>(units.size())}};
        summary.update(all.Json());
        json perStation = json::object();
        for (const auto& [station, counts] : stations)
            perStation[station] = counts.Json();
        summary["stations"] = std::move(perStation);
        summary["unitsPerHour"] = perHour ? json(std::round(*perHour * 10) / 10) : json(nullptr);
        out << EscapeWideControls(json{{"units", std::move(list)}, {"summary", std::move(summary)}}.dump(
                   2, ' ', false, json::error_handler_t::replace))
            << '\n';
        return 0;
    }
    for (const production::TLotUnit& unit : units) {
        std::string line = (lots ? TerminalText(unit.Lot) + "\t" : std::string()) +
                           TerminalText(unit.Row.Unit) + "\t" + unit.Row.State + "\t" +
                           TerminalText(unit.Row.Station) + "\t" + TerminalText(unit.Row.Operator) + "\t" +
                           TerminalText(unit.Row.Time);
        out << line << '\n';
    }
    out << "Records: " << units.size() << (units.size() == 1 ? " unit, " : " units, ") << all.Text() << '\n';
    for (const auto& [station, counts] : stations)
        out << "  station " << (station.empty() ? std::string("(none)") : TerminalText(station)) << ": "
            << counts.Text() << '\n';
    char rate[32] = "-";
    if (perHour)
        std::snprintf(rate, sizeof rate, "%.1f", *perHour);
    out << "  units per hour: " << rate << '\n';
    return 0;
}

} // namespace cli
