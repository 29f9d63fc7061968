#pragma once

// A window as a user meets it by keyboard and screen reader: where Tab goes,
// the access keys, and the names the controls are read by.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>
#include <vector>

namespace zifran::test {

// The object names of the controls Tab visits, from `first` round to it again.
inline std::vector<std::string> TabRound(QWidget* first)
{
    first->setFocus(Qt::TabFocusReason);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (i > 0 && focus == first))
            break;
        names.push_back(focus->objectName().toStdString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return names;
}

struct AccessKey {
    QString key; // "Alt+B"
    QString caption;
    QWidget* target; // the control it goes to
};

// Every access key of the window's visible controls: of buttons, frames and
// the captions of fields (their buddies).
inline std::vector<AccessKey> AccessKeys(QWidget& window)
{
    std::vector<AccessKey> keys;
    auto add = [&](const QString& text, QWidget* target) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            keys.push_back({key.toString(), text, target});
    };
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&window))
            add(b->text(), b);
    for (QGroupBox* g : window.findChildren<QGroupBox*>())
        add(g->title(), g);
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->buddy() && l->isVisibleTo(&window))
            add(l->text(), l->buddy());
    return keys;
}

// Access keys used twice in the window, as "Alt+B: caption, caption".
inline std::vector<std::string> SharedAccessKeys(const std::vector<AccessKey>& keys)
{
    std::map<QString, std::vector<QString>> byKey;
    for (const AccessKey& k : keys)
        byKey[k.key.toUpper()].push_back(k.caption);
    std::vector<std::string> shared;
    for (const auto& [key, captions] : byKey)
        if (captions.size() > 1)
            shared.push_back(
                (key + QStringLiteral(": ") + captions.front() + QStringLiteral(", ") + captions.back()).toStdString());
    return shared;
}

// Each control the keyboard can reach, by object name, with the name a
// screen reader reads for it.
inline std::map<std::string, std::string> SpokenNames(QWidget& window)
{
    std::map<std::string, std::string> names;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&window) || w->objectName().startsWith("qt_"))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        names[w->objectName().toStdString()] = a ? a->text(QAccessible::Name).toStdString() : std::string();
    }
    return names;
}

} // namespace zifran::test
