#include "protocol/StopSignals.h"

#include <atomic>
#include <signal.h>

namespace protocol {

namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kGroupSlots = 64;
std::atomic<pid_t> gGroups[kGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

extern "C" void OnStopSignal(int number) {
    if (gStopSignal.exchange(number) != 0) {
        // A second signal: the operator wants out now, and nothing the run started stays behind.
        for (std::atomic<pid_t>& group : gGroups)
            if (const pid_t g = group.load(); g > 0)
                ::kill(-g, SIGKILL);
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
}

} // namespace

TStopSignals::TStopSignals() : TStopSignals({kStopSignals[0], kStopSignals[1], kStopSignals[2]}) {}

TStopSignals::TStopSignals(std::initializer_list<int> signals) : Signals_(signals), Old_(signals.size()) {
    gStopSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < Signals_.size(); ++k)
        ::sigaction(Signals_[k], &action, &Old_[k]);
}

TStopSignals::~TStopSignals() {
    for (std::size_t k = 0; k < Signals_.size(); ++k)
        ::sigaction(Signals_[k], &Old_[k], nullptr);
}

bool TStopSignals::Requested() {
    return gStopSignal.load() != 0;
}

TStopGroup::TStopGroup(pid_t group) {
    for (int k = 0; k < kGroupSlots && group > 0; ++k) {
        pid_t free = 0;
        if (gGroups[k].compare_exchange_strong(free, group)) {
            Slot_ = k;
            return;
        }
    }
}

TStopGroup::~TStopGroup() {
    if (Slot_ >= 0)
        gGroups[Slot_].store(0);
}

void IgnoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace protocol
