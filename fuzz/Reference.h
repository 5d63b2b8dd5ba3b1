#pragma once
// A second, deliberately plain reading of the map, image and value table formats, written from the file
// formats alone and sharing no code with the model. The fuzz targets compare the model's readers against it.

#include "model/Records.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

// An entry line cut into its six fields by splitting at '|': fields 1..5 are the first five pieces when there
// are at least five separators; with s < 5 separators the first s pieces, empty fields up to 5, and the text
// after the last separator as field 6.
std::array<std::string, 6> RefCut(const std::string& line);

struct TRefMap {
    enum TOutcome { Loaded, BadHeader, CutShort } Outcome = Loaded;
    std::array<std::string, 4> Identity;           // name, HW, SW, description
    std::vector<std::string> Eeprom, Flash, Files; // entry lines of each section
    int SectionsComplete = 0;                      // 0..3: sections read up to their end line
};
TRefMap RefReadMap(const std::vector<std::string>& lines);

struct TRefTable {
    enum TOutcome { Found, NotFound, MissingEnd } Outcome = Found;
    std::vector<model::TParTable> Rows;
};
TRefTable RefLoadTable(const std::vector<std::string>& mapLines, const model::TParam& param);
// Label for a table parameter's Value; nullopt when the table cannot be loaded (the lookup fails).
std::optional<std::string> RefLookupLabel(const std::vector<std::string>& mapLines,
                                          const model::TParam& param);

bool RefIsTable(const std::string& tableMode);

} // namespace fuzz
