#include "production/StepTracker.h"

namespace production {

namespace {

std::string Of(long long index, long long count) {
    return std::to_string(index) + (count > 0 ? " of " + std::to_string(count) : std::string());
}

} // namespace

TUnitStep TStepTracker::Step(const protocol::TProgress& progress) {
    using TKind = protocol::TProgress::TStep;
    TUnitStep step;
    step.Jig = Jig_;
    step.Unit = Unit_;
    step.Attempt = Attempt_;
    switch (progress.Step) {
    case TKind::Command:
        step.Step = progress.Command;
        break;
    case TKind::Parameter:
        step.Step = progress.List + " parameter " + Of(progress.Index, progress.Count) + ": " + progress.Name;
        step.Done = progress.Count > 0 ? progress.Index - 1 : 0;
        step.Total = progress.Count;
        break;
    case TKind::File:
        step.Step = "File " + Of(progress.Index, progress.Count) + ": " + progress.Name + ", packet " +
                    Of(progress.Packet, progress.Packets);
        step.Done = static_cast<long>(progress.Packet);
        step.Total = static_cast<long>(progress.Packets);
        break;
    }
    return step;
}

std::optional<TUnitStep> TStepTracker::Report(const protocol::TProgress& progress,
                                              std::chrono::steady_clock::time_point now) {
    if (progress.Step == protocol::TProgress::TStep::Command) {
        Last_.reset();
        return Step(progress);
    }
    if (Last_ && now - *Last_ < kStepGap)
        return std::nullopt;
    Last_ = now;
    return Step(progress);
}

} // namespace production
