#pragma once
// TPageFilter: what a page's grid shows of its page list under the find field and "Changed only". A proxy
// over the page model; the rows keep their order, and a grid row is mapped back to its entry through the
// proxy (TParamPage::ParamRow), never taken for it.
//
// The rows are chosen again only when the filter changes (the typed text, the toggle, the encoding, a reload
// of the lists), not when a value is edited: a row being edited never slips away under the operator's hands.

#include "PageTable.h"
#include "model/RowFilter.h"
#include "model/Session.h"
#include "model/TextCodec.h"
#include "model/ValueChange.h"

#include <QSortFilterProxyModel>
#include <QString>
#include <functional>
#include <optional>

namespace ui {

class TPageFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // `session` and `codec` must outlive the filter; `rule` is the row of kPages of the page whose list the
    // source model shows.
    TPageFilter(const model::TSession& session, const TPageRule& rule, const model::TTextCodec& codec,
                QObject* parent = nullptr);

    // The typed text (empty: no text filter).
    void SetText(const QString& text);
    const QString& Text() const { return Text_; }
    // "Changed only": the rows that differ from `loaded`; nullptr: off. `loaded` must outlive its use.
    void SetChangedOnly(const model::TLoadedValues* loaded);
    bool ChangedOnly() const { return Loaded_ != nullptr; }
    // "Differs from default": the rows for which `differs` is true (the map's notes give a Default that the
    // row's value is not); empty: off.
    void SetDiffersFromDefault(std::function<bool(std::size_t row)> differs);
    bool DiffersFromDefault() const { return static_cast<bool>(Differs_); }
    // Whether any filter is on.
    bool Filtering() const { return !Text_.isEmpty() || Loaded_ != nullptr || Differs_; }
    // Chooses the rows again (after the codec or the lists changed).
    void Refilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const model::TSession& Session_;
    model::TPageKind Page_;
    const model::TTextCodec& Codec_;
    QString Text_;
    std::optional<model::TTextMatcher> Matcher_;
    const model::TLoadedValues* Loaded_ = nullptr;
    std::function<bool(std::size_t row)> Differs_;
};

} // namespace ui
