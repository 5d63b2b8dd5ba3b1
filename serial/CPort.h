#pragma once
// The serial port object: its settings with their defaults, the four setting groups, the blocking transfers
// of TComLine over termios, and the port's error class.
//
// Threading: one thread. A port is not copyable or movable (its setting groups point back at it).

#include "serial/ComLine.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace serial {

// ---- Enumerations of the settings ----

enum TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
// The flow-control summary; derived from the detailed fields of TComFlowControl, never stored.
enum TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };

// Bits per second of a standard rate; 0 for brCustom.
int BaudRateToInt(TBaudRate rate);

// ---- Errors ----

// Error numbers the port raises. Other numbers of the range 1..23 are never raised.
constexpr int CError_OpenFailed = 1;
constexpr int CError_WriteFailed = 2;
constexpr int CError_ReadFailed = 3;
constexpr int CError_PurgeFailed = 5;
constexpr int CError_SetStateFailed = 7;
constexpr int CError_TimeoutsFailed = 8;
constexpr int CError_SetupComFailed = 9;
constexpr int CError_ClearComFailed = 10;
constexpr int CError_StoreFailed = 16;
constexpr int CError_LoadFailed = 17;
constexpr int CError_RegFailed = 23;

// The fixed text of an error number ("Unable to open com port" for 1, ...); "" for a number without text.
const char* ComErrorText(int number);

// A failure of the port. what() is the text of the number followed by " (win error code: N)" with the
// operating system's error number (errno); numbers 16 and 17 carry no system number (-1) and the text alone.
// A failure may carry an advice text of its own (Detail), which what() never includes: the front ends log it
// as a line of its own after the message (see serial::FailureHints).
class EComPort : public std::runtime_error {
public:
    EComPort(int number, int systemErrorNumber, std::string detail = {});
    // For 16 and 17: no system number.
    explicit EComPort(int number);
    // With a detail that what() leaves out (the message stays the fixed text): for 16 and 17 the file error
    // behind the failure, e.g. Cannot open "/x/serial.ini": Is a directory. Shown in a line of its own.
    EComPort(int number, std::string detail);

    int ErrorNumber() const { return FErrorNumber; }
    // errno of the failed call, or -1.
    int SystemErrorNumber() const { return FSystemErrorNumber; }
    // What the port knows of the cause beyond the number ("/dev/console is the system console, not a serial
    // port"); "" when nothing.
    const std::string& Detail() const { return FDetail; }

private:
    int FErrorNumber;
    int FSystemErrorNumber;
    std::string FDetail;
};

// ---- Terminals that are no serial port ----

// The controlling terminal's device number of this process (tty_nr of /proc/self/stat); 0 when it has none
// or it cannot be read.
dev_t ControllingTerminal();

// Why the terminal with device number `number` (a character device's st_rdev) is never opened as a port, as
// the end of a sentence that starts with its path: the system console (5:1), a virtual console (4:0 to
// 4:63), /dev/tty (5:0) or `controlling`, the process's own terminal (0: none). "" for any other device; a
// pseudo-terminal is refused only when it is the controlling terminal.
std::string RefusedTerminal(dev_t number, dev_t controlling);

// ---- Setting groups ----

class TCustomComPort;

// Parity of the character format. Every setter stores only a changed value and then re-applies the line
// settings of an open port (outside an update bracket).
class TComParity {
public:
    explicit TComParity(TCustomComPort& port) : FComPort(port) {}
    TComParity(const TComParity&) = delete;
    TComParity& operator=(const TComParity&) = delete;

    TCustomComPort& ComPort() const { return FComPort; }

    TParityBits Bits() const { return FBits; }
    void SetBits(TParityBits value);
    // Check received bytes against the parity.
    bool Check() const { return FCheck; }
    void SetCheck(bool value);
    // With Check: a byte that fails the check is replaced by ReplaceChar.
    bool Replace() const { return FReplace; }
    void SetReplace(bool value);
    std::uint8_t ReplaceChar() const { return FReplaceChar; }
    void SetReplaceChar(std::uint8_t value);

private:
    void Changed();

