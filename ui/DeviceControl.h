#pragma once
// TDeviceControl: the window's device commands. Detect Device, the exchange of Get from Device, the uploads
// (with the backup before them), Verify with Device, the device clock, the port and trace setup, and the
// backup choices. Each command is one operation of protocol/ over an exchange made here: the window's port
// ComPort1 (watched for a slow USB adapter, traced when the operator chose a trace), its session and codec,
// and the waits of the running command's progress (or the sleep a test sets).
//
// It reaches the window only through TWindowSide; its commands run inside the window's gate, and a failure
// throws.

#include "model/Session.h"
#include "model/TextCodec.h"
#include "protocol/LineStack.h"
#include "protocol/Protocol.h"
#include "protocol/Verify.h"
#include "serial/CPort.h"
#include "serial/CPortSetup.h"
#include "serial/Preferences.h"
#include "serial/TraceLine.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class TWindowSide;

class TDeviceControl {
public:
    // `writeKept` asks, before an upload, whether a restore writes the values the notes keep (the set's
    // question, TSessionControl::WriteKeptOnRestore). `port` outlives the controller.
    TDeviceControl(TWindowSide& window, model::TSession& session, const model::TTextCodec& codec,
                   serial::TComPort& port, std::function<bool(protocol::TUploadWhat)> writeKept);

    // Vantrel menu.
    void Detect();
    // Reads the device's lists into the session with map `map` (the set side is TSessionControl's).
    protocol::TGetResult Get(const std::string& map);
    // Every upload of the window goes this one way: the Upload commands (the whole list) and the compare
    // view's "Upload ticked" (`pick`: only the picked entries). Parameters are backed up first when the
    // operator chose so (BackupBeforeUpload).
    void Upload(protocol::TUploadWhat what, const protocol::TUploadPick* pick = nullptr);
    void Verify();
    // Reads the device's clock, shows it in the "System time" dialog and sets what the operator chose.
    void SystemTime();
    // Setup > Communication: the port and the run's trace.
    void Communication();
    // Setup > Preferences: the device text encoding (`setEncoding` makes the window show the chosen one) and
    // the backup choices, each stored at once when it changed.
    void Preferences(const std::function<void(model::TTextEncoding)>& setEncoding);

    // An exchange over the window's line, for a command of another controller (the compare with the device).
    protocol::TExchange Exchange();

    // The traffic trace chosen in the setup dialog, kept for this run only (never in serial.ini).
    serial::TTraceChoice& TraceChoice() { return TraceChoice_; }
    // Empty (the default): the waits go through the progress object. Set (tests in virtual time): every wait
    // of the device exchanges goes through it, the waits for input too.
    void SetSleep(protocol::TSleep sleep) { Sleep_ = std::move(sleep); }

    // Whether the uploads back the device up first, and how many backups of a device are kept: read from
    // serial.ini at start (LoadBackupChoices), changed by Setup > Preferences (StoreBackupChoices, which
    // stores them when they differ).
    const serial::TBackupPreferences& BackupChoices() const { return Backups_; }
    void SetBackupChoices(const serial::TBackupPreferences& choices) { Backups_ = choices; }
    void LoadBackupChoices();
    void StoreBackupChoices(const serial::TBackupPreferences& chosen);

private:
    // The line stack of the exchanges; a trace that stopped at a write error is logged and ended here.
    protocol::TLineStack& Line();
    // The same stack, made at the first use, without that check.
    protocol::TLineStack& Stack();
    // Starts, keeps or ends the trace after the setup dialog; a file that cannot be written throws with the
    // trace off.
    void ApplyTraceChoice();
    // Before an upload that writes parameters: the backup when it is chosen. True when the upload may go on:
    // the backup was saved, none is wanted, nothing is loaded, or it failed and the operator chose to upload
    // without one (the default answer is No; a cancel asks nothing). `ticked`: the compare view's Upload
    // ticked, which has its own choice. A device of another model is not backed up: the upload's own check
    // refuses it with its usual line, unasked.
    bool BackupBeforeUpload(protocol::TExchange& x, bool ticked);

    TWindowSide& Window_;
    model::TSession& Session_;
    const model::TTextCodec& Codec_;
    serial::TComPort& Port_;
    std::function<bool(protocol::TUploadWhat)> WriteKept_;
    serial::TTraceChoice TraceChoice_;
    protocol::TSleep Sleep_;
    serial::TBackupPreferences Backups_;
    std::unique_ptr<protocol::TLineStack> Lines_;
};

} // namespace ui
