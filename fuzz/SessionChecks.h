#pragma once
// Checks shared by the map and image fuzz targets.

#include "Reference.h"
#include "model/Session.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

// A session with the small sample map loaded (New), so that "unchanged after a failure" means something.
model::TSession SessionWithSample();

// The session holds the reference map's description and entries (fields as the reference cuts them), page
// rows named like their entries, MapFile/DefFile from `mapPath`, and ImageName. `imageLines` (lines 3.. of an
// image) gives the expected display texts and table Values; null: every value and display text is empty.
// Returns how many image lines the map's entries take.
std::size_t CheckLoadedLike(const model::TSession& s, const TRefMap& ref, const std::string& mapPath,
                            const std::string& imageName, const std::vector<std::string>* imageLines);

// Gives every row a display text, every table parameter a Value and every user file a Path, cut from `seed`
// (so that some of them hold CR, LF, '|' or any other byte).
void FillValuesFrom(model::TSession& s, const std::string& seed);

// Writes the session as an image next to its map and reads it back into a fresh session: the write fails when
// and only when a text holds LF (leaving no file), and otherwise every value reads back as written.
void CheckImageRoundTrip(const model::TSession& s);

} // namespace fuzz

namespace fuzz {

// Opens `imageBytes` as an image (written to a scratch file) in a session holding the sample, and checks the
// outcome against the reference reading of the map it names in DeviceDir; a loaded image is then saved and
// read back (CheckImageRoundTrip).
void CheckOpen(const std::string& imageBytes);

} // namespace fuzz