    TCustomComPort& FComPort;
    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    std::uint8_t FReplaceChar = 0;
};

// Handshaking and the DTR and RTS lines. Every setter stores only a changed value and then re-applies the
// line settings of an open port (outside an update bracket).
class TComFlowControl {
public:
    explicit TComFlowControl(TCustomComPort& port) : FComPort(port) {}
    TComFlowControl(const TComFlowControl&) = delete;
    TComFlowControl& operator=(const TComFlowControl&) = delete;

    TCustomComPort& ComPort() const { return FComPort; }

    bool OutCTSFlow() const { return FOutCTSFlow; }
    void SetOutCTSFlow(bool value);
    bool OutDSRFlow() const { return FOutDSRFlow; }
    void SetOutDSRFlow(bool value);
    TDTRFlowControl ControlDTR() const { return FControlDTR; }
    void SetControlDTR(TDTRFlowControl value);
    TRTSFlowControl ControlRTS() const { return FControlRTS; }
    void SetControlRTS(TRTSFlowControl value);
    bool XonXoffOut() const { return FXonXoffOut; }
    void SetXonXoffOut(bool value);
    bool XonXoffIn() const { return FXonXoffIn; }
    void SetXonXoffIn(bool value);
    bool DSRSensitivity() const { return FDSRSensitivity; }
    void SetDSRSensitivity(bool value);
    bool TxContinueOnXoff() const { return FTxContinueOnXoff; }
    void SetTxContinueOnXoff(bool value);
    std::uint8_t XonChar() const { return FXonChar; }
    void SetXonChar(std::uint8_t value);
    std::uint8_t XoffChar() const { return FXoffChar; }
    void SetXoffChar(std::uint8_t value);

private:
    friend class TCustomComPort;
    void Changed();

    TCustomComPort& FComPort;
    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = dtrDisable;
    TRTSFlowControl FControlRTS = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    std::uint8_t FXonChar = 17;
    std::uint8_t FXoffChar = 19;
};

// The read and write time limits, in milliseconds (see TCustomComPort::ReceiveBytes and SendBytes for what
// they mean). A value is taken as an unsigned 32-bit number, so -1 is the largest one. Every setter stores
// only a changed value and then re-applies the timeouts of an open port (outside an update bracket).
class TComTimeouts {
public:
    explicit TComTimeouts(TCustomComPort& port) : FComPort(port) {}
    TComTimeouts(const TComTimeouts&) = delete;
    TComTimeouts& operator=(const TComTimeouts&) = delete;

    TCustomComPort& ComPort() const { return FComPort; }

    std::int32_t ReadInterval() const { return FReadInterval; }
    void SetReadInterval(std::int32_t value);
    std::int32_t ReadTotalMultiplier() const { return FReadTotalMultiplier; }
    void SetReadTotalMultiplier(std::int32_t value);
    std::int32_t ReadTotalConstant() const { return FReadTotalConstant; }
    void SetReadTotalConstant(std::int32_t value);
    std::int32_t WriteTotalMultiplier() const { return FWriteTotalMultiplier; }
    void SetWriteTotalMultiplier(std::int32_t value);
    std::int32_t WriteTotalConstant() const { return FWriteTotalConstant; }
    void SetWriteTotalConstant(std::int32_t value);

private:
    void Changed();

    TCustomComPort& FComPort;
    std::int32_t FReadInterval = -1;
    std::int32_t FReadTotalMultiplier = 0;
    std::int32_t FReadTotalConstant = 0;
    std::int32_t FWriteTotalMultiplier = 100;
    std::int32_t FWriteTotalConstant = 1000;
};

// The queue sizes recommended to the driver, in bytes. A positive odd value is stored one lower (1023 ->
// 1022). Every setter stores only a changed value and then re-applies the queue sizes of an open port.
class TComBuffer {
public:
    explicit TComBuffer(TCustomComPort& port) : FComPort(port) {}
    TComBuffer(const TComBuffer&) = delete;
    TComBuffer& operator=(const TComBuffer&) = delete;

