#include "PageModel.h"

#include "Text.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace ui {

TPageModel::TPageModel(model::TPageList& page, const model::TTextCodec& codec, const TPageRule& rule,
                       QObject* parent)
    : QAbstractTableModel(parent), Page_(page), Codec_(codec), Rule_(rule) {}

int TPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Page_.Count());
}

int TPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

namespace {

// A small padlock, drawn here so that it needs no icon theme.
QIcon LockIcon() {
    static const QIcon icon = [] {
        QPixmap pixmap(12, 12);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 90), 1.5));
        p.drawArc(QRectF(3, 1, 6, 7), 0, 180 * 16);
        p.drawLine(QPointF(3, 4.5), QPointF(3, 6));
        p.drawLine(QPointF(9, 4.5), QPointF(9, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        p.drawRoundedRect(QRectF(1.5, 5.5, 9, 6), 1, 1);
        return QIcon(pixmap);
    }();
    return icon;
}

} // namespace

QVariant TPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::ForegroundRole) {
        if (!Marks_)
            return {};
        const TRowMarks marks = Marks_(static_cast<std::size_t>(index.row()));
        if (role == Qt::DecorationRole)
            return index.column() == 0 && marks.Kept ? QVariant(LockIcon()) : QVariant();
        if (role == Qt::ForegroundRole)
            return index.column() == 1 && !marks.OutOfRange.isEmpty() ? QVariant(QBrush(QColor(200, 0, 0)))
                                                                      : QVariant();
        QStringList tips;
        if (marks.Kept)
            tips << "Kept on the unit: uploads leave this value as the unit has it";
        if (!marks.OutOfRange.isEmpty())
            tips << marks.OutOfRange;
        // A name or a value is shown as it is, never as markup.
        return tips.isEmpty()
                   ? QVariant()
                   : QVariant("<p>" + tips.join('\n').toHtmlEscaped().replace('\n', "<br>") + "</p>");
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const model::TPageRow& row = Page_.Row(static_cast<std::size_t>(index.row()));
    return DeviceToQt(Codec_, index.column() == 0 ? row.Name : row.Text);
}

bool TPageModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole || index.row() >= rowCount())
        return false;
    const auto k = static_cast<std::size_t>(index.row());
    const model::TPageRow& row = Page_.Row(k);
    std::string text;
    try {
        // The editor commits on every keystroke, and once more when it closes: what the operator did not
        // change keeps its bytes.
        text = DeviceFromQt(Codec_, row.Text, value.toString());
    } catch (const model::ETextEncoding& refused) {
        emit EditRefused(QString::fromStdString(model::RefusedTextMessage(refused, Codec_.Decode(row.Name))));
        return false;
    }
    if (text == row.Text)
        return true;
    std::string before = row.Text;
    Page_.SetRowText(k, std::move(text));
    emit dataChanged(index, index);
    if (Edited_)
        Edited_(k, before);
    return true;
}

Qt::ItemFlags TPageModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && (section == 0 || section == 1))
        return QString(section == 0 ? Rule_.NameTitle : Rule_.ValueTitle);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TPageModel::SetRowBytes(std::size_t k, const std::string& bytes) {
    if (k >= Page_.Count() || Page_.Row(k).Text == bytes)
        return;
    std::string before = Page_.Row(k).Text;
    Page_.SetRowText(k, bytes);
    const QModelIndex cell = index(static_cast<int>(k), 1);
    emit dataChanged(cell, cell);
    if (Edited_)
        Edited_(k, before);
}

void TPageModel::Reload() {
    beginResetModel();
    endResetModel();
}

void TPageModel::RowChanged(std::size_t k) {
    const QModelIndex cell = index(static_cast<int>(k), 1);
    emit dataChanged(cell, cell);
}

void TPageModel::Redraw() {
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 1));
}

} // namespace ui
