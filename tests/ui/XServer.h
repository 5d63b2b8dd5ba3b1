#pragma once
// A private X server for the tests that deliver real input: Xvfb on a display number it picks itself
// (-displayfd), with no window manager, stopped when the object goes.

#include <string>
#include <sys/types.h>

namespace uitest {

class TXServer {
public:
    TXServer() = default;
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    ~TXServer() { Stop(); }

    // Starts Xvfb and waits (up to 60 s) for it to name its display; false with `Error` set on failure.
    bool Start();
    void Stop();
    // ":N".
    const std::string& Display() const { return Display_; }
    const std::string& Error() const { return Error_; }

private:
    pid_t Pid_ = -1;
    std::string Display_;
    std::string Error_;
};

// A light window manager (openbox) on the display named by DISPLAY, for the tests that run the window the
// way a desktop has it: focus, activation and stacking are then the manager's.
class TWindowManager {
public:
    TWindowManager() = default;
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;
    ~TWindowManager() { Stop(); }

    // Starts the manager and waits (up to 60 s) until it manages the screen; false with `Error` set on
    // failure (not installed, or it never took the screen).
    bool Start();
    void Stop();
    const std::string& Error() const { return Error_; }

private:
    pid_t Pid_ = -1;
    std::string Error_;
};

} // namespace uitest
