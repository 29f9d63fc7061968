#pragma once

#include "core/help_file.h"
#include "platform/desktop.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace zifran {

// Zifran's help engine: shows the topics of zifran.hlp, follows their links
// and searches their keywords. Problems with the file reach the user as
// German messages through the desktop.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    HelpViewer(Desktop& desktop, std::string executableDir, QWidget* parent = nullptr);

    // A help engine command: Context with the context number, Index,
    // HelpOnHelp, or PartialKey (the keyword search).
    void request(const std::string& helpFile, help::Command command, long commandData);

    // -2 while none is shown.
    int currentContext() const { return m_current; }
    QTextBrowser* thema() const { return m_thema; }
    QLineEdit* suchtext() const { return m_suchtext; }
    QListWidget* stichwoerter() const { return m_stichwoerter; }

private:
    QLayout* buildButtonRow();
    QWidget* buildKeywordSide();
    void buildTopicPane();
    bool load(const std::string& helpFile);
    void showTopic(int context, bool remember = true);
    void fillKeywords();
    void openKeyword();
    void back();
    void bringUp();

    Desktop& m_desktop;
    std::string m_executableDir;
    std::string m_path;
    std::optional<HelpFile> m_file;
    std::vector<KeywordHit> m_hits;
    std::vector<int> m_history;
    int m_current = -2;
    bool m_placed = false;
    QTextBrowser* m_thema;
    QLineEdit* m_suchtext;
    QListWidget* m_stichwoerter;
    QPushButton* m_back;
};

} // namespace zifran
