#pragma once
// The station's last setup in serial.ini ([Preferences], keys beginning with "Station"), so that File >
// Production Run... starts with the fields of the run before, also after a restart. Written through the INI
// writer, which keeps every other line of the file as it was.

#include "production/StationRun.h"

#include <optional>
#include <string>

namespace ui {

// The stored setup; none when the file cannot be read or holds none. Fields that are missing or not of their
// form keep their defaults.
std::optional<production::TRunSetup> LoadStationSetup(const std::string& path);
// Stores `setup`. Throws std::runtime_error "Failed to store preferences in \"PATH\": reason"; the file is
// then left as it was.
void SaveStationSetup(const std::string& path, const production::TRunSetup& setup);

} // namespace ui
