#include "ArgCursor.h"

namespace cli {

bool TArgCursor::Next() {
    while (Pos_ < Args_.size()) {
        Current_ = &Args_[Pos_++];
        if (OptionsEnded_ || *Current_ != "--")
            return true;
        OptionsEnded_ = true;
    }
    Current_ = nullptr;
    return false;
}

bool TArgCursor::IsOption() const {
    return !OptionsEnded_ && Current_->size() > 1 && (*Current_)[0] == '-';
}

bool TArgCursor::TakePositional() {
    if (IsOption())
        return false;
    Positional_.push_back(*Current_);
    return true;
}

std::optional<std::string> TArgCursor::Value(const std::string& name) {
    if (!IsOption())
        return std::nullopt;
    const std::string& arg = *Current_;
    if (arg == name) {
        if (Pos_ >= Args_.size())
            throw EUsage(name + " needs a value");
        return Args_[Pos_++];
    }
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

std::vector<std::string> TArgCursor::Rest() {
    std::vector<std::string> rest(Args_.begin() + static_cast<std::ptrdiff_t>(Pos_), Args_.end());
    Pos_ = Args_.size();
    return rest;
}

} // namespace cli