    TCustomComPort& ComPort() const { return FComPort; }

    int InputSize() const { return FInputSize; }
    void SetInputSize(int value);
    int OutputSize() const { return FOutputSize; }
    void SetOutputSize(int value);

private:
    void Changed();

    TCustomComPort& FComPort;
    int FInputSize = 1024;
    int FOutputSize = 1024;
};

// ---- The port ----

// A serial port over termios. Created closed with the component defaults. Settings may be changed in both
// states: while closed they are only stored and take effect at the next OpenLine; while open (and outside an
// update bracket) a changed value re-applies its group at once, and a changed Port closes the port and opens
// the new one. Destroying an open port closes it.
//
// Port names: an absolute path is used as it stands; "COMn" (n >= 1, any letter case) means /dev/ttyS<n-1>;
// any other name means /dev/<name> (so "ttyUSB0" is /dev/ttyUSB0); an empty name names nothing.
class TCustomComPort : public TComLine {
public:
    TCustomComPort();
    ~TCustomComPort() override;
    TCustomComPort(const TCustomComPort&) = delete;
    TCustomComPort& operator=(const TCustomComPort&) = delete;

    // -- Settings
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& value);
    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate value);
    // Bits per second, used only when BaudRate is brCustom; must be positive when applied (else error 7).
    int CustomBaudRate() const { return FCustomBaudRate; }
    void SetCustomBaudRate(int value);
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits value);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits value);
    // Drop received zero bytes (done by the reads; WaitingCount still counts them).
    bool DiscardNull() const { return FDiscardNull; }
    void SetDiscardNull(bool value);
    // Kept for the line settings; termios has no event character, so it has no effect.
    std::uint8_t EventChar() const { return FEventChar; }
    void SetEventChar(std::uint8_t value);

    TComParity& Parity() { return FParity; }
    const TComParity& Parity() const { return FParity; }
    TComFlowControl& FlowControl() { return FFlowControl; }
    const TComFlowControl& FlowControl() const { return FFlowControl; }
    TComTimeouts& Timeouts() { return FTimeouts; }
    const TComTimeouts& Timeouts() const { return FTimeouts; }
    TComBuffer& Buffer() { return FBuffer; }
    const TComBuffer& Buffer() const { return FBuffer; }

    // The flow-control summary. Get: fcHardware (rtsHandshake, OutCTSFlow, no XON/XOFF), fcSoftware
    // (rtsDisable, no OutCTSFlow, both XON/XOFF), fcNone (rtsDisable, none of the three), else fcCustom. Set:
    // fcCustom changes nothing; any other value resets ControlRTS, OutCTSFlow and both XON/XOFF flags, then
    // sets those of the value, and re-applies the line settings of an open port even when nothing changed.
    TFlowControl GetFlowControl() const;
    void SetFlowControl(TFlowControl value);

    // Update bracket (nests). While it is open no group is applied; closing the outermost bracket applies the
    // queue sizes, the line settings and the timeouts of an open port, in that order, and reopens the port
    // first if Port was changed inside the bracket. EndSettingsUpdate without a bracket does nothing.
    void BeginSettingsUpdate();
    void EndSettingsUpdate();

    // -- TComLine
    // Opens Port for exclusive read and write and applies queue sizes, line settings and timeouts; the input
    // queue is empty afterwards. Errors: 1 when the device cannot be opened (missing, not a terminal, in
    // use; a terminal that RefusedTerminal names gives EPERM with a Detail, before anything is set on it),
    // 7/8/9 when a group cannot be applied, 5 when the input cannot be discarded; the port stays closed on
    // any error.
    void OpenLine() override;
    // Lets the output queue go out first: waits at most WriteTotalMultiplier ms per queued byte plus
    // WriteTotalConstant ms, and discards only what is still queued then. Then discards unread input and
    // releases the device. Does nothing when closed. The device is released even when discarding fails
    // (then error 5 follows; a line that has hung up has nothing to discard and raises nothing).
    void CloseLine() override;
    bool Connected() const override { return FHandle >= 0; }

    // Write rule: ends when all bytes are handed to the driver or, when WriteTotalMultiplier or
    // WriteTotalConstant is not 0, after WriteTotalMultiplier * count + WriteTotalConstant ms; returns the
    // bytes written. Error 2 on failure, a hung-up line, a closed port or a negative count.
    int SendBytes(const void* buffer, int count) override;
    int SendText(const std::string& text) override;
    // Read rule: ends when count bytes are in; or, when ReadTotalMultiplier or ReadTotalConstant is not 0,
    // after ReadTotalMultiplier * count + ReadTotalConstant ms from the start; or, when ReadInterval is not
    // 0, when ReadInterval ms pass without a byte after the first one. Before the first byte only the total
    // limit runs. ReadInterval -1 with both totals 0: returns at once what is waiting, possibly nothing.
    // Returns the bytes stored. Error 3 on failure, a hung-up line (also while the read waits), a closed port
    // or a negative count.
    int ReceiveBytes(void* buffer, int count) override;
    int ReceiveText(std::string& text, int count) override;
    // FIONREAD. Error 10 on failure (a hung-up line: EIO) or a closed port.
    int WaitingCount() override;
    // tcflush of the chosen queues. Error 5 on failure or a closed port (nothing chosen: nothing done).
    void PurgeBuffers(bool input, bool output) override;

    // -- Settings storage: section "ComPort1" of an INI file.
    // Reads Port, BaudRate (CustomBaudRate when brCustom, default 9600), StopBits, DataBits, Parity,
    // FlowControl inside an update bracket; a missing file, section or key keeps the setting; unknown texts
    // take their fallbacks. Error 17 (no system number) on failure.
    void LoadPortSettings(const std::string& path);
    // Writes the six keys (seven with brCustom) in place, keeping every other line; the file is replaced
    // atomically. Error 16 (no system number) on failure; the old file stays intact.
    void SavePortSettings(const std::string& path);

    // The device path that Port names.
    std::string DevicePath() const;
    // Where OpenLine learns the controlling terminal's device number (ControllingTerminal by default); tests
    // give a source of their own.
    void SetControllingTerminalSource(std::function<dev_t()> source) {
        FControllingTerminal = std::move(source);
    }
    // The open file descriptor, -1 when closed. Owned by the port.
    int Handle() const { return FHandle; }

