#pragma once
// A grid over one page list of the session: column 0 the row's name (read-only), column 1 its display text,
// edited in place straight into the session. The model holds only a reference; the session owns the rows.

#include "model/Session.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace ui {

class TPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `page` must outlive the model; `titles` are the two column titles.
    TPageModel(model::TPageList& page, QStringList titles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // After the session's lists were replaced wholly.
    void Reload();
    // After the display text of row `k` was changed behind the grid's back.
    void RowChanged(std::size_t k);

private:
    model::TPageList& Page_;
    QStringList Titles_;
};

} // namespace ui
