#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QLocalServer;

namespace zifran {

// One Zifran per user: a lock file plus a local socket in the runtime
// directory. A second start asks the first to raise its main bar, or to open
// the file it was given.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result { First, RaisedEarlier, EarlierNotAnswering };

    explicit SingleInstance(QString directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // `commandLine` is what a second start hands to the first: empty to
    // raise its bar only.
    Result acquire(const std::string& commandLine = {});

    // $XDG_RUNTIME_DIR, else a directory of this user's in the temporary
    // directory: always one that only this user can enter.
    static QString defaultDirectory();
    // A directory (not a link) of this user's that no one else may enter.
    static bool isPrivateDirectory(const QString& directory);

    // A command line bigger than this is refused by both ends.
    static constexpr size_t kMaxCommandLine = 64 * 1024;

signals:
    void raiseRequested();
    void openRequested(const std::string& commandLine);

private:
    void serve();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace zifran
