#pragma once
// A grid over one page list of the session: column 0 the row's name (read-only), column 1 its display text,
// edited in place straight into the session. The model holds only references; the session owns the rows,
// the window the codec through which they are shown and typed.

#include "PageTable.h"
#include "model/Session.h"
#include "model/TextCodec.h"

#include <QAbstractTableModel>
#include <cstddef>
#include <functional>
#include <string>

namespace ui {

class TPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `page` and `codec` must outlive the model; `rule` is the page's row of kPages (its column titles).
    TPageModel(model::TPageList& page, const model::TTextCodec& codec, const TPageRule& rule,
               QObject* parent = nullptr);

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
    // After the codec changed: every cell is drawn again.
    void Redraw();
    // Called after a typed text changed the display text of row `k`, with the text it replaced (the window
    // records it as an undo step).
    void SetEdited(std::function<void(std::size_t k, const std::string& before)> edited) {
        Edited_ = std::move(edited);
    }
    // What the map's notes mark on row `k`: a value kept on the unit (a lock before the name, and a tool
    // tip), a value outside the notes' range (the value drawn in red, the tool tip naming the range).
    struct TRowMarks {
        bool Kept = false;
        QString OutOfRange; // the refusal's text; empty: in range, or no range
    };
    void SetMarks(std::function<TRowMarks(std::size_t k)> marks) { Marks_ = std::move(marks); }
    const std::string& RowBytes(std::size_t k) const { return Page_.Row(k).Text; }
    // Sets the display text of row `k` to `bytes` as typing would (dataChanged, then the edited call).
    void SetRowBytes(std::size_t k, const std::string& bytes);

signals:
    // A typed text was refused (a character the encoding cannot hold); the row kept its bytes. `message`
    // says which character, which encoding and which parameter.
    void EditRefused(const QString& message);

private:
    model::TPageList& Page_;
    const model::TTextCodec& Codec_;
    const TPageRule& Rule_;
    std::function<void(std::size_t k, const std::string& before)> Edited_;
    std::function<TRowMarks(std::size_t k)> Marks_;
};

} // namespace ui
