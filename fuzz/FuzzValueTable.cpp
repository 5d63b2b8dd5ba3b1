// The value table lookups. Input: line 1 is the TableMode, line 2 the parameter's Name, line 3 its Value; the
// whole input is also the map file, so the fuzzer can place headings and rows anywhere, the first lines
// included.

#include "FuzzCommon.h"
#include "Reference.h"
#include "model/ValueTable.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitLines(bytes);
    model::TParam p;
    p.TableMode = lines.size() > 0 ? lines[0] : "";
    p.Name = lines.size() > 1 ? lines[1] : "";
    p.Value = lines.size() > 2 ? lines[2] : "";
    const std::string mapPath = ScratchDir() + "/table.map";
    WriteFile(mapPath, bytes);

    const TRefTable ref = RefLoadTable(lines, p);
    try {
        auto rows = model::LoadValueTable(mapPath, p, "not found");
        Check(ref.Outcome == TRefTable::Found, "a table was found that the reference does not find");
        Check(rows.size() == ref.Rows.size(), "row count");
        for (std::size_t k = 0; k < rows.size(); ++k)
            Check(rows[k].Label == ref.Rows[k].Label && rows[k].Value == ref.Rows[k].Value, "row differs");
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        if (ref.Outcome == TRefTable::NotFound)
            Check(what == "not found", "not-found text: " + what);
        else if (ref.Outcome == TRefTable::MissingEnd)
            Check(what == "MAP file invalid: Missing END OF TABLE!", "missing-end text: " + what);
        else
            Fail("the table was not loaded: " + what);
    }

    const auto label = RefLookupLabel(lines, p);
    try {
        std::string got = model::LookupLabel(mapPath, p);
        Check(label.has_value() && got == *label, "LookupLabel differs from the reference");
    } catch (const std::runtime_error& e) {
        Check(!label.has_value(), std::string("LookupLabel failed: ") + e.what());
        const std::string what = e.what();
        Check(what == "MAP file invalid!" || what == "MAP file invalid: Missing END OF TABLE!",
              "LookupLabel failure text: " + what);
    }

    // A row line cuts at its first '|'.
    for (const auto& line : lines) {
        auto row = model::CutTableRow(line);
        auto bar = line.find('|');
        Check(bar == std::string::npos
                  ? (row.Label.empty() && row.Value == line)
                  : (row.Label + "|" + row.Value == line && row.Label.find('|') == std::string::npos),
              "CutTableRow");
    }
    return 0;
}
