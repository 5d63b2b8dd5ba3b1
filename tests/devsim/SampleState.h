#pragma once
// The device state the answer tests start from: one value of each kind.

#include "devsim/SimDevice.h"

namespace devsim::test {

inline TState SampleState() {
    TState s;
    s.Identity = "Model A";
    s.Clock = "10/01/01,09:05";
    s.EepromBytes = {{20, 1}, {32, 'H'}, {33, 'i'}, {34, 0}};
    s.EepromInts = {{16, "12"}};
    s.FlashStrings = {{0, "2"}};
    return s;
}

} // namespace devsim::test
