#include "ScannedUnits.h"

#include "BatchUnit.h"

namespace production {

TScannedUnits::TScannedUnits(const model::TSession& base, const TRunSetup& options,
                             const model::TTextCodec& codec, std::vector<TUnit> planned,
                             const std::vector<bool>& skip, std::set<std::string> okBefore)
    : Base_(base), Options_(options), Codec_(codec),
      Planned_(options.Plan.empty() ? std::vector<TUnit>() : std::move(planned)),
      OkBefore_(std::move(okBefore)) {
    for (std::size_t k = 0; k < Planned_.size(); ++k) {
        ByName_.emplace(Planned_[k].Name, k);
        Skip_.push_back(k < skip.size() && skip[k]);
        Rows_.push_back(Skip_.back() ? TRow::Skipped : TRow::Open);
    }
}

std::string TScannedUnits::Claim(const std::string& name, std::size_t jig, const std::string& port) {
    std::lock_guard lock(Mutex_);
    const std::string quoted = "unit \"" + name + "\"";
    for (const auto& [other, held] : InHand_)
        if (held.Unit.Name == name)
            return quoted + " is on " + held.Port + " now";
    if (const auto ended = EndedNames_.find(name); ended != EndedNames_.end())
        return quoted + (ended->second == TUnitResult::Ok ? std::string(" is reported ok already")
                                                          : " has a record of this run already (" +
                                                                std::string(ResultText(ended->second)) + ")");
    THeld held;
    held.Port = port;
    if (!Options_.Plan.empty()) {
        const auto it = ByName_.find(name);
        if (it == ByName_.end())
            return quoted + " is not in the plan";
        if (Rows_[it->second] == TRow::Skipped && !Options_.Redo)
            return quoted + " is reported ok already";
        held.Unit = Planned_[it->second];
        held.Planned = static_cast<long>(it->second);
    } else {
        if (OkBefore_.count(RecordText(name)) != 0 && !Options_.Redo)
            return quoted + " is reported ok already";
        if (Options_.Count.value_or(0) > 0 && Named_ >= *Options_.Count)
            return "the run's " + std::to_string(*Options_.Count) + " units are named";
        held.Unit.Row = LastRow_ + 1;
        held.Unit.Name = name;
        for (const TSetEdit& edit : Options_.Edits) {
            const auto counted = CountedText(edit.Text, held.Unit.Row - 1);
            held.Unit.Edits.push_back({edit.Name, counted ? *counted : edit.Text});
        }
    }
    if (!Options_.UnitParam.empty())
        held.Unit.Edits.push_back({Options_.UnitParam, name});
    if (std::string problem = UnitEditsProblem(Base_, held.Unit, Codec_); !problem.empty())
        return problem;
    if (held.Planned >= 0)
        Rows_[static_cast<std::size_t>(held.Planned)] = TRow::InHand;
    else
        LastRow_ = held.Unit.Row;
    ++Named_;
    Unprogrammed_.erase(name);
    InHand_[jig] = std::move(held);
    return {};
}

TUnit TScannedUnits::UnitOf(std::size_t jig) const {
    std::lock_guard lock(Mutex_);
    const auto it = InHand_.find(jig);
    return it == InHand_.end() ? TUnit() : it->second.Unit;
}

void TScannedUnits::Ended(std::size_t jig, TUnitResult result) {
    std::lock_guard lock(Mutex_);
    const auto it = InHand_.find(jig);
    if (it == InHand_.end())
        return;
    EndedNames_[it->second.Unit.Name] = result;
    if (it->second.Planned >= 0)
        Rows_[static_cast<std::size_t>(it->second.Planned)] = TRow::Ended;
    InHand_.erase(it);
}

void TScannedUnits::Released(std::size_t jig) {
    std::lock_guard lock(Mutex_);
    const auto it = InHand_.find(jig);
    if (it == InHand_.end())
        return;
    if (it->second.Planned >= 0) {
        // A unit skipped and taken again by --redo is skipped again.
        const auto k = static_cast<std::size_t>(it->second.Planned);
        Rows_[k] = Skip_[k] ? TRow::Skipped : TRow::Open;
    }
    --Named_;
    Unprogrammed_.insert(it->second.Unit.Name);
    InHand_.erase(it);
}

void TScannedUnits::NamesEnded() {
    std::lock_guard lock(Mutex_);
    NamesEnded_ = true;
}

bool TScannedUnits::Full() const {
    std::lock_guard lock(Mutex_);
    if (!Options_.Plan.empty()) {
        for (const TRow row : Rows_)
            if (row == TRow::Open)
                return false;
        return true;
    }
    return Options_.Count.value_or(0) > 0 && Named_ >= *Options_.Count;
}

bool TScannedUnits::Finished() const {
    const bool full = Full();
    std::lock_guard lock(Mutex_);
    return (full || NamesEnded_) && InHand_.empty();
}

long TScannedUnits::Units() const {
    std::lock_guard lock(Mutex_);
    if (!Options_.Plan.empty())
        return static_cast<long>(Planned_.size());
    return Options_.Count.value_or(0) > 0 ? *Options_.Count
                                          : Named_ + static_cast<long>(Unprogrammed_.size());
}

long TScannedUnits::Skipped() const {
    std::lock_guard lock(Mutex_);
    long skipped = 0;
    for (const TRow row : Rows_)
        skipped += row == TRow::Skipped ? 1 : 0;
    return skipped;
}

} // namespace production
