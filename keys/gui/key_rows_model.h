#pragma once

#include "keys/key_list.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace zifran {

// The rows of `Liste` (display texts) or `Liste2` (key IDs): the keys the
// list shows, in its order, turned into text only for the rows the view asks
// for, so a ring of 100,000 keys fills in one step.
class KeyRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Column { DisplayText, KeyId };
    KeyRowsModel(const KeyList& list, Column column, QObject* parent);

    // The list changed: rows, order or search.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const KeyList& m_list;
    Column m_column;
};

// Draws the rows of `Liste`, each as wide as the list: a row too long for it
// is cut, never scrolled to. A key PGP cannot use is cut in the middle, so
// that its reason at the end stays in sight.
class KeyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zifran
