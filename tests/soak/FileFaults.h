#pragma once
// Failures injected into the C library calls that a save makes, for the data-safety tests. The test
// executable is linked with -Wl,--wrap for these calls, so the model's own calls pass through the wrappers;
// the wrappers do nothing until a fault is armed.

#include <string>

namespace soak {

enum class TFileCall { None, Create, Write, Flush, Sync, Close, Rename };

struct TFileFault {
    TFileCall Call = TFileCall::None;
    int Error = 0;       // errno the failing call sets
    long AfterBytes = 0; // Write: bytes that still go through before the failure
    bool Kill = false;   // instead of failing, the process sends itself `Signal` at that point
    int Signal = 9;      // SIGKILL; SIGTERM and SIGINT test the removal of the temporary file
};

// Arms the fault for the calls from now on (one at a time; None disarms).
void ArmFileFault(const TFileFault& fault);

} // namespace soak
