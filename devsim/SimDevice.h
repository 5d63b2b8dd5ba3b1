#pragma once
// A simulated device on a pseudo-terminal: answers the device's AT command set from an in-memory state, with
// switchable faults and optional pacing at a real line rate. Used by tests, scripts and benchmarks, and
// served by the vantrel-devsim executable.
//
// Every command line ends at its LF (a CR right before it is dropped); every answer line ends in CR LF. The
// lines the tool drops are an echo of the command line (shown as <cmd>), empty lines and "OK":
//
//   ATI                 <cmd>, identity, OK
//   AT+RD_EEP=a,n       <cmd>; then per "+" received the next stored byte (a, a+1, ...); after the n-th byte
//                       OK for n > 1, or an empty line and OK for n == 1 (the tool reads two lines after a
//                       one-byte read; reading a one-byte text it takes one and purges the other); n == 0:
//                       <cmd>, OK at once
//   AT+RD_INT_EEP=a     <cmd>, "", value, OK          (value "0" when never written)
//   AT+RD_STR_AT=a      <cmd>, "", value, "", OK      (value empty when never written)
//   AT+TIME?            <cmd>, clock text, OK         (the clock is fixed: the text last set)
//   AT+TIME=d,t         <cmd>, "", OK                 (the clock text becomes "d,t")
//   AT+WR_EEP=a,n       <cmd>; each of the n data bytes echoed; then "", OK (the bytes stored before them)
//   AT+WR_INT_EEP=a,v   <cmd>, "", OK                 (v must be a 32-bit integer text; stored as sent)
//   AT+WR_STR_AT=a,v    <cmd>, "", "", "", OK         (v is everything after the first ",")
//   AT+ADR=a            <cmd>, "", OK                 (the next file goes to a)
//   AT+WRPAKET=n        <cmd>, OK, then the byte 0x06; then takes n / 64 + 1 packets of 64 bytes: the n file
//                       bytes and zero padding (a whole packet of it when n is a multiple of 64, n = 0
//                       included). After each packet of 64 file bytes one checksum byte (their XOR); none
//                       after the last packet. The n bytes become the file at the address of the last AT+ADR.
//   anything else       ERROR (one line; also for a malformed or out-of-range number)
//
// Numbers are plain decimal digits, leading zeros allowed: 0 <= a < 2^31; 0 <= n <= 2^24 for AT+WRPAKET. The
// count n of AT+RD_EEP and AT+WR_EEP is a signed 32-bit decimal as the tool writes a Length ("+16", "-1") of
// at most 65536; one of 0 or less is answered as n == 0 (no byte). Empty lines and bytes between commands
// (line ends, a stray "+", zero bytes) are ignored. A command line over 64 KiB is answered with ERROR.
// Unwritten EEPROM bytes read as 0. A transfer (the "+" of a read, the data bytes of a write, the packets)
// that hears nothing from the tool for 2000 ms after the device's last byte is abandoned, nothing of it
// stored; a byte other than "+" during a read also ends the read and starts the next command line.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace devsim {

// Faults and pacing; every switch is off by default. Delays and latency are in milliseconds (>= 0).
struct TFaults {
    bool Silent = false;        // receives (and records) everything, answers nothing at all
    std::string Identity;       // non-empty: "ATI" answers this identity instead of the state's
    std::string ShortCommand;   // non-empty: answers to command lines starting with this text lack their
                                // last line (e.g. "ATI" gives 2 lines, "AT+RD_EEP=" its final line)
    int FirstByteDelayMs = 0;   // delay before the first byte of the answer to every command line
    int InterByteDelayMs = 0;   // delay before every further byte sent within one command's exchange
    int BadChecksumPacket = 0;  // k >= 1: packet k of every "AT+WRPAKET=" transfer gets a wrong checksum
    bool NoEcho = false;        // "AT+WR_EEP=" data bytes are stored but get no echo byte
    long HangUpAfterBytes = -1; // n >= 0: when the n-th byte of a HangUpCommand exchange has been received
                                // (counted from the first byte of its command line, CR LF included; a line
                                // longer than n counts as reaching n at its LF), the device closes the line
                                // instead of answering that byte: the tool sees a hang-up. The device then
                                // serves nothing until Stop() and Start()
    std::string HangUpCommand = "AT+WRPAKET="; // the command (line prefix) that HangUpAfterBytes applies to
    std::string Garbage;                       // bytes sent before the answer to every command line
    // Pacing. BaudRate > 0: bytes pass at BaudRate / FrameBits bytes per second in both directions (a
    // received byte is taken only once it would have arrived; answer bytes leave no faster). 0 = as fast as
    // possible.
    long BaudRate = 0;
    int FrameBits = 10; // bits per byte on the line: start + 8 data + stop for 8N1
    int LatencyMs = 0;  // added before every answer (each line answer, echo, "+" byte, checksum),
                        // as a USB adapter's latency timer would
};

