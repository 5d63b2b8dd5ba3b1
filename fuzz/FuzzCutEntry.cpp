// The entry cut: six fields, the sixth the rest of the line. With at least five separators the fields joined
// by "|" give the line back; the first five never hold "|"; the records take the fields in their places.

#include "FuzzCommon.h"
#include "Reference.h"
#include "model/DeviceMap.h"

#include <cstddef>
#include <cstdint>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto f = model::CutEntry(line);
    const auto ref = RefCut(line);
    for (std::size_t k = 0; k < 6; ++k)
        Check(f[k] == ref[k], "field " + std::to_string(k + 1) + " differs from the reference");
    for (std::size_t k = 0; k < 5; ++k)
        Check(f[k].find('|') == std::string::npos, "a leading field holds a separator");

    std::size_t separators = 0;
    for (char c : line)
        separators += c == '|';
    if (separators >= 5)
        Check(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4] + "|" + f[5] == line,
              "the fields do not join back into the line");
    else
        Check(f[5].find('|') == std::string::npos, "field 6 holds a separator with fewer than five");

    const model::TParam p = model::ParamFromEntry(line);
    Check(p.Name == f[0] && p.Address == f[1] && p.TypeCode == f[2] && p.Length == f[3] &&
              p.TableMode == f[4] && p.Description == f[5] && p.Value.empty(),
          "ParamFromEntry places");
    const model::TUFile u = model::FileFromEntry(line);
    Check(u.Name == f[0] && u.Address == f[1] && u.TypeCode == f[2] && u.Offset == f[3] && u.MaxLen == f[4] &&
              u.Description == f[5] && u.Path.empty(),
          "FileFromEntry places");
    return 0;
}
