#pragma once
// Text that came from files and devices (a device's identity, a map's device name, a unit's name, a path),
// made safe for a terminal: a control character in it would set the terminal's title, clear its screen or
// move its cursor. The one rule for everything the command line writes.

#include <string>

namespace model {

// A name or a value inside a line: every control character written as "\xNN" for each of its bytes (two
// upper-case hex digits) — the C0 controls (bytes below 0x20, line feed too), DEL (0x7F) and the C1 controls
// U+0080 to U+009F as UTF-8 writes them (0xC2 0x80 to 0xC2 0x9F) — and "\" as "\\". Every other byte
// stands as it is.
std::string TerminalText(const std::string& text);

// A whole line (or a box of several lines) as a writer to a terminal sends it: the control characters as
// TerminalText writes them, but line feed, tab and a carriage return that ends a line (last, or before a
// line feed) stand and "\" is not doubled, so that a line without another control character goes out byte
// for byte.
std::string TerminalLine(const std::string& text);

} // namespace model
