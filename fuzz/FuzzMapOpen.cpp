// The map reader for Open: a fuzzed map and a fuzzed image. The first two bytes give the length of the map
// part (little-endian, clipped to what there is); the rest is the image.

#include "FuzzCommon.h"
#include "SessionChecks.h"

#include <cstddef>
#include <cstdint>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::size_t mapLen = data[0] | (static_cast<std::size_t>(data[1]) << 8);
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (mapLen > rest.size())
        mapLen = rest.size();
    WriteFile(ScratchDir() + "/app/Device/fz.map", rest.substr(0, mapLen));
    CheckOpen(rest.substr(mapLen));
    return 0;
}
