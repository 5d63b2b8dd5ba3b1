#pragma once
// Test helpers: a pseudo-terminal per test (the test keeps its own slave descriptor open, as the simulated
// device does, so the master sees no hang-up while the port under test opens and closes), a temporary folder
// per test, and a look at the line settings the kernel holds.

#include "tests/support/TestFiles.h"

#include <chrono>
#include <string>

namespace serial::test {

class TPty {
public:
    TPty();
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& Name() const { return FName; }
    int Master() const { return FMaster; }
    int Slave() const { return FSlave; }

    // Writes all bytes to the master (the device side).
    void Send(const std::string& bytes) const;
    // Reads from the master until `count` bytes came or `bound` passed; returns what came.
    std::string Receive(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    // Bytes the master could read right now, without waiting.
    std::string Pending() const;
    // Waits (bounded) until the slave's input queue holds `count` bytes; returns the last count seen.
    int WaitForInput(int count, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    // Hangs the line up from the device side.
    void CloseMaster();
    // Turns echo on on the tty, as a stray program might; the port's raw mode turns it off again.
    void SetEcho() const;

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FName;
};

// The kernel's view of a tty's line settings (TCGETS2).
struct TLineView {
    unsigned InputSpeed = 0;
    unsigned OutputSpeed = 0;
    int DataBits = 0;
    bool ParityEnable = false;
    bool ParityOdd = false;
    bool MarkSpace = false; // CMSPAR
    bool TwoStopBits = false;
    bool CtsRts = false;
    bool XonOut = false; // IXON
    bool XonIn = false;  // IXOFF
    bool ParityCheck = false;
    unsigned char StartChar = 0;
    unsigned char StopChar = 0;
    bool Canonical = false;
    bool Echo = false;
    bool OutputProcessing = false;
    bool Local = false; // CLOCAL
    bool Read = false;  // CREAD
};
TLineView ReadLineView(int fd);

// The shared folder and file helpers.
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

} // namespace serial::test