// The whole device state. Texts and bytes are 8-bit, unconverted.
struct TState {
    std::string Identity = "SIMULATED DEVICE"; // "ATI" line 2
    std::string Clock = "26/12/24,12:00";      // "AT+TIME?" line 2
    std::map<long, unsigned char> EepromBytes; // "c"/"b" parameters, by byte address
    std::map<long, std::string> EepromInts;    // "i" parameters, by address, as text
    std::map<long, std::string> FlashStrings;  // FLASH parameters, by address
    std::map<long, std::string> Files;         // stored files by address (padding removed)
    long FileAddress = 0;                      // where the next "AT+WRPAKET=" file goes
};

// Thrown by Start() when the pseudo-terminal cannot be opened, and by StateFromMap for unreadable files.
class ESimDevice : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSimDevice {
public:
    explicit TSimDevice(TState initial = {});
    ~TSimDevice(); // stops
    TSimDevice(const TSimDevice&) = delete;
    TSimDevice& operator=(const TSimDevice&) = delete;

    // Start(), Stop() and the destructor are owner-thread-only: call them from the one thread that owns the
    // device, never while another thread is in one of them. Every other call is thread-safe.
    //
    // Opens a pseudo-terminal (raw), keeps its own slave descriptor open so that the tool may open and close
    // the port any number of times, and starts the serving thread. Throws ESimDevice. Start on a started
    // device does nothing; after Stop() a new pseudo-terminal (a new path) is opened, the state kept.
    void Start();
    // Stops the thread and closes the pseudo-terminal; a client's open port sees a hang-up. Idempotent.
    void Stop();
    // The slave path the tool opens, e.g. "/dev/pts/7"; empty before Start(). Thread-safe.
    std::string PortPath() const;

    // The observers below first wait (at most 2000 ms) until the device has taken every byte the tool has
    // sent and is waiting for more, so a test may call them right after an exchange. Thread-safe.
    TState State() const;          // a snapshot of the whole state
    std::string Received() const;  // every byte received from the tool since Start() or ClearReceived()
    std::string DumpState() const; // the whole state as JSON (see StateToJson)
    bool HungUp() const;           // true once a HangUpAfterBytes fault has closed the line

    void ClearReceived();
    void SetFaults(const TFaults& faults); // thread-safe; takes effect at the next command line
    void SetState(const TState& state);    // thread-safe; replaces the whole state

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The state as JSON: {"Identity":..., "Clock":..., "FileAddress":n, "EepromBytes":{"addr":byte,...},
// "EepromInts":{"addr":"text",...}, "FlashStrings":{"addr":"text",...},
// "Files":{"addr":{"Size":n,"Hex":"0a1b..."},...}}. Texts are JSON strings; a byte >= 0x80 is written as
// \u00XX (its Latin-1 code point) so that any bytes give valid JSON.
std::string StateToJson(const TState& state);

// Builds the state for the map at `mapPath` (identity = its device name) with the initial values of the image
// at `imagePath` (none when empty): a "c" parameter's text padded with zero bytes to its Length at its
// address, a "b" parameter's integer value as one byte (low 8 bits), an "i" parameter's text as an integer, a
// FLASH parameter's text as a string; a table parameter takes its stored Value. Addresses are the entries'
// numeric Address fields; entries with an unreadable address are skipped. Throws ESimDevice (with the path
// and the reason) for a map or image that cannot be read.
TState StateFromMap(const std::string& mapPath, const std::string& imagePath = "");

} // namespace devsim
