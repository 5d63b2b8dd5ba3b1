#pragma once
// What a command tells the operator: one interface that each front end implements. The window shows the
// lines in its log pane and a box as its error box; the command line writes the lines to stdout and the
// boxes and advice to stderr; a batch unit keeps its lines in the unit's record.

#include "model/Log.h"
#include "model/Messages.h"
#include "model/TerminalText.h"

#include <mutex>
#include <ostream>
#include <string>

namespace model {

class TOutput {
public:
    virtual ~TOutput() = default;

    // One step of a command, appended unchanged.
    virtual void Log(const std::string& line) = 0;
    // An error box's text, shown as it stands (a failure's message goes through Failure).
    virtual void Box(const std::string& text) = 0;
    // Advice beside the steps (a slow adapter, a port that would not open, the port used): the window's
    // log pane, the command line's stderr, so that stdout stays the log that scripts compare.
    virtual void Advise(const std::string& line) = 0;

    // A failure's message in its box, with BoxText's full stop.
    void Failure(const std::string& message) { Box(BoxText(message)); }
    // Log and Advise as sinks, for the readers and the exchanges.
    TLogSink LogSink() {
        return [this](const std::string& line) { Log(line); };
    }
    TLogSink AdviseSink() {
        return [this](const std::string& line) { Advise(line); };
    }
};

// Lines to two streams, made terminal-safe (TerminalLine), each whole and flushed at once from any thread (so
// that the order against the other stream holds on one terminal or in one file): Log to `out`, Box and Advise
// to `err`.
class TStreamOutput : public TOutput {
public:
    TStreamOutput(std::ostream& out, std::ostream& err) : Out_(out), Err_(err) {}
    void Log(const std::string& line) override { Write(Out_, line); }
    void Box(const std::string& text) override { Write(Err_, text); }
    void Advise(const std::string& line) override { Write(Err_, line); }

private:
    // What goes to a terminal holds no control character (model::TerminalLine).
    void Write(std::ostream& to, const std::string& line) {
        const std::string safe = TerminalLine(line);
        std::lock_guard lock(Mutex_);
        to << safe << '\n' << std::flush;
    }

    std::ostream& Out_;
    std::ostream& Err_;
    std::mutex Mutex_;
};

} // namespace model