private:
    friend class TComParity;
    friend class TComFlowControl;
    friend class TComTimeouts;
    friend class TComBuffer;

    bool ApplyAllowed() const { return FHandle >= 0 && FUpdateCount == 0; }
    void ApplyBuffer();
    void ApplyLineSettings();
    void ApplyTimeouts();
    void ReleaseHandle();

    std::string FPort = "COM1";
    TBaudRate FBaudRate = br9600;
    int FCustomBaudRate = 9600;
    TDataBits FDataBits = dbEight;
    TStopBits FStopBits = sbOneStopBit;
    bool FDiscardNull = false;
    std::uint8_t FEventChar = 0;

    TComParity FParity;
    TComFlowControl FFlowControl;
    TComTimeouts FTimeouts;
    TComBuffer FBuffer;

    std::function<dev_t()> FControllingTerminal = ControllingTerminal;
    int FHandle = -1;
    int FUpdateCount = 0;
    bool FPortChangedInUpdate = false;
    bool FRs485Enabled = false;
};

// The port the window and the command-line tool use.
class TComPort : public TCustomComPort {
public:
    TComPort() = default;
};

// Sets the values the main window's ComPort1 is created with (everything else keeps the component default):
// BaudRate br115200, Timeouts.ReadInterval 500.
void InitComPort1(TCustomComPort& port);

// The device path for a port name (see TCustomComPort).
std::string PortNameToPath(const std::string& name);

} // namespace serial
