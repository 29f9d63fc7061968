#pragma once

#include <QObject>

class QSocketNotifier;

namespace zifran {

// SIGTERM, SIGHUP and SIGINT (logout, a closed terminal, Ctrl+C) become a
// normal quit in the event loop, so the transfer files go as with "Beenden".
// The handler only writes to a pipe; all work happens on the GUI thread.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zifran
