#include "production/RunSetup.h"

#include "production/RecordStore.h"
#include "protocol/UploadWords.h"

#include <iterator>

namespace production {

protocol::TUploadWhat UploadWhatOf(TUploadPart part) {
    static_assert(std::size(protocol::kRunUploads) == static_cast<std::size_t>(TUploadPart::Flash) + 1,
                  "one run upload per upload part, in the part's order");
    return protocol::kRunUploads[static_cast<std::size_t>(part)];
}

std::optional<TUploadPart> FindUploadPart(const std::string& word) {
    for (std::size_t k = 0; k < std::size(protocol::kRunUploads); ++k)
        if (word == protocol::UploadWord(protocol::kRunUploads[k]))
            return static_cast<TUploadPart>(k);
    return std::nullopt;
}

const char* UploadPartText(TUploadPart part) {
    return protocol::UploadWord(UploadWhatOf(part));
}

std::vector<TRunProblem> RunSetupProblems(const TRunSetup& setup) {
    using K = TRunProblemKind;
    std::vector<TRunProblem> problems;
    if (!setup.UnitParam.empty() && !setup.AskUnit)
        problems.push_back({K::UnitParamWithoutScanner, setup.UnitParam, {}, {}});
    // Scanned names need neither: without a plan or a count the run lasts until the names end.
    if (!setup.Plan.empty() && setup.Count)
        problems.push_back({K::PlanAndCount, {}, {}, {}});
    if (setup.Plan.empty() && !setup.Count && !setup.AskUnit)
        problems.push_back({K::NoUnits, {}, {}, {}});
    if (setup.Count && *setup.Count <= 0)
        problems.push_back({K::CountZero, {}, {}, {}});
    if (setup.Image.empty())
        problems.push_back({K::NoImage, {}, {}, {}});
    if (!setup.Lot.empty() && !IsDatabaseUri(setup.Report))
        problems.push_back({K::LotWithoutDatabase, setup.Lot, {}, {}});
    if (setup.KeepBackups && !setup.Backup)
        problems.push_back({K::KeepBackupsWithoutBackup, std::to_string(*setup.KeepBackups), {}, {}});
    if (setup.Plan.empty() && setup.Report.empty())
        problems.push_back({K::NoReport, {}, {}, {}});
    // One jig under one name twice; under two names of one device the check finds it (SameDevice).
    for (std::size_t i = 0; i < setup.Jigs.size(); ++i)
        for (std::size_t j = i + 1; j < setup.Jigs.size(); ++j)
            if (setup.Jigs[i] == setup.Jigs[j])
                problems.push_back({K::JigTwice, setup.Jigs[i], {}, {}});
    return problems;
}

} // namespace production
