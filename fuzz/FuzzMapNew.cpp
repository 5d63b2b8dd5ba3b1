// The map reader for New: the session takes over exactly what the file says, or stays as it was; a map read
// and then written as an image (with values filled in) reads back the same values.

#include "FuzzCommon.h"
#include "Reference.h"
#include "SessionChecks.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"

#include <cstddef>
#include <cstdint>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    model::TSession session = SessionWithSample();
    const model::TSession before = session;
    const std::string mapPath = session.DeviceDir + "fz.map";
    WriteFile(mapPath, bytes);

    const TRefMap ref = RefReadMap(SplitLines(bytes));
    std::vector<std::string> log;
    model::TReadResult result{};
    bool cutShort = false;
    try {
        result = model::ReadDeviceMap(session, mapPath, model::TMapMode::New,
                                      [&](const std::string& l) { log.push_back(l); });
    } catch (const model::EMapError&) {
        cutShort = true;
    }

    if (ref.Outcome != TRefMap::Loaded) {
        Check(ref.Outcome == TRefMap::BadHeader ? (!cutShort && result == model::TReadResult::BadHeader)
                                                : cutShort,
              "outcome differs from the reference");
        Check(SameDescription(session, before), "a failed New changed the session");
        return 0;
    }
    Check(!cutShort && result == model::TReadResult::Loaded, "a well-formed map was not loaded");
    CheckLoadedLike(session, ref, mapPath, "new", nullptr);
    Check(log.size() == 5 && log[2] == std::to_string(ref.Eeprom.size()) + " EEPROM parameters created..." &&
              log[3] == std::to_string(ref.Flash.size()) + " FLASH parameters created..." &&
              log[4] == std::to_string(ref.Files.size()) + " USER FILES parameters created...",
          "count lines of New");

    FillValuesFrom(session, bytes);
    CheckImageRoundTrip(session);
    return 0;
}
