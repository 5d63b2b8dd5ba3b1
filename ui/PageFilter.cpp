#include "PageFilter.h"

namespace ui {

TPageFilter::TPageFilter(const model::TSession& session, const TPageRule& rule,
                         const model::TTextCodec& codec, QObject* parent)
    : QSortFilterProxyModel(parent), Session_(session), Page_(rule.Kind), Codec_(codec) {
    // Edits do not move rows in or out; only a change of the filter does.
    setDynamicSortFilter(false);
}

void TPageFilter::SetText(const QString& text) {
    if (text == Text_)
        return;
    Text_ = text;
    Refilter();
}

void TPageFilter::SetChangedOnly(const model::TLoadedValues* loaded) {
    if (loaded == Loaded_)
        return;
    Loaded_ = loaded;
    Refilter();
}

void TPageFilter::SetDiffersFromDefault(std::function<bool(std::size_t row)> differs) {
    Differs_ = std::move(differs);
    Refilter();
}

void TPageFilter::Refilter() {
    if (Text_.isEmpty())
        Matcher_.reset();
    else
        Matcher_.emplace(Codec_, Text_.toStdString());
    invalidate();
}

bool TPageFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent.isValid() || sourceRow < 0)
        return false;
    if (Differs_ && !Differs_(static_cast<std::size_t>(sourceRow)))
        return false;
    if (!Matcher_ && !Loaded_)
        return true;
    static const model::TTextMatcher none(model::TTextCodec(), "");
    return model::RowPassesFilter(Session_, Page_, static_cast<std::size_t>(sourceRow),
                                  Matcher_ ? *Matcher_ : none, Loaded_);
}

} // namespace ui
