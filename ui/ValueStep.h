#pragma once
// TValueStep: one undo step of the window, the value changes of one edit (a cell edit, a value editor OK,
// Load file, Clear file, a take of values from a comparison), each restoring the exact bytes it replaced.
//
// The step does not touch the session itself: `apply` puts the changes in place (redo) or takes them back
// (undo) and brings the grids up to date. Keystrokes typed into one cell editor, one after the other, make
// one step: a typing step merges the next one of the same cell and the same editor; typed back to where it
// began, the step is dropped.

#include "model/ValueChange.h"

#include <QString>
#include <QUndoCommand>
#include <functional>

namespace ui {

class TValueStep : public QUndoCommand {
public:
    using TApply = std::function<void(const model::TValueChanges& changes, bool redo)>;

    // `done`: the changes are in the session already (the edit made them); the redo that QUndoStack::push
    // runs then does nothing. `typing`: the number of the cell editor that made a typing step, 0 for any
    // other step.
    TValueStep(const QString& text, model::TValueChanges changes, TApply apply, bool done,
               unsigned long typing = 0);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

    const model::TValueChanges& Changes() const { return Changes_; }

private:
    model::TValueChanges Changes_;
    TApply Apply_;
    bool SkipRedo_;
    unsigned long Typing_;
};

} // namespace ui
