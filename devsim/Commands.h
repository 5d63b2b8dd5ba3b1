#pragma once
// The device's command set as the device sees it: the wire constants and the parser of one command line.

#include <cstddef>
#include <string>

namespace devsim {

// Every answer line ends in CR LF; the tool keeps the bytes before the first CR.
inline constexpr const char* kLineEnd = "\r\n";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kError = "ERROR";
// Sent after the answer lines of "AT+WRPAKET=": the device is ready for the packets.
inline constexpr unsigned char kReadyByte = 0x06;
// The tool paces byte reads with this character, one per byte wanted.
inline constexpr char kPaceChar = '+';
inline constexpr int kPacketSize = 64;
inline constexpr long kMaxAddress = 0x7fffffffL;
inline constexpr long kMaxByteCount = 65536;          // "AT+RD_EEP=" and "AT+WR_EEP="
inline constexpr long kMaxFileSize = 1L << 24;        // "AT+WRPAKET="
inline constexpr std::size_t kMaxLineBytes = 1 << 16; // a longer command line is answered with an error
// A transfer that hears nothing from the tool for this long after the device's last byte is abandoned.
inline constexpr int kTransferQuietMs = 2000;

enum class TCommandKind {
    Unknown,        // malformed or not in the command set: one error line
    Identify,       // "ATI"
    ReadBytes,      // "AT+RD_EEP=" Address "," Count
    ReadInt,        // "AT+RD_INT_EEP=" Address
    ReadString,     // "AT+RD_STR_AT=" Address
    ReadClock,      // "AT+TIME?"
    SetClock,       // "AT+TIME=" Text
    WriteBytes,     // "AT+WR_EEP=" Address "," Count
    WriteInt,       // "AT+WR_INT_EEP=" Address "," Text (an integer)
    WriteString,    // "AT+WR_STR_AT=" Address "," Text (anything)
    SetFileAddress, // "AT+ADR=" Address
    WritePackets,   // "AT+WRPAKET=" Count
};

struct TCommand {
    TCommandKind Kind = TCommandKind::Unknown;
    long Address = 0;
    long Count = 0;
    std::string Text;
};

// Parses one command line (without its CR LF). Command names are case-sensitive; numbers are plain decimal
// digits within the bounds above; anything else is Unknown.
TCommand ParseCommand(const std::string& line);

// Plain decimal digits (no sign, no blanks; any number of leading zeros) giving a value of at most `max`;
// false otherwise.
bool ParseDecimal(const std::string& text, long max, long& value);

// An optional "-" or "+" followed by decimal digits, fitting in a 32-bit signed integer.
bool IsIntegerText(const std::string& text);

} // namespace devsim
