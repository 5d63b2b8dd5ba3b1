// The image reader against fixed maps: the shipped sample maps lie in DeviceDir under their own names, and
// the input is a whole image file (its line 2 names the map it is read with).

#include "FuzzCommon.h"
#include "SessionChecks.h"

#include <cstddef>
#include <cstdint>

#ifndef VANTREL_SOURCE_DIR
#error "VANTREL_SOURCE_DIR must name the source tree"
#endif

using namespace fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"unit.map", "vantrel-x2.map"})
        WriteFile(ScratchDir() + "/app/Device/" + name,
                  ReadFile(std::string(VANTREL_SOURCE_DIR "/Device/") + name));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckOpen(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
