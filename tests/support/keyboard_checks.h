#pragma once

// What the window tests ask of a window's keyboard use.

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zifran::test {

// The Alt letters of a window: each "&x" of its buttons, of the labels that
// lead to a field, and of its group boxes ("&&" is a plain ampersand).
inline std::vector<std::string> AccessKeysOf(QWidget& window)
{
    std::vector<std::string> keys;
    const auto add = [&](const QString& caption) {
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != QLatin1Char('&'))
                continue;
            if (caption[i + 1] != QLatin1Char('&'))
                keys.push_back(caption.mid(i + 1, 1).toUpper().toStdString());
            ++i;
        }
    };
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        add(b->text());
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->buddy())
            add(l->text());
    for (QGroupBox* g : window.findChildren<QGroupBox*>())
        add(g->title());
    return keys;
}

// Shift+F10 on a focused field opens a menu, as the Menu key does; the menu
// is closed again.
inline bool ShiftF10OpensAMenu(QWidget* field)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
    QWidget* popup = QApplication::activePopupWidget();
    const bool menu = qobject_cast<QMenu*>(popup) != nullptr;
    if (popup)
        popup->close();
    return menu;
}

// Every control that takes the focus has an accessible name of its own,
// without an access key's "&"; `count` of them, as `what` lists them.
inline void ExpectEachControlNamedApart(QWidget& window, std::size_t count, const char* what)
{
    std::set<QString> names;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        const QString name = control->accessibleName();
        EXPECT_FALSE(name.isEmpty()) << control->objectName().toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('&'))) << control->objectName().toStdString();
        EXPECT_TRUE(names.insert(name).second) << name.toStdString();
    }
    EXPECT_EQ(names.size(), count) << what;
}

} // namespace zifran::test
