#pragma once
// The operations of a serial line that the device protocol uses. TCustomComPort implements them over termios;
// tests put a scripted fake in its place to count waits in virtual time.

#include <string>

namespace serial {

class TComLine {
public:
    virtual ~TComLine() = default;

    // Opens the configured port; does nothing when it is already open. Throws EComPort (number 1, ...).
    virtual void OpenLine() = 0;
    // Closes the port; does nothing when it is closed.
    virtual void CloseLine() = 0;
    virtual bool Connected() const = 0;

    // Writes `count` bytes under the write timeouts; returns the number written. Throws EComPort 2.
    virtual int SendBytes(const void* buffer, int count) = 0;
    // SendBytes on the bytes of `text`; an empty text sends nothing and returns 0.
    virtual int SendText(const std::string& text) = 0;
    // Reads up to `count` bytes under the read timeouts; returns the number stored. Throws EComPort 3.
    virtual int ReceiveBytes(void* buffer, int count) = 0;
    // Reads up to `count` bytes into `text` (resized to what arrived); count <= 0 gives "" and 0.
    virtual int ReceiveText(std::string& text, int count) = 0;
    // Received bytes waiting in the input queue. Throws EComPort 10.
    virtual int WaitingCount() = 0;
    // Discards pending input and/or output. Throws EComPort 5.
    virtual void PurgeBuffers(bool input, bool output) = 0;
};

} // namespace serial
