#include "production/StationRun.h"

#include "fileio/FileIo.h"
#include "model/Image.h"
#include "model/Session.h"

#include <filesystem>

namespace production {

TRunSetup SetupForFile(const std::string& planOrImage) {
    TRunSetup setup;
    // Only the first line is looked at, without blocking: the file may be anything (a FIFO, a device).
    const std::string first = fileio::FirstLineOf(planOrImage, 64);
    std::error_code ec;
    const bool readable = std::filesystem::is_regular_file(planOrImage, ec);
    // An image that cannot be read (yet) is still told by its name; the setup then says what is wrong.
    const std::string extension = std::filesystem::path(planOrImage).extension().string();
    const bool image = first == model::kImageHeader || (!readable && model::FoldCase(extension) == ".bin");
    (image ? setup.Image : setup.Plan) = planOrImage;
    return setup;
}

const char* ResultText(TUnitResult result) {
    switch (result) {
    case TUnitResult::Ok:
        return "ok";
    case TUnitResult::Cancelled:
        return "cancelled";
    case TUnitResult::NoUnit:
        return "no unit";
    case TUnitResult::Failed:
        break;
    }
    return "failed";
}

void TRunObserver::HookFailed(std::size_t jig, const std::string& unit, const std::string&,
                              const std::string& problem) {
    Note(jig, "unit " + unit + ": " + problem);
}

long TRunTotals::Left() const {
    const long left = Units - Skipped - Programmed - Failed;
    return left > 0 ? left : 0;
}

double TRunTotals::UnitsPerHour() const {
    const long ended = Programmed + Failed;
    if (ended == 0 || ElapsedSeconds < 1)
        return 0;
    return static_cast<double>(ended) * 3600.0 / ElapsedSeconds;
}

} // namespace production
