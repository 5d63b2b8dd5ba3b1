#pragma once
// Value tables: "<TABLE name>" ... "</TABLE>" blocks after the user file section of a map. Read afresh from
// the map file at every call; nothing is cached.

#include "Records.h"

#include <string>
#include <vector>

namespace model {

// "T": the whole Name; "M": the part of Name before its first "#" (empty when there is none).
std::string TableName(const TParam& param);
// Cuts a row line at its first "|": Label before it, Value after it; no "|": empty Label, whole line as
// Value.
TParTable CutTableRow(const std::string& line);

// The rows of the parameter's table in `mapFile`. Throws std::runtime_error(notFoundText) when the heading is
// missing (or is the file's last line), "MAP file invalid: Missing END OF TABLE!" when the file ends inside
// the table, and EFileError when the map cannot be opened.
std::vector<TParTable> LoadValueTable(const std::string& mapFile, const TParam& param,
                                      const std::string& notFoundText);

// The display text for a table parameter's Value: the label of the first row with that value; when none (or
// the label is empty): the Value itself ("T"), or Value + " [Value not recognized!]" ("M").
std::string LookupLabel(const std::string& mapFile, const TParam& param);
// The same display text from the table's rows, read already.
std::string LabelIn(const std::vector<TParTable>& rows, const TParam& param);

} // namespace model
