#include "ValueStep.h"

#include <utility>

namespace ui {

namespace {

constexpr int kTypingId = 1;

} // namespace

TValueStep::TValueStep(const QString& text, model::TValueChanges changes, TApply apply, bool done,
                       unsigned long typing)
    : QUndoCommand(text), Changes_(std::move(changes)), Apply_(std::move(apply)), SkipRedo_(done),
      Typing_(typing) {}

void TValueStep::undo() {
    Apply_(Changes_, false);
}

void TValueStep::redo() {
    if (SkipRedo_) {
        SkipRedo_ = false;
        return;
    }
    Apply_(Changes_, true);
}

int TValueStep::id() const {
    return Typing_ != 0 && Changes_.size() == 1 ? kTypingId : -1;
}

bool TValueStep::mergeWith(const QUndoCommand* other) {
    const auto* next = dynamic_cast<const TValueStep*>(other);
    if (!next || next->id() != kTypingId || next->Typing_ != Typing_)
        return false;
    model::TValueChange& mine = Changes_.front();
    const model::TValueChange& theirs = next->Changes_.front();
    if (theirs.Page != mine.Page || theirs.Row != mine.Row || theirs.Entry != mine.Entry)
        return false;
    mine.After = theirs.After;
    setObsolete(model::IsNoChange(mine));
    return true;
}

} // namespace ui
