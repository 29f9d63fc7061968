#pragma once

// The keyboard as a user meets a window: where Tab goes, and the access keys.
#include <QAbstractButton>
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

} // namespace zifran::test
