#include "Answers.h"

#include <vector>

namespace devsim {

namespace {

// Answer lines, less the last when the ShortCommand fault applies and they end the answer; `before` and
// `after` are raw bytes sent with them as one answer (as a device writes them in one go).
std::string Lines(const TTransfer& transfer, std::vector<std::string> lines, bool endsAnswer = true,
                  const std::string& before = "", const std::string& after = "") {
    if (endsAnswer && transfer.Short && !lines.empty())
        lines.pop_back();
    std::string out = before;
    for (const auto& l : lines)
        out += l + kLineEnd;
    return out + after;
}

TAnswer Command(std::string bytes) {
    return TAnswer{std::move(bytes), true, true};
}

TAnswer Data(std::string bytes) {
    return TAnswer{std::move(bytes), false, true};
}

// Opens a transfer of `count` bytes at `address`.
void Open(TTransfer& transfer, TPhase phase, long address, long count) {
    transfer.Phase = phase;
    transfer.Address = address;
    transfer.Count = count;
    transfer.Done = 0;
    transfer.Data.clear();
    transfer.Sum = 0;
    transfer.Packet = 0;
}

TAnswer ReadPlus(TState& state, TTransfer& t, unsigned char byte) {
    if (byte != static_cast<unsigned char>(kPaceChar)) {
        // The tool gave up on the read.
        t.Phase = TPhase::Line;
        return TAnswer{{}, false, false};
    }
    unsigned char value = 0;
    if (auto it = state.EepromBytes.find(t.Address + t.Done); it != state.EepromBytes.end())
        value = it->second;
    const std::string data(1, static_cast<char>(value));
    if (++t.Done < t.Count)
        return Data(data);
    // A one-byte read ("b") is followed by two lines, a longer one by one; the tool reading a one-byte
    // "c" value takes only the first of the two and purges the other before its next command.
    t.Phase = TPhase::Line;
    return Data(Lines(t, t.Count == 1 ? std::vector<std::string>{"", kOk} : std::vector<std::string>{kOk},
                      true, data));
}

TAnswer WriteData(TState& state, TTransfer& t, const TFaults& faults, unsigned char byte) {
    t.Data.push_back(static_cast<char>(byte));
    const std::string echo = faults.NoEcho ? std::string() : std::string(1, static_cast<char>(byte));
    if (++t.Done < t.Count)
        return Data(echo);
    for (long i = 0; i < t.Count; ++i)
        state.EepromBytes[t.Address + i] = static_cast<unsigned char>(t.Data[static_cast<std::size_t>(i)]);
    t.Phase = TPhase::Line;
    return Data(Lines(t, {"", kOk}, true, echo));
}

TAnswer PacketByte(TState& state, TTransfer& t, const TFaults& faults, unsigned char byte) {
    if (t.Done < t.Count)
        t.Data.push_back(static_cast<char>(byte));
    t.Sum ^= byte;
    ++t.Done;
    TAnswer answer = Data({});
    if (t.Done % kPacketSize == 0 && t.Done <= t.Count) {
        ++t.Packet;
        unsigned char sum = t.Sum;
        if (t.Packet == faults.BadChecksumPacket)
            sum = static_cast<unsigned char>(~sum);
        answer.Bytes.assign(1, static_cast<char>(sum));
        t.Sum = 0;
    } else if (t.Done % kPacketSize == 0) {
        t.Sum = 0;
    }
    const long total = (t.Count / kPacketSize + 1) * kPacketSize;
    if (t.Done == total) {
        state.Files[state.FileAddress] = t.Data;
        t.Phase = TPhase::Line;
    }
    return answer;
}

} // namespace

TAnswer AnswerLine(TState& s, TTransfer& t, const TFaults& faults, const std::string& line, bool tooLong) {
    t.Phase = TPhase::Line;
    t.Short = !faults.ShortCommand.empty() && line.rfind(faults.ShortCommand, 0) == 0;
    if (tooLong)
        return Command(Lines(t, {kError}));
    const TCommand cmd = ParseCommand(line);
    switch (cmd.Kind) {
    case TCommandKind::Unknown:
        break;
    case TCommandKind::Identify:
        return Command(Lines(t, {line, faults.Identity.empty() ? s.Identity : faults.Identity, kOk}));
    case TCommandKind::ReadInt: {
        auto it = s.EepromInts.find(cmd.Address);
        return Command(Lines(t, {line, "", it == s.EepromInts.end() ? "0" : it->second, kOk}));
    }
    case TCommandKind::ReadString: {
        auto it = s.FlashStrings.find(cmd.Address);
        return Command(Lines(t, {line, "", it == s.FlashStrings.end() ? "" : it->second, "", kOk}));
    }
    case TCommandKind::ReadClock:
        return Command(Lines(t, {line, s.Clock, kOk}));
    case TCommandKind::SetClock:
        s.Clock = cmd.Text;
        return Command(Lines(t, {line, "", kOk}));
    case TCommandKind::WriteInt:
        s.EepromInts[cmd.Address] = cmd.Text;
        return Command(Lines(t, {line, "", kOk}));
    case TCommandKind::WriteString:
        s.FlashStrings[cmd.Address] = cmd.Text;
        return Command(Lines(t, {line, "", "", "", kOk}));
    case TCommandKind::SetFileAddress:
        s.FileAddress = cmd.Address;
        return Command(Lines(t, {line, "", kOk}));
    case TCommandKind::ReadBytes:
    case TCommandKind::WriteBytes: {
        const bool read = cmd.Kind == TCommandKind::ReadBytes;
        if (cmd.Count == 0)
            return Command(Lines(t, read ? std::vector<std::string>{line, kOk}
                                         : std::vector<std::string>{line, "", kOk}));
        Open(t, read ? TPhase::ReadPlus : TPhase::WriteData, cmd.Address, cmd.Count);
        return Command(Lines(t, {line}, false));
    }
    case TCommandKind::WritePackets:
        Open(t, TPhase::Packets, 0, cmd.Count);
        return Command(Lines(t, {line, kOk}, true, "", std::string(1, static_cast<char>(kReadyByte))));
    }
    return Command(Lines(t, {kError}));
}

TAnswer AnswerByte(TState& state, TTransfer& transfer, const TFaults& faults, unsigned char byte) {
    switch (transfer.Phase) {
    case TPhase::Line:
        break;
    case TPhase::ReadPlus:
        return ReadPlus(state, transfer, byte);
    case TPhase::WriteData:
        return WriteData(state, transfer, faults, byte);
    case TPhase::Packets:
        return PacketByte(state, transfer, faults, byte);
    }
    return TAnswer{{}, false, false};
}

} // namespace devsim
