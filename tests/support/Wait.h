#pragma once
// Waiting on an event in a test: poll a condition with a wide bound, as the machine may be loaded (every
// core busy), instead of sleeping a fixed time.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls `done` until it holds or `timeoutMs` has passed, calling `pause` between polls (default: a 20 ms
// sleep; a window test processes its events there). True when `done` held.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000,
                    const std::function<void()>& pause = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (pause)
            pause();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace testsupport
