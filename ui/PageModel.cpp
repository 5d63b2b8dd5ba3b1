#include "PageModel.h"

#include "Text.h"

namespace ui {

TPageModel::TPageModel(model::TPageList& page, const model::TTextCodec& codec, QStringList titles,
                       QObject* parent)
    : QAbstractTableModel(parent), Page_(page), Codec_(codec), Titles_(std::move(titles)) {}

int TPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Page_.Count());
}

int TPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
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
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Titles_.size())
        return Titles_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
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
