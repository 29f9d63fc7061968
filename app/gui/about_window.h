#pragma once

#include "core/gui/conducted_window.h"
#include "platform/desktop.h"

#include <QStringList>

#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace zifran {

// The about window `info`: the product name rolls upwards through a white
// frame over a background of random characters. Made anew for each opening.
class AboutWindow : public ConductedWindow {
    Q_OBJECT
public:
    AboutWindow(Desktop& desktop, std::string helpFile);

    QLabel* anzeige() const { return m_anzeige; }
    QWidget* feld() const { return m_feld; }
    // 1 "&Weiter", 2 "&Hilfe...".
    QPushButton* befehl(int index) const { return index == 1 ? m_weiter : m_hilfe; }
    QTimer* timer() const { return m_timer; }
    // Top edge of `anzeige` within `feld`, in twips.
    int anzeigeTop() const { return m_anzeigeTop; }
    // The background as printed, one string per line.
    const QStringList& backgroundLines() const { return m_background; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillWithRandomText();
    void scroll();

    Desktop& m_desktop;
    std::string m_helpFile;
    QWidget* m_feld;
    QLabel* m_anzeige;
    QPushButton* m_weiter;
    QPushButton* m_hilfe;
    QTimer* m_timer;
    int m_anzeigeTop = 0;
    QStringList m_background;
};

} // namespace zifran
