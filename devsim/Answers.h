#pragma once
// The device's command logic as a pure function: from the device's memory, the transfer under way and one
// input (a whole command line, or one byte of a transfer) to the bytes the device answers, the memory and the
// transfer updated. No I/O, no clock, no lock: the serving engine (SimDevice.cpp) collects the lines, paces
// and writes the answers, and applies the faults that belong to the wire (silence, garbage, delays, latency,
// the hang-up). The answer table itself is in SimDevice.h.

#include "Commands.h"
#include "SimDevice.h"

#include <string>

namespace devsim {

enum class TPhase {
    Line,      // no transfer: the next input is a command line
    ReadPlus,  // "AT+RD_EEP=": one stored byte per "+"
    WriteData, // "AT+WR_EEP=": data bytes, each echoed
    Packets,   // "AT+WRPAKET=": file bytes, padding, checksums
};

// The transfer a command line opened, with its progress.
struct TTransfer {
    TPhase Phase = TPhase::Line;
    long Address = 0;      // first byte address (reads and writes)
    long Count = 0;        // bytes announced by the command
    long Done = 0;         // bytes taken so far (padding included for packets)
    std::string Data;      // bytes written so far, stored when the transfer completes
    unsigned char Sum = 0; // XOR of the current packet's bytes
    int Packet = 0;        // packets of file bytes answered so far
    bool Short = false;    // the ShortCommand fault applies to this exchange
};

struct TAnswer {
    std::string Bytes;          // sent in one go; empty: nothing
    bool CommandAnswer = false; // the answer to a command line (not to a byte of a transfer)
    // AnswerByte only: false when the byte is not part of the transfer (anything but "+" during a read). The
    // transfer has then ended and the byte starts the next command line.
    bool Taken = true;
};

// One command line without its line end. `tooLong`: the line went past kMaxLineBytes and is answered with
// ERROR whatever it holds. A transfer command with a count above 0 leaves `transfer` open.
TAnswer AnswerLine(TState& state, TTransfer& transfer, const TFaults& faults, const std::string& line,
                   bool tooLong = false);

// One byte received while `transfer` is open (its Phase is not Line). The transfer ends (Phase Line) with
// its last byte, its bytes then stored in `state`.
TAnswer AnswerByte(TState& state, TTransfer& transfer, const TFaults& faults, unsigned char byte);

} // namespace devsim
