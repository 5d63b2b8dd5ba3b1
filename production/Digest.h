#pragma once
// SHA-256 digests that a unit's record carries: of the image every unit got and of the map it names, so that
// a record says with which files a unit was programmed and a later run can tell when they have changed.

#include <string>
#include <string_view>

namespace production {

// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The digest of a whole input file, read as every input is (a regular file, bounded in size). Throws
// fileio::EFileError.
std::string FileSha256(const std::string& path);

} // namespace production
