#pragma once
// The program's four-part version, read back from an executable file.

#include <cstdint>
#include <string>

namespace ui {

// "major.minor.release (Build: build)", each number in decimal without leading zeros,
// e.g. 1.1.0 (Build: 55) for the file version 1.1.0.55.
std::string VersionText(std::uint32_t fileVersionMS, std::uint32_t fileVersionLS);

// Reads the version record of the executable at `path` (a 64-bit or 32-bit ELF file with a ".teq_version"
// section) and returns its VersionText. Throws std::runtime_error("Can't get file version information for " +
// path) when the file cannot be read or carries no record.
std::string FileVersionText(const std::string& path);

} // namespace ui
