#include "keys/gui/key_rows_model.h"

#include "platform/gui/qt_text.h"

#include <QApplication>
#include <QPalette>

namespace zifran {

KeyRowsModel::KeyRowsModel(const KeyList& list, Column column, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_column(column)
{
}

void KeyRowsModel::refresh()
{
    beginResetModel();
    endResetModel();
}

int KeyRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_list.shown().size());
}

QVariant KeyRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_list.shown().size())
        return {};
    const std::size_t key = m_list.shown()[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        if (m_column == Column::KeyId)
            return q(m_list.keyId(key));
        // What PGP cannot encrypt to says why, to the eye and to a screen reader.
        const std::string& text = m_list.displayText(key);
        if (m_list.use(key) == KeyUse::Usable)
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return q(text + "  (" + m_list.reason(key) + ")");
    }
    case Qt::ForegroundRole:
        // Greyed as a disabled control is, yet still selectable.
        if (m_list.use(key) != KeyUse::Usable)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    default: return {};
    }
}

void KeyRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Greyed rows are the ones with a reason; the others keep their start.
    option->textElideMode = index.data(Qt::ForegroundRole).isValid() ? Qt::ElideMiddle : Qt::ElideRight;
}

QSize KeyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The list takes one row's size for all (the last row's): with its width
    // a long last key made every row wider than the list, and cut none.
    return {0, QStyledItemDelegate::sizeHint(option, index).height()};
}

} // namespace zifran
