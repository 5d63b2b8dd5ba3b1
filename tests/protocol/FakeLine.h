#pragma once
// A scripted line in virtual time: bytes fed to it become readable at given virtual times, and the injected
// sleep advances the clock. Sent bytes go to a responder that may feed answers.

#include "serial/ComLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace protocol::test {

// "a", "b" -> "a\r\nb\r\n"
inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

class TFakeLine : public serial::TComLine {
public:
    long Now = 0; // virtual milliseconds
    std::vector<int> Sleeps;
    std::vector<int> Waits; // calls of the wake-on-input wait
    std::string Sent;
    int Opens = 0, Closes = 0, Purges = 0;
    bool IsOpen = false;
    // Non-empty: CloseLine closes the line, then fails with this message (a port that released the device
    // but could not discard its queues).
    std::string CloseFailure;
    // Called once per SendBytes call with its bytes.
    std::function<void(TFakeLine& line, const std::string& bytes)> OnSend;

    // Makes `bytes` readable: the first at Now + delay, each further one `gap` later.
    void Feed(const std::string& bytes, long delay = 0, long gap = 0) {
        long at = Now + delay;
        for (char c : bytes) {
            if (!Input_.empty() && Input_.back().At > at)
                at = Input_.back().At;
            Input_.push_back({at, c});
            at += gap;
        }
    }
    void Sleep(int ms) {
        Sleeps.push_back(ms);
        Now += ms;
    }
    // A wait that ends when the next byte becomes readable or after ms.
    void WaitInput(int ms) {
        Waits.push_back(ms);
        if (!Input_.empty() && Input_.front().At <= Now + ms)
            Now = std::max(Now, Input_.front().At);
        else
            Now += ms;
    }
    std::size_t Unread() const { return Input_.size(); }

    void OpenLine() override {
        ++Opens;
        IsOpen = true;
    }
    void CloseLine() override {
        if (IsOpen)
            ++Closes;
        IsOpen = false;
        if (!CloseFailure.empty())
            throw std::runtime_error(CloseFailure);
    }
    bool Connected() const override { return IsOpen; }
    int SendBytes(const void* buffer, int count) override {
        Require();
        std::string bytes(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        Sent += bytes;
        if (OnSend)
            OnSend(*this, bytes);
        return count;
    }
    int SendText(const std::string& text) override {
        return text.empty() ? 0 : SendBytes(text.data(), int(text.size()));
    }
    int ReceiveBytes(void* buffer, int count) override {
        Require();
        int n = 0;
        while (n < count && !Input_.empty() && Input_.front().At <= Now) {
            static_cast<char*>(buffer)[n++] = Input_.front().Byte;
            Input_.pop_front();
        }
        return n;
    }
    int ReceiveText(std::string& text, int count) override {
        text.assign(count > 0 ? std::size_t(count) : 0, '\0');
        text.resize(std::size_t(count > 0 ? ReceiveBytes(text.data(), count) : 0));
        return int(text.size());
    }
    int WaitingCount() override {
        Require();
        int n = 0;
        for (const TPending& p : Input_)
            if (p.At <= Now)
                ++n;
        return n;
    }
    void PurgeBuffers(bool input, bool) override {
        Require();
        ++Purges;
        if (input)
            while (!Input_.empty() && Input_.front().At <= Now)
                Input_.pop_front();
    }

private:
    struct TPending {
        long At;
        char Byte;
    };
    void Require() const {
        if (!IsOpen)
            throw std::runtime_error("fake line used while closed");
    }
    std::deque<TPending> Input_;
};

// Answers whole command lines: `answer(line)` returns what to feed (and may feed itself for timing). Raw
// bytes that are not part of a line (a "+", data bytes) go to `raw` when set, else are collected into the
// line.
class TLineResponder {
public:
    using TAnswer = std::function<void(TFakeLine& line, const std::string& command)>;
    using TRaw = std::function<bool(TFakeLine& line, std::uint8_t byte)>; // true: the byte was taken

    TLineResponder(TAnswer answer, TRaw raw = nullptr) : Answer_(std::move(answer)), Raw_(std::move(raw)) {}
    void operator()(TFakeLine& line, const std::string& bytes) {
        for (char c : bytes) {
            if (Buffer_.empty() && Raw_ && Raw_(line, static_cast<std::uint8_t>(c)))
                continue;
            Buffer_ += c;
            if (c == '\n') {
                std::string command = Buffer_.substr(0, Buffer_.size() - (Buffer_.size() >= 2 ? 2 : 1));
                Buffer_.clear();
                Answer_(line, command);
            }
        }
    }

private:
    TAnswer Answer_;
    TRaw Raw_;
    std::string Buffer_;
};

} // namespace protocol::test
