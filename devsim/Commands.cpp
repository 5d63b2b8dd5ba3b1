#include "Commands.h"

#include <algorithm>
#include <cstdint>

namespace devsim {

bool ParseDecimal(const std::string& text, long max, long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Leading zeros are digits like any other; only the significant ones can overflow.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    if (text.size() - first > 18)
        return false;
    long v = 0;
    for (char c : text.substr(first)) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

bool IsIntegerText(const std::string& text) {
    std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    long magnitude = 0;
    if (!ParseDecimal(text.substr(start), 1L << 31, magnitude))
        return false;
    return magnitude <= INT32_MAX || (text[0] == '-' && magnitude == (1L << 31));
}

namespace {

// The count of "AT+RD_EEP=" and "AT+WR_EEP=": a signed 32-bit decimal as the tool writes a map's Length; a
// count of 0 or less asks for no byte.
bool ParseByteCount(const std::string& text, long& count) {
    if (!IsIntegerText(text))
        return false;
    const bool negative = text[0] == '-';
    const std::string digits = text[0] == '-' || text[0] == '+' ? text.substr(1) : text;
    long magnitude = 0;
    if (!ParseDecimal(digits, 1L << 31, magnitude))
        return false;
    if (negative || magnitude == 0) {
        count = 0;
        return true;
    }
    if (magnitude > kMaxByteCount)
        return false;
    count = magnitude;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
    std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0)
        return false;
    rest = text.substr(p.size());
    return true;
}

// "a,b" cut at the first comma; false without one.
bool CutAtComma(const std::string& text, std::string& first, std::string& second) {
    auto comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    first = text.substr(0, comma);
    second = text.substr(comma + 1);
    return true;
}

} // namespace

TCommand ParseCommand(const std::string& line) {
    TCommand cmd;
    std::string rest, first, second;
    auto fail = [] { return TCommand{}; };

    if (line == "ATI") {
        cmd.Kind = TCommandKind::Identify;
    } else if (line == "AT+TIME?") {
        cmd.Kind = TCommandKind::ReadClock;
    } else if (StartsWith(line, "AT+TIME=", rest)) {
        cmd.Kind = TCommandKind::SetClock;
        cmd.Text = rest;
    } else if (StartsWith(line, "AT+RD_EEP=", rest) || StartsWith(line, "AT+WR_EEP=", rest)) {
        cmd.Kind = line[3] == 'R' ? TCommandKind::ReadBytes : TCommandKind::WriteBytes;
        if (!CutAtComma(rest, first, second) || !ParseDecimal(first, kMaxAddress, cmd.Address) ||
            !ParseByteCount(second, cmd.Count))
            return fail();
        // The bytes a..a+n-1 must all have addresses.
        if (cmd.Address + cmd.Count - 1 > kMaxAddress)
            return fail();
    } else if (StartsWith(line, "AT+RD_INT_EEP=", rest) || StartsWith(line, "AT+RD_STR_AT=", rest) ||
               StartsWith(line, "AT+ADR=", rest)) {
        cmd.Kind = line[3] == 'A'                       ? TCommandKind::SetFileAddress
                   : line.compare(3, 7, "RD_INT_") == 0 ? TCommandKind::ReadInt
                                                        : TCommandKind::ReadString;
        if (!ParseDecimal(rest, kMaxAddress, cmd.Address))
            return fail();
    } else if (StartsWith(line, "AT+WR_INT_EEP=", rest) || StartsWith(line, "AT+WR_STR_AT=", rest)) {
        cmd.Kind = line.compare(3, 7, "WR_INT_") == 0 ? TCommandKind::WriteInt : TCommandKind::WriteString;
        if (!CutAtComma(rest, first, cmd.Text) || !ParseDecimal(first, kMaxAddress, cmd.Address))
            return fail();
        if (cmd.Kind == TCommandKind::WriteInt && !IsIntegerText(cmd.Text))
            return fail();
    } else if (StartsWith(line, "AT+WRPAKET=", rest)) {
        cmd.Kind = TCommandKind::WritePackets;
        if (!ParseDecimal(rest, kMaxFileSize, cmd.Count))
            return fail();
    }
    return cmd;
}

} // namespace devsim
