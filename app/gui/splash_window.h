#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace zifran {

// The start-up window `start`: the program's name and icon while Zifran starts.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    QTimer* timer() const { return m_timer; }
    int ticks() const { return m_ticks; }

signals:
    // Every 500 ms while the timer runs, with the tick count so far.
    void ticked(int ticks);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_anzeige;
    QTimer* m_timer;
    int m_ticks = 0;
};

} // namespace zifran
