#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace zifran {

// One Zifran per user: a lock file plus a local socket in the runtime
// directory. A second start asks the first to raise its main bar.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result { First, RaisedEarlier, EarlierNotAnswering };

    explicit SingleInstance(QString directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    Result acquire();

    // $XDG_RUNTIME_DIR, else the temporary directory.
    static QString defaultDirectory();

signals:
    void raiseRequested();

private:
    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace zifran
